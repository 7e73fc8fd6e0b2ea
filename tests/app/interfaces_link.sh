#!/usr/bin/env bash
# The program's folder as a package or a developer's tree often lays it
# out: "interfaces" beside the program is a symbolic link to the real
# folder, and the folder also holds links back to itself and to its
# parent.  The program must start with its menus (the menu bar drawn at the
# top of the patcher window) and without walking in circles.
#   interfaces_link.sh APP DATA_FOLDER OUTPUT_FOLDER
set -u
app="$1"
data="$2"
out="$3"
. "$(dirname "$0")/app_support.sh"
app_display "$@"
app_workspace
bin=$(dirname "$app")
mkdir "$work/prog" "$work/real"
cp -a "$bin/." "$work/prog/"
rm -rf "$work/prog/interfaces"
cp -a "$bin/interfaces" "$work/real/interfaces"
ln -s "$work/real/interfaces" "$work/prog/interfaces"
ln -s . "$work/prog/itself"
ln -s .. "$work/prog/parent"
cp "$data/chain.zampat" "$work/"
log="$work/console.txt"
cd "$work"
app_start "$log" "$work/prog/$(basename "$app")" chain.zampat
app_wait_for "$log" "Zam: opened [chain.zampat]" || fail "the file was not opened: $(cat "$log")"
grep -q "no interfaces folder" "$log" && fail "the program did not find its interfaces folder through the link"
app_has_menubar chain "$out/app_interfaces_link.png" || fail "the patcher window has no menus"
app_quit || fail "the program did not quit cleanly"
[ $status -eq 0 ] || cat "$log"
exit $status
