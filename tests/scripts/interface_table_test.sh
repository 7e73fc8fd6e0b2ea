#!/usr/bin/env bash
# The maker of the interface tables on small lists of its own: a good list
# gives entries for the names the export map has (under their function's
# name, renamed ones too), absences for the others, one stub and setter per
# entry; each kind of malformed list stops it with the fault named.
#   tests/scripts/interface_table_test.sh MAKER
set -uo pipefail
maker=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "$1"; status=1; }

printf 'ZAMKERNEL {\n  global:\n    alpha;\n    zam_beta;\n    gamma;\n    _ZN4juce*;\n  local: *;\n};\n' >"$work/map"

mkdir "$work/good"
cat >"$work/good.txt" <<'LIST'
# a comment
group 1 first 2
alpha
beta zam_beta

group 2 second 2
delta
gamma
LIST
if ! perl "$maker" "$work/good.txt" "$work/map" "$work/good" 2>"$work/err"; then
    fail "a good list is refused: $(cat "$work/err")"
else
    want='ZAM_INTERFACE_ENTRY(1, alpha, alpha)
ZAM_INTERFACE_ENTRY(1, beta, zam_beta)
ZAM_INTERFACE_ABSENT(2, delta)
ZAM_INTERFACE_ENTRY(2, gamma, gamma)'
    [ "$(grep '^ZAM_' "$work/good/zam_interface.h")" = "$want" ] || fail "wrong table: $(cat "$work/good/zam_interface.h")"
    grep -qx '#define ZAM_INTERFACE_HANDED 3' "$work/good/zam_interface_counts.h" || fail "wrong handed count"
    grep -qx '#define ZAM_INTERFACE_LISTED 4' "$work/good/zam_interface_counts.h" || fail "wrong listed count"
    [ "$(grep -c 'jmp \*zamapi_slots' "$work/good/zamapi_stubs.S")" = 3 ] || fail "not one stub per entry"
    grep -q 'jmp \*zamapi_slots+16(%rip)' "$work/good/zamapi_stubs.S" || fail "the third stub's slot is wrong"
    grep -q '^zam_beta:' "$work/good/zamapi_stubs.S" || fail "a renamed function's stub lacks its name"
    for n in abi_set alpha fset_alpha zam_beta fset_beta gamma fset_gamma; do
        grep -qx "    $n;" "$work/good/zamapi.map" || fail "the version script lacks $n"
    done
    grep -q 'delta' "$work/good/zamapi.map" && fail "the version script has an absent name"
fi

# Each bad list and the fault it must name.
cases=(
  "group 1 g 2|alpha|alpha|alpha is listed twice"
  "group 1 g 3|alpha|gamma|group 1 (g) has 2 names, not 3"
  "group 2 g 1|alpha|group 2 follows group 0"
  "group 1 g 1|ab|not an interface name: 'ab'"
  "group 1 g 1|al-pha|not an interface name: 'al-pha'"
  "group 1 g 1|alpha beta gamma|not an interface name: 'alpha beta gamma'"
  "alpha|group 1 g 0|a name before the first group"
  "group 1 g 2|alpha|other alpha|alpha is handed twice"
)
i=0
for c in "${cases[@]}"; do
    i=$((i + 1))
    fault=${c##*|}
    printf '%s\n' "${c%|*}" | tr '|' '\n' >"$work/bad$i.txt"
    mkdir "$work/bad$i"
    if perl "$maker" "$work/bad$i.txt" "$work/map" "$work/bad$i" 2>"$work/err$i"; then
        fail "case $i accepted: ${c%|*}"
    elif ! grep -qF "$fault" "$work/err$i"; then
        fail "case $i: expected \"$fault\", got: $(cat "$work/err$i")"
    fi
    [ -e "$work/bad$i/zam_interface.h" ] && fail "case $i still wrote a table"
done
[ $status -eq 0 ] && echo "interface table maker: good list and ${#cases[@]} faults as expected"
exit $status
