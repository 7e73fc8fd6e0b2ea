#!/usr/bin/env bash
# Installs the build into a temporary prefix, as a user or a package would
# (cmake --install BUILD --prefix PREFIX), and starts the installed program
# from another folder with a patcher named on the command line: it must
# open the patcher with its menus, load its plug-ins, MIDI driver and
# framework from the prefix, and quit cleanly.  The desktop entry and the
# document types are checked as files.
#   install_prefix.sh CMAKE BUILD_FOLDER DATA_FOLDER OUTPUT_FOLDER
set -u
cmake="$1"
build="$2"
data="$3"
out="$4"
. "$(dirname "$0")/app_support.sh"
app_display "$@"
app_workspace
prefix="$work/prefix"
if ! "$cmake" --install "$build" --prefix "$prefix" >"$work/install.txt" 2>&1; then
  cat "$work/install.txt"; echo "the install failed"; exit 1
fi
lib="$prefix/lib/ZamUlk"
for f in bin/ZamUlk lib/ZamUlk/ZamUlk lib/ZamUlk/libzamkernel.so \
         lib/ZamUlk/Frameworks/ZamAPI.framework/libZamAPI.so lib/ZamUlk/interfaces/zaminterface.json \
         lib/ZamUlk/docs/__zam5db__ lib/ZamUlk/externals/tab.zxo lib/ZamUlk/mididrivers \
         include/zam/zam.h share/applications/zamulk.desktop share/mime/packages/zamulk.xml \
         share/icons/hicolor/scalable/apps/zamulk.svg; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
# Everything the build keeps beside the program is installed beside it.
for d in "$(dirname "$build/bin/ZamUlk")"/*/; do
  [ -d "$lib/$(basename "$d")" ] || fail "the folder $(basename "$d") beside the program was not installed"
done
desktop="$prefix/share/applications/zamulk.desktop"
grep -qx "Exec=$prefix/bin/ZamUlk %F" "$desktop" || fail "the desktop entry does not start the installed program: $(grep Exec "$desktop")"
grep -q "^MimeType=.*application/x-zamulk-patcher;" "$desktop" || fail "the desktop entry does not handle patchers"
xmllint --noout "$prefix/share/mime/packages/zamulk.xml" || fail "the document types are not well-formed XML"
grep -q 'glob pattern="\*.zampat"' "$prefix/share/mime/packages/zamulk.xml" || fail "no document type for .zampat"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "the desktop entry does not validate"
fi
# A patcher that computes when it opens and holds a plug-in's box.
cat >"$work/installed.zampat" <<'PATCH'
{
	"patcher" : {
		"fileversion" : 1,
		"rect" : [ 40.0, 80.0, 400.0, 300.0 ],
		"boxes" : [
			{ "box" : { "zamclass" : "newobj", "id" : "obj-1", "text" : "loadbang", "patching_rect" : [ 20.0, 20.0, 60.0, 22.0 ], "numinlets" : 1, "numoutlets" : 1 } },
			{ "box" : { "zamclass" : "newobj", "id" : "obj-2", "text" : "i 41", "patching_rect" : [ 20.0, 60.0, 50.0, 22.0 ], "numinlets" : 2, "numoutlets" : 1 } },
			{ "box" : { "zamclass" : "newobj", "id" : "obj-3", "text" : "+ 1", "patching_rect" : [ 20.0, 100.0, 40.0, 22.0 ], "numinlets" : 2, "numoutlets" : 1 } },
			{ "box" : { "zamclass" : "newobj", "id" : "obj-4", "text" : "print installed", "patching_rect" : [ 20.0, 140.0, 100.0, 22.0 ], "numinlets" : 1, "numoutlets" : 0 } },
			{ "box" : { "zamclass" : "tab", "id" : "obj-5", "patching_rect" : [ 150.0, 20.0, 200.0, 24.0 ] } }
		],
		"lines" : [
			{ "patchline" : { "source" : [ "obj-1", 0 ], "destination" : [ "obj-2", 0 ] } },
			{ "patchline" : { "source" : [ "obj-2", 0 ], "destination" : [ "obj-3", 0 ] } },
			{ "patchline" : { "source" : [ "obj-3", 0 ], "destination" : [ "obj-4", 0 ] } }
		]
	}
}
PATCH
mkdir "$work/elsewhere"
cd "$work/elsewhere"
log="$work/console.txt"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
  app_start "$log" "$prefix/bin/ZamUlk" ../installed.zampat
app_wait_for "$log" "Zam: opened [../installed.zampat]" || fail "the installed program did not open the patcher"
app_wait_for "$log" "installed: 42" || fail "the patcher did not compute when opened"
grep -q "no interfaces folder" "$log" && fail "the installed program did not find its interfaces"
grep -qi "no such object" "$log" && fail "a class was not found: $(grep -i 'no such object' "$log")"
maps=$(cat "/proc/$app_pid/maps" 2>/dev/null)
for f in libzamkernel.so libZamAPI.so tab.zxo alsamidi; do
  echo "$maps" | grep -F "/$f" | grep -qF "$prefix/" || fail "$f was not loaded from the prefix: $(echo "$maps" | grep -F "/$f" | awk '{print $6}' | sort -u)"
done
echo "$maps" | grep -F "$build/" | grep -q . && fail "the installed program loaded files of the build folder: $(echo "$maps" | grep -F "$build/" | awk '{print $6}' | sort -u)"
app_has_menubar installed "$out/app_install_prefix.png" || fail "the installed program's window has no menus"
app_quit || fail "the installed program did not quit cleanly"
[ $status -eq 0 ] || cat "$log"
exit $status
