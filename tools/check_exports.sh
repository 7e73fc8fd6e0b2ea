#!/usr/bin/env bash
# Fails when the kernel library exports a symbol that no public header
# declares, or when a plug-in needs a kernel symbol that nothing it binds
# to exports: its names of the version ZAMAPI must be among the framework
# library's exports, its unversioned names among the kernel's, and a name
# that the kernel exports must not be bound to another library's version of
# it (the C library's "error", for one), which it would reach instead of the
# kernel's.
#   tools/check_exports.sh LIBRARY INCLUDE_DIR [--framework FRAMEWORK] [PLUGIN...]
set -euo pipefail
lib=$1
incdir=$2
shift 2
framework=
if [ "${1:-}" = --framework ]; then
    framework=$2
    shift 2
fi
# Names the linker or the C runtime put into every shared library, and the
# libraries' version names.
ignore='^(_init|_fini|_edata|_end|__bss_start|ZAMKERNEL|ZAMAPI)$'
defined() { nm -D --defined-only "$1" | awk 'NF >= 3 {print $3}' | sed 's/@.*//' | grep -Ev "$ignore" | sort -u; }
exported=$(defined "$lib")
offered=
[ -n "$framework" ] && offered=$(defined "$framework")
# The toolkit's C++ names (namespace juce), exported on purpose for the
# application and plug-ins with a user interface.
toolkit='^_Z(N|NK|TIN|TSN|TVN|TTN|Thn[0-9]*_N|Thn[0-9]*_NK|Tv[0-9n_]*N|Tv[0-9n_]*NK|GVN|ZN|ZNK|GVZN|GVZNK)4juce'
checked=$(printf '%s\n' "$exported" | grep -Ev "$toolkit" || true)
# Every word of the public headers outside comments.
words=$(cat "$incdir"/zam/*.h | sed -e 's://.*$::' | perl -0pe 's{/\*.*?\*/}{ }gs' \
        | grep -oE '[A-Za-z_][A-Za-z_0-9]*' | sort -u)
status=0
undeclared=$(comm -23 <(printf '%s\n' "$checked") <(printf '%s\n' "$words"))
if [ -n "$undeclared" ]; then
    echo "exported by $lib but declared in no header under $incdir/zam:"
    printf '  %s\n' $undeclared
    status=1
fi
report() { # report PLUGIN WHAT NAMES
    if [ -n "$3" ]; then
        echo "$1 $2:"
        printf '  %s\n' $3
        status=1
    fi
}
for plugin in "$@"; do
    # Names beginning with "__" come from the compiler's runtimes (the
    # sanitizers among them).
    undefined=$(nm -D --undefined-only "$plugin" | awk '$1 == "U" {print $2}' | grep -v '^__' | sort -u || true)
    # Unversioned names that a library the plug-in links defines (the
    # sanitizers' runtimes define the C library's functions unversioned)
    # are that library's.
    linked=$(ldd "$plugin" 2>/dev/null | awk '$3 ~ /^\// {print $3}' | while read -r dep; do
                 nm -D --defined-only "$dep" 2>/dev/null | awk 'NF >= 3 {print $3}' | grep -v '@'
             done | sort -u)
    plain=$(comm -23 <(printf '%s\n' "$undefined" | grep -v '@' | sort -u) <(printf '%s\n' "$linked") | grep . || true)
    viaapi=$(printf '%s\n' "$undefined" | grep '@ZAMAPI$' | sed 's/@.*//' || true)
    others=$(printf '%s\n' "$undefined" | grep '@' | grep -v -e '@ZAMAPI$' -e '@ZAMKERNEL$' | sed 's/@.*//' || true)
    report "$plugin" "needs symbols that $lib does not export" \
        "$(comm -23 <(printf '%s\n' "$plain") <(printf '%s\n' "$exported") | grep . || true)"
    report "$plugin" "needs symbols that the framework ${framework:-(none given)} does not export" \
        "$(comm -23 <(printf '%s\n' "$viaapi") <(printf '%s\n' "$offered") | grep . || true)"
    report "$plugin" "binds kernel names to another library's functions of the same name (link it against the framework)" \
        "$(comm -12 <(printf '%s\n' "$others" | sort -u) <(printf '%s\n' "$checked") | grep . || true)"
done
[ $status -eq 0 ] && echo "exported symbols: $(printf '%s\n' "$checked" | wc -l) of the interface, all declared"
exit $status
