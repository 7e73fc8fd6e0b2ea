#!/usr/bin/env bash
# The link checker (tools/check_links.sh) on small libraries made for each
# case: it passes what is sound and fails, naming file and symbol, on an
# overridden stand-in, a weak reference to nothing and a stale list entry.
#   tests/scripts/check_links_test.sh CHECKER C_COMPILER CXX_COMPILER
set -uo pipefail
checker=$1
cc=$2
cxx=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Sources the cases are built from: each becomes
# $work/CMakeFiles/<library>.dir/<folder>/<file>.o, as CMake lays objects out.
write() { mkdir -p "$(dirname "$work/src/$1")"; cat >"$work/src/$1"; }
write core/standin.c <<'EOF'
__attribute__((weak)) int service(void) { return 0; }
EOF
write core/owner.c <<'EOF'
int service(void) { return 1; }
EOF
write core/caller.c <<'EOF'
__attribute__((weak)) int later(void);
int call_later(void) { return later ? later() : -1; }
EOF
write core/ghost.c <<'EOF'
__attribute__((weak)) void ghost_initclass(void);
void start(void) { if (ghost_initclass) ghost_initclass(); }
EOF
write core/later.c <<'EOF'
int later(void) { return 2; }
EOF
write core/standin.cpp <<'EOF'
namespace links { __attribute__((weak)) void store(short) {} }
EOF
write core/owner.cpp <<'EOF'
namespace links { void store(short) {} }
EOF
write plugin/later.c <<'EOF'
int later(void) { return 3; }
EOF
obj() { # library source -> object path
    local o="$work/CMakeFiles/$1.dir/$2.o"
    if [ ! -f "$o" ]; then
        mkdir -p "$(dirname "$o")"
        case $2 in
            *.cpp) "$cxx" -c -O0 -o "$o" "$work/src/$2" ;;
            *) "$cc" -c -O0 -o "$o" "$work/src/$2" ;;
        esac
    fi
    printf '%s' "$o"
}

listed_later='later  some subsystem: the later service'
listed_bare='later'
# name | list | arguments after the list and the build folder | exit | text the output holds
cases=(
  "stand-in alone, weak reference listed|$listed_later|--library k $(obj k core/standin.c) $(obj k core/caller.c)|0|none overridden"
  "stand-in overridden in its library|$listed_later|--library k $(obj k core/standin.c) $(obj k core/owner.c) $(obj k core/caller.c)|1|core/standin.c: stand-in service is overridden by the definition in core/owner.c (library k)"
  "C++ stand-in overridden, named readably|$listed_later|--library k $(obj k core/standin.cpp) $(obj k core/owner.cpp) $(obj k core/caller.c)|1|core/standin.cpp: stand-in _ZN5links5storeEs (links::store(short)) is overridden"
  "same name in another library is no override|$listed_later|--library k $(obj k core/standin.c) $(obj k core/caller.c) --library p $(obj p core/owner.c)|0|none overridden"
  "weak reference to nothing, not listed||--library k $(obj k core/ghost.c)|1|core/ghost.c: ghost_initclass is defined nowhere"
  "weak reference defined in a plug-in||--library k $(obj k core/caller.c) --library p $(obj p plugin/later.c)|0|none overridden"
  "listed but defined now|$listed_later|--library k $(obj k core/caller.c) $(obj k core/later.c)|1|later is listed as missing, but core/later.c defines it -> delete the entry"
  "listed but no longer referenced|$listed_later|--library k $(obj k core/standin.c)|1|later is listed as missing, but no weak reference names it any more"
  "listed without subsystem and service|$listed_bare|--library k $(obj k core/caller.c)|1|later is listed without its subsystem and service"
)

failed=0
for entry in "${cases[@]}"; do
    IFS='|' read -r name list args want_status want_text <<<"$entry"
    printf '# still missing\n%s\n' "$list" >"$work/missing.txt"
    # shellcheck disable=SC2086
    out=$("$checker" "$work/missing.txt" "$work" $args 2>&1)
    status=$?
    if [ "$status" -ne "$want_status" ] || ! grep -qF -- "$want_text" <<<"$out"; then
        echo "FAILED: $name (exit $status, wanted $want_status and \"$want_text\"):"
        printf '%s\n' "$out" | sed 's/^/    /'
        failed=1
    fi
done
[ $failed -eq 0 ] && echo "link checker: every case as expected"
exit $failed
