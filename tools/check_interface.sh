#!/usr/bin/env bash
# Fails when the interface list, the public headers and the exports of the
# kernel and of the framework library disagree: the list has 28 groups and
# 1,802 names; every name it hands (one whose function a public header
# declares) is exported by the kernel, and no name it leaves out is; the
# framework exports exactly abi_set and, for each handed name, the stub
# under the function's name and the setter "fset_" + name, all of the
# version ZAMAPI.
#   tools/check_interface.sh GENERATED_DIR KERNEL FRAMEWORK
set -euo pipefail
gen=$1
kernel=$2
framework=$3
status=0
fail() { echo "$1"; shift; [ $# -gt 0 ] && printf '  %s\n' "$@"; status=1; }

count() { sed -n "s/^#define $1 //p" "$gen/zam_interface_counts.h"; }
[ "$(count ZAM_INTERFACE_GROUPS)" = 28 ] || fail "the interface list has $(count ZAM_INTERFACE_GROUPS) groups, not 28"
[ "$(count ZAM_INTERFACE_LISTED)" = 1802 ] || fail "the interface list has $(count ZAM_INTERFACE_LISTED) names, not 1802"

handed=$(sed -n 's/^ZAM_INTERFACE_ENTRY([0-9]*, \([A-Za-z0-9_]*\), \([A-Za-z0-9_]*\))$/\1 \2/p' "$gen/zam_interface.h")
absent=$(sed -n 's/^ZAM_INTERFACE_ABSENT([0-9]*, \([A-Za-z0-9_]*\))$/\1/p' "$gen/zam_interface.h" | sort -u)
functions=$(printf '%s\n' "$handed" | awk '{print $2}' | sort -u)
[ "$(printf '%s\n' "$handed" | grep -c .)" = "$(count ZAM_INTERFACE_HANDED)" ] || fail "the table's entries and its count differ"

kexports=$(nm -D --defined-only "$kernel" | awk 'NF >= 3 {print $3}' | sed 's/@.*//' | sort -u)
missing=$(comm -23 <(printf '%s\n' "$functions") <(printf '%s\n' "$kexports"))
[ -z "$missing" ] || fail "handed but not exported by $kernel:" $missing
stray=$(comm -12 <(printf '%s\n' "$absent") <(printf '%s\n' "$kexports"))
[ -z "$stray" ] || fail "exported by $kernel but not handed (declare them in a public header):" $stray

fexports=$(nm -D --defined-only "$framework" | awk 'NF >= 3 {print $3}' | grep -v -x -e 'ZAMAPI' -e 'ZAMAPI@@ZAMAPI' | sort -u)
unversioned=$(printf '%s\n' "$fexports" | grep -v '@@ZAMAPI$' || true)
[ -z "$unversioned" ] || fail "exported by $framework outside the version ZAMAPI:" $unversioned
want=$( { echo abi_set; printf '%s\n' "$functions"; printf '%s\n' "$handed" | awk '{print "fset_" $1}'; } | sort -u)
have=$(printf '%s\n' "$fexports" | sed 's/@.*//' | sort -u)
lacking=$(comm -23 <(printf '%s\n' "$want") <(printf '%s\n' "$have"))
[ -z "$lacking" ] || fail "$framework lacks:" $lacking
extra=$(comm -13 <(printf '%s\n' "$want") <(printf '%s\n' "$have"))
[ -z "$extra" ] || fail "$framework exports what the interface does not have:" $extra

[ $status -eq 0 ] && echo "interface: $(count ZAM_INTERFACE_HANDED) of $(count ZAM_INTERFACE_LISTED) names handed; the list, the headers, the kernel and the framework agree"
exit $status
