#!/usr/bin/env bash
# Fails when the kernel library exports a symbol that no public header
# declares, or when a plug-in needs a kernel symbol the library does not
# export.
#   tools/check_exports.sh LIBRARY INCLUDE_DIR [PLUGIN...]
set -euo pipefail
lib=$1
incdir=$2
shift 2
# Names the linker or the C runtime put into every shared library.
ignore='^(_init|_fini|_edata|_end|__bss_start)$'
exported=$(nm -D --defined-only "$lib" | awk 'NF >= 3 {print $3}' | sed 's/@.*//' | grep -Ev "$ignore" | sort -u)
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
for plugin in "$@"; do
    # Unversioned undefined symbols are the kernel's; versioned ones come
    # from the C and C++ runtime, and names beginning with "__" from the
    # compiler's runtimes (the sanitizers among them).
    needed=$(nm -D --undefined-only "$plugin" | awk '$1 == "U" {print $2}' | grep -v -e '@' -e '^__' | sort -u || true)
    missing=$(comm -23 <(printf '%s\n' "$needed") <(printf '%s\n' "$exported"))
    if [ -n "$missing" ]; then
        echo "$plugin needs symbols that $lib does not export:"
        printf '  %s\n' $missing
        status=1
    fi
done
[ $status -eq 0 ] && echo "exported symbols: $(printf '%s\n' "$checked" | wc -l) of the interface, all declared"
exit $status
