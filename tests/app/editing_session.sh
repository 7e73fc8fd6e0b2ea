#!/usr/bin/env bash
# An editing session as a person has it, in the program itself under a
# virtual display with a fresh preferences folder and the DejaVu fonts:
# every gesture is synthetic input (XTEST, through the xdrive helper), and
# each step is checked on pictures of the window (probed by pixel), on the
# console and on the files written.  The pictures are kept in
# OUTPUT_FOLDER/editing_session/.
#   editing_session.sh APP XDRIVE OUTPUT_FOLDER MENUSHOW POSTBURST
# (MENUSHOW draws a menu of given texts with the toolkit's menu look;
# POSTBURST is a plug-in box bundle that posts lines from a thread.)
set -u
app="$1"
xdrive="$2"
out="$3"
menushow="$4"
postburst="$5"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/app_support.sh"
probe() { python3 "$here/shot_probe.py" "$@"; }
started=$(date +%s%N)
work=$(mktemp -d)
# A program left running by a failed step is stopped with the run.
trap '[ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null; rm -rf "$work"' EXIT
shots="$out/editing_session"
rm -rf "$shots"
mkdir -p "$shots"
export XDG_CONFIG_HOME="$work/config"
export JUCE_FONT_PATH=/usr/share/fonts/truetype/dejavu
log="$work/console.txt"
cd "$work"
status=0
fail() { echo "FAIL: $1"; status=1; }

drive() { "$xdrive" "$@" || fail "the input \"$*\" could not be given"; }
# Screen position of a point of the patcher window (window pixels).
at() { echo "$(( wx + $1 )),$(( wy + $2 ))"; }
# A picture of the patcher window once two pictures in a row agree (the
# program has drawn what the last input changed).
shot() {
  local png="$shots/$1.png" prev=""
  for _ in $(seq 1 50); do
    sleep 0.1
    xwd -silent -id "$wid" | convert xwd:- "$png" 2>/dev/null || continue
    local sum
    sum=$(md5sum <"$png")
    [ "$sum" = "$prev" ] && return 0
    prev="$sum"
  done
}
# The rectangle "x0 y0 x1 y1" of an object box's border within a region of
# the last picture.
box_in() { probe "$shots/$1.png" "box:$border,$2"; }
expect_eq() { [ "$2" = "$3" ] || fail "$1: \"$2\", expected \"$3\""; }

# How many pixels differ between two pictures within a region "WxH+X+Y"
# (the whole picture without one).
differs() {
  local r="${3:-}"
  if [ -n "$r" ]; then
    convert "$shots/$1.png" -crop "$r" +repage "$work/crop1.png"
    convert "$shots/$2.png" -crop "$r" +repage "$work/crop2.png"
  else
    cp "$shots/$1.png" "$work/crop1.png"
    cp "$shots/$2.png" "$work/crop2.png"
  fi
  compare -metric AE "$work/crop1.png" "$work/crop2.png" null: 2>&1 | cut -d' ' -f1
}
# The window "ID" of the open pop-up menu once it shows.
open_menu() {
  for _ in $(seq 1 100); do
    local id
    id=$(xwininfo -root -tree 2>/dev/null | grep -F '"menu"' | awk '{ print $1 }' | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
# menu_shows STEP NAME X ITEM...: the menu of the menu bar's title at X (window
# pixels) shows exactly these items (texts, shortcut texts, states; see
# menushow), pixel for pixel as the toolkit draws such a menu.
menu_shows() {
  local step="$1" name="$2" x="$3" id ref peer
  shift 3
  drive "click:$(at "$x" 12)"
  if ! id=$(open_menu); then
    fail "step $step: the $name menu did not open"
    return
  fi
  sleep 0.3
  xwd -silent -id "$id" | convert xwd:- "$shots/${step}_${name}_menu.png"
  until_gone "$id" key:Escape || fail "step $step: the $name menu stayed open"
  "$menushow" 40 640 "$@" >/dev/null 2>&1 &
  peer=$!
  if ref=$(open_menu); then
    sleep 0.3
    xwd -silent -id "$ref" | convert xwd:- "$shots/${step}_${name}_expected.png"
    expect_eq "step $step: the $name menu against its expected items (differing pixels)" \
      "$(differs "${step}_${name}_menu" "${step}_${name}_expected")" 0
  else
    fail "step $step: the expected $name menu could not be drawn"
  fi
  kill "$peer" 2>/dev/null
  wait "$peer" 2>/dev/null
  drive "click:$canvas_empty"
}

border=ccd6b5 # an object box's border
cord=000000   # a cord

app_start "$log" "$app"
app_wait_for "$log" "Zam/Ulk Runtime" || { fail "the program did not come up: $(cat "$log")"; exit 1; }
read -r cid cx cy cw ch < <(window_of "Zam") || { fail "no console window"; exit 1; }

# 1. A new empty patcher: the unlocked background with the hint, no boxes.
drive "click:$(( cx + cw / 2 )),$(( cy + ch / 2 ))" key:ctrl+n
read -r wid wx wy ww wh < <(window_of "Untitled1") || { fail "Ctrl+N made no patcher window"; exit 1; }
shot 1_new
# The hint's grey letters in the middle, no box border anywhere.
hint=$(probe "$shots/1_new.png" "near:aaaaaa,24,0,$(( wh / 2 - 20 )),$(( ww - 1 )),$(( wh / 2 + 20 ))")
[ "$hint" -gt 500 ] || fail "step 1: no hint in the middle of the empty patcher ($hint grey pixels)"
expect_eq "step 1: box borders in the empty patcher" "$(probe "$shots/1_new.png" "count:$border")" 0
expect_eq "step 1: the background" "$(probe "$shots/1_new.png" at:5,100)" ffffff

# Where the boxes go, in window pixels (the canvas starts below the menu
# bar); box 2 is 120 units below box 1.
b1x=100
b1y=124
b2x=100
b2y=244
canvas_empty="$(at 420 400)"
# Box 1's or box 2's border rectangle in a picture, looked for around
# where it is expected.
box1() { box_in "$1" "$(( b1x - 40 )),$(( b1y - 20 )),$(( b1x + 240 )),$(( b1y + 40 ))"; }
box2() { box_in "$1" "$(( b2x - 40 )),$(( b2y - 20 )),$(( b2x + 240 )),$(( b2y + 40 ))"; }
# The inlets or outlets along a box's edge (picture, row, x0, x1): how
# many, and whether the first and last sit at the box's ends:
# "N first-at-left last-at-right" as "N L R", a dash for one not at its end.
ports() {
  local runs
  runs=$(probe "$shots/$1.png" "runs:${5:-545454},8,$2,$3,$4")
  [ "$runs" = none ] && { echo 0; return; }
  echo "$runs" | awk -v x0="$3" -v x1="$4" '{ split($1, a, "-"); split($NF, b, "-");
    printf "%d %s %s\n", NF, (a[1] - x0 <= 7 ? "L" : "-"), (x1 - b[2] <= 7 ? "R" : "-") }'
}
# The cord's rectangle between the two boxes.
cord_in() { probe "$shots/$1.png" "box:$2,$(( b1x - 40 )),$(( b1y + 20 )),$(( b1x + 240 )),$(( b2y - 2 ))"; }

# 2. The key bound to "inserttextobj" places an object box at the pointer
# in text editing; "+ 1" and Return make it: the only selection, with the
# border, two inlets and one outlet.
drive "move:$(at $b1x $b1y)" key:n wait:100 "type:+ 1" key:Return
shot 2_plus
read -r x0 y0 x1 y1 < <(box1 2_plus)
expect_eq "step 2: box 1's place" "$x0 $y0" "$b1x $b1y"
[ $(( x1 - x0 )) -gt 20 ] && [ $(( y1 - y0 )) -gt 12 ] || fail "step 2: box 1 is $x0 $y0 $x1 $y1"
expect_eq "step 2: box 1's inlets" "$(ports 2_plus "$y0" "$x0" "$x1")" "2 L R"
expect_eq "step 2: box 1's outlet" "$(ports 2_plus "$y1" "$x0" "$x1")" "1 L -"
expect_eq "step 2: box 1 selected (its fill)" "$(probe "$shots/2_plus.png" at:$(( x1 - 5 )),$(( (y0 + y1) / 2 )))" bfbfbf
b1w=$(( x1 - x0 ))

# 3. "print" below it, typed right after box 1 with no click between
# (the keys still reach the patcher), and a box of a name that names no
# class: the placeholder with the console's error; the placeholder is
# deleted again.
drive "move:$(at $b2x $b2y)" key:n wait:100 type:print key:Return
drive "click:$canvas_empty" "move:$(at 300 $b1y)" key:n wait:100 type:nosuchthing key:Return
app_wait_for "$log" "nosuchthing: No such object" || fail "step 3: no error for the unknown name: $(cat "$log")"
shot 3_boxes
read -r x0 y0 x1 y1 < <(box2 3_boxes)
expect_eq "step 3: box 2's place" "$x0 $y0" "$b2x $b2y"
expect_eq "step 3: print's inlet" "$(ports 3_boxes $(( y0 + 1 )) "$x0" "$x1")" "1 L -"
expect_eq "step 3: print has no outlet" "$(ports 3_boxes $(( y1 - 1 )) "$x0" "$x1")" 0
b2w=$(( x1 - x0 ))
read -r x0 y0 x1 y1 < <(box_in 3_boxes "280,100,500,170")
expect_eq "step 3: the placeholder's place" "$x0 $y0" "300 $b1y"
expect_eq "step 3: the placeholder's one inlet" "$(ports 3_boxes "$y0" "$x0" "$x1")" "1 L -"
drive "click:$canvas_empty" "click:$(at $(( x1 - 4 )) $(( y0 + 8 )))" key:Delete
shot 3_deleted
expect_eq "step 3: the placeholder deleted" "$(box_in 3_deleted "280,100,500,170")" none

# 4. A drag from box 1's outlet to box 2's left inlet makes a cord; the
# Edit menu's first item now offers to undo it ("Undo connect"), with
# nothing selected to cut or copy and nothing to paste.
drive "click:$canvas_empty"
shot 4_before
drive "drag:$(at 109 $(( b1y + 17 ))),$(at 109 $(( b2y + 3 )))" "click:$canvas_empty"
shot 4_cord
expect_eq "step 4: the cord" "$(cord_in 4_cord $cord)" "109 $(( b1y + 20 )) 109 $(( b2y - 2 ))"
menu_shows 4 Edit 155 "Undo connect|Ctrl+Z" "Redo|Ctrl+Shift+Z|d" - "Cut|Ctrl+X|d" "Copy|Ctrl+C|d" \
  "Copy as Compressed Text||d" "Paste|Ctrl+V|d" "Paste Picture||d" "Paste Replace||d" "Clear|Ctrl+Backspace|d" \
  "Duplicate|Ctrl+D|d" "Select All|Ctrl+A" - "Find...|Ctrl+F" "Find Next|Ctrl+G|d" "Find Previous|Ctrl+Shift+G|d"

# 5. Shift-drag box 1 by (+100, +8): it moves horizontally only, the cord
# follows.
drive hold:shift "drag:$(at $(( b1x + b1w - 4 )) $(( b1y + 8 ))),$(at $(( b1x + b1w + 96 )) $(( b1y + 16 )))" free:shift
shot 5_moved
read -r x0 y0 x1 y1 < <(box1 5_moved)
expect_eq "step 5: box 1 after the shift-drag" "$x0 $y0" "$(( b1x + 100 )) $b1y"
expect_eq "step 5: box 2 stays" "$(box2 5_moved | cut -d' ' -f1-2)" "$b2x $b2y"
# The cord leaves from the moved outlet: its top end is under box 1.
cord_top=$(probe "$shots/5_moved.png" "runs:$cord,40,$(( b1y + 21 )),$b1x,$(( b1x + 240 ))")
case "$cord_top" in
  20[5-9]-*|21[0-3]-*) ;;
  *) fail "step 5: the cord does not leave from the moved outlet: $cord_top" ;;
esac

# 6. Three nudges to the right, one unit each, then three undos, one each,
# and a fourth that undoes the drag: the patcher is as it was at step 4.
for n in 1 2 3; do
  drive key:Right
  shot "6_right$n"
  expect_eq "step 6: box 1 after $n nudges" "$(box1 "6_right$n" | cut -d' ' -f1-2)" "$(( b1x + 100 + n )) $b1y"
done
for n in 2 1 0; do
  drive key:ctrl+z
  shot "6_undo$n"
  expect_eq "step 6: box 1 after an undo to $n nudges" "$(box1 "6_undo$n" | cut -d' ' -f1-2)" "$(( b1x + 100 + n )) $b1y"
done
drive key:ctrl+z "click:$canvas_empty"
shot 6_undone
expect_eq "step 6: box 1 after the drag is undone" "$(box1 6_undone)" "$(box1 4_cord)"
expect_eq "step 6: box 2 after the drag is undone" "$(box2 6_undone)" "$(box2 4_cord)"
expect_eq "step 6: the cord after the drag is undone" "$(cord_in 6_undone $cord)" "$(cord_in 4_cord $cord)"

# How many pixels of box 1's region differ between two pictures.
box1_differs() { differs "$1" "$2" "$(( b1w + 8 ))x26+$(( b1x - 4 ))+$(( b1y - 4 ))"; }

# 7. A click on the selected box 1 starts editing its text; select all,
# "* 2" and Return retype it in place with its cord; Undo brings "+ 1"
# back and Redo "* 2".
drive "click:$(at $(( b1x + b1w - 4 )) $(( b1y + 8 )))" wait:300 "click:$(at $(( b1x + b1w - 4 )) $(( b1y + 8 )))" \
  wait:300 key:ctrl+a "type:* 2" key:Return "click:$canvas_empty"
shot 7_retyped
expect_eq "step 7: box 1's place after retyping" "$(box1 7_retyped)" "$(box1 4_cord)"
expect_eq "step 7: the cord after retyping" "$(cord_in 7_retyped $cord)" "$(cord_in 4_cord $cord)"
[ "$(box1_differs 7_retyped 4_cord)" -gt 10 ] || fail "step 7: box 1 looks as before retyping"
drive key:ctrl+z "click:$canvas_empty"
shot 7_undone
expect_eq "step 7: box 1 after undoing the retyping (differing pixels)" "$(box1_differs 7_undone 4_cord)" 0
expect_eq "step 7: the cord after undoing the retyping" "$(cord_in 7_undone $cord)" "$(cord_in 4_cord $cord)"
drive key:ctrl+shift+z "click:$canvas_empty"
shot 7_redone
expect_eq "step 7: box 1 after redoing the retyping (differing pixels)" "$(box1_differs 7_redone 7_retyped)" 0
expect_eq "step 7: the cord after redoing the retyping" "$(cord_in 7_redone $cord)" "$(cord_in 4_cord $cord)"

# 8. Alt-drag box 2 by 60 units: a copy moves there and box 2 stays; one
# Undo takes away both the copy and its move.
drive "click:$canvas_empty" hold:alt "drag:$(at $(( b2x + b2w - 4 )) $(( b2y + 8 ))),$(at $(( b2x + b2w + 56 )) $(( b2y + 8 )))" \
  free:alt "click:$canvas_empty"
shot 8_copied
expect_eq "step 8: box 2 and its copy 60 to the right" "$(box2 8_copied)" \
  "$b2x $b2y $(( b2x + b2w + 60 )) $(( b2y + 17 ))"
expect_eq "step 8: box 1 after the copy" "$(box1 8_copied)" "$(box1 4_cord)"
drive key:ctrl+z "click:$canvas_empty"
shot 8_undone
expect_eq "step 8: box 2 alone after one undo" "$(box2 8_undone)" "$(box2 4_cord)"
expect_eq "step 8: the cord after the undo" "$(cord_in 8_undone $cord)" "$(cord_in 4_cord $cord)"

# The canvas of the patcher window, below its menu bar.
canvas="$(( ww ))x$(( wh - 24 ))+0+24"
# Selection fill pixels inside a region "X0,Y0,X1,Y1" of a picture.
filled() { probe "$shots/$1.png" "near:bfbfbf,0,$2"; }
# The runs of cord pixels along the row halfway between the two boxes.
cords_between() { probe "$shots/$1.png" "runs:$cord,40,$(( (b1y + b2y) / 2 + 8 )),$(( b1x - 40 )),$(( b1x + 240 ))"; }

# 9. A rubber band around both boxes, Ctrl+C, a click on the canvas and
# Ctrl+V twice: copies at +15,+15 and +30,+30 with their inner cord, each
# paste selecting only its own boxes; two undos take both away.  Box 2
# selected and deleted takes its cord along; Undo brings both back.
shot 9_before
drive "drag:$(( wx + b1x - 30 )),$(( wy + b1y - 30 )),$(( wx + b1x + 200 )),$(( wy + b2y + 40 ))"
shot 9_band
[ "$(filled 9_band "$(( b1x + 3 )),$(( b1y + 3 )),$(( b1x + b1w - 3 )),$(( b1y + 13 ))")" -gt 20 ] ||
  fail "step 9: the rubber band did not select box 1"
[ "$(filled 9_band "$(( b2x + 3 )),$(( b2y + 3 )),$(( b2x + b2w - 3 )),$(( b2y + 13 ))")" -gt 20 ] ||
  fail "step 9: the rubber band did not select box 2"
drive key:ctrl+c "click:$canvas_empty" key:ctrl+v
shot 9_paste1
drive key:ctrl+v
shot 9_paste2
for n in 1 2; do
  d=$(( 15 * n ))
  expect_eq "step 9: box 1 and its copies after paste $n" \
    "$(box_in "9_paste$n" "$(( b1x - 20 )),$(( b1y - 20 )),$(( b1x + b1w + 60 )),$(( b1y + 70 ))")" \
    "$b1x $b1y $(( b1x + b1w + d )) $(( b1y + 17 + d ))"
  expect_eq "step 9: box 2 and its copies after paste $n" \
    "$(box_in "9_paste$n" "$(( b2x - 20 )),$(( b2y - 20 )),$(( b2x + b2w + 60 )),$(( b2y + 70 ))")" \
    "$b2x $b2y $(( b2x + b2w + d )) $(( b2y + 17 + d ))"
  # The newest copies' strips right of and below the boxes before them
  # are filled, the others' not.
  for m in 0 1 2; do
    [ $m -gt $n ] && continue
    e=$(( 15 * m ))
    f1=$(filled "9_paste$n" "$(( b1x + b1w + e - 13 )),$(( b1y + e + 3 )),$(( b1x + b1w + e - 3 )),$(( b1y + e + 13 ))")
    f2=$(filled "9_paste$n" "$(( b2x + b2w + e - 13 )),$(( b2y + e + 3 )),$(( b2x + b2w + e - 3 )),$(( b2y + e + 13 ))")
    if [ $m = $n ]; then
      [ "$f1" -gt 20 ] && [ "$f2" -gt 20 ] || fail "step 9: paste $n did not select its copies ($f1, $f2)"
    else
      expect_eq "step 9: after paste $n, the selection fill of the boxes of paste $m" "$f1 $f2" "0 0"
    fi
  done
  runs=$(cords_between "9_paste$n")
  expect_eq "step 9: cords between the boxes after paste $n" "$(echo "$runs" | wc -w)" $(( n + 1 ))
done
# The inner cords run 15 apart, like their boxes.
read -r c0 c1 c2 < <(cords_between 9_paste2 | tr ' -' '  ' | awk '{ print $1, $3, $5 }')
expect_eq "step 9: the copies' cords" "$(( c1 - c0 )) $(( c2 - c1 ))" "15 15"
drive key:ctrl+z key:ctrl+z "click:$canvas_empty"
shot 9_unpasted
expect_eq "step 9: after two undos (differing pixels)" "$(differs 9_unpasted 9_before "$canvas")" 0
drive "click:$(at $(( b2x + b2w - 4 )) $(( b2y + 8 )))" key:Delete
shot 9_deleted
expect_eq "step 9: box 2 deleted" "$(box2 9_deleted)" none
expect_eq "step 9: its cord deleted" "$(cord_in 9_deleted $cord)" none
drive key:ctrl+z "click:$canvas_empty"
shot 9_restored
expect_eq "step 9: box 2 and its cord restored (differing pixels)" "$(differs 9_restored 9_before "$canvas")" 0

# 10. Locked (Ctrl+E, the View menu's "Edit"): the background in the
# patcher's "bgcolor" (white) without the grid, the object boxes' inlets
# and outlets in "locked_iocolor"; a click on a box reaches the object
# instead of selecting it, and a click on a tab sends its number in,
# which the console shows printed; Ctrl+E again unlocks.
locked_io=737373
# A tab bar box (a class of the program's plug-ins) typed with its tabs
# and place, its left outlet (the chosen tab's index) joined to box 1.
drive "click:$canvas_empty" "move:$(at 400 84)" key:n wait:100 \
  "type:tab @tabs one two three @patching_rect 400 60 150 24" key:Return "click:$canvas_empty"
drive "drag:$(at 406 107),$(at $(( b1x + 4 )) $(( b1y + 2 )))" "click:$canvas_empty"
shot 10_before
[ "$(probe "$shots/10_before.png" "near:000000,80,245,106,265,126")" -gt 0 ] ||
  fail "step 10: no cord from the tab bar to box 1"
drive key:ctrl+e
shot 10_locked
expect_eq "step 10: the locked background" "$(probe "$shots/10_locked.png" at:5,100)" ffffff
# (below the boxes: the tab bar's grey and the cord's edges hold the
# grid's colour too)
expect_eq "step 10: grid dots in the locked patcher" \
  "$(probe "$shots/10_locked.png" "near:cbcbcb,0,0,300,$(( ww - 1 )),$(( wh - 1 ))")" 0
read -r x0 y0 x1 y1 < <(box1 10_locked)
expect_eq "step 10: box 1's inlets when locked" "$(ports 10_locked "$y0" "$x0" "$x1" $locked_io)" "2 L R"
# (the cord leaving the outlet splits its run in two)
expect_eq "step 10: box 1's outlet when locked" "$(ports 10_locked "$y1" "$x0" "$x1" $locked_io | cut -d' ' -f2)" L
drive "click:$(at $(( b1x + b1w - 4 )) $(( b1y + 8 )))"
shot 10_clicked
expect_eq "step 10: box 1's fill after a locked click" \
  "$(filled 10_clicked "$(( b1x + 3 )),$(( b1y + 3 )),$(( b1x + b1w - 3 )),$(( b1y + 13 ))")" 0
expect_eq "step 10: the locked patcher after a click on box 1 (differing pixels)" "$(differs 10_clicked 10_locked)" 0
# A click on the tab "two" reaches the tab bar, whose index 1 goes through
# box 1 ("* 2") to print.
drive "click:$(at 474 96)"
app_wait_for "$log" "print: 2" || fail "step 10: the click on the tab printed nothing"
drive key:ctrl+e "click:$canvas_empty"
shot 10_unlocked
# (the tab bar itself now shows its second tab chosen)
expect_eq "step 10: unlocked again (differing pixels)" "$(differs 10_unlocked 10_before "390x$(( wh - 24 ))+0+24")" 0

# 10 (find bar). Ctrl+F shows the find bar over the canvas, the boxes and
# cords staying where they were on screen; Escape in its field hides it
# and leaves the canvas as it was.  (The right and bottom edges, where a
# scroll bar may show, are left out.)
under_bar="$(( ww - 20 ))x$(( wh - 24 - 26 - 20 ))+0+50"
shot 10_nofind
drive key:ctrl+f wait:300
shot 10_find
[ "$(differs 10_find 10_nofind "$(( ww ))x26+0+24")" -gt 100 ] || fail "step 10: Ctrl+F showed no find bar"
expect_eq "step 10: the canvas below the find bar (differing pixels)" "$(differs 10_find 10_nofind "$under_bar")" 0
drive key:Escape "click:$canvas_empty"
shot 10_find_hidden
expect_eq "step 10: the canvas after the find bar (differing pixels)" "$(differs 10_find_hidden 10_nofind "$canvas")" 0

# 10 (encapsulate). Box 1 and box 2, joined, taken in a rubber band and
# encapsulated with Ctrl+Shift+E: one "p" box where box 1 was, the tab
# bar's cord now entering it; one Undo gives both boxes and their cords
# back.
drive "drag:$(( wx + b1x - 30 )),$(( wy + b1y - 30 )),$(( wx + b1x + 200 )),$(( wy + b2y + 40 ))" key:ctrl+shift+e \
  "click:$canvas_empty"
shot 10_encapsulated
read -r x0 y0 x1 y1 < <(box1 10_encapsulated)
expect_eq "step 10: the subpatcher box's place" "$x0 $y0" "$b1x $b1y"
[ "$(box1_differs 10_encapsulated 10_nofind)" -gt 10 ] || fail "step 10: box 1 looks as before encapsulating"
expect_eq "step 10: box 2 gone into the subpatcher" "$(box_in 10_encapsulated "$(( b2x - 40 )),$(( y1 + 2 )),$(( b2x + 240 )),$(( b2y + 40 ))")" none
[ "$(probe "$shots/10_encapsulated.png" "near:000000,80,245,106,265,126")" -gt 0 ] ||
  fail "step 10: no cord from the tab bar to the subpatcher box"
drive key:ctrl+z "click:$canvas_empty"
shot 10_unencapsulated
expect_eq "step 10: after undoing the encapsulation (differing pixels)" "$(differs 10_unencapsulated 10_nofind "$canvas")" 0
grep -qF "something is wrong" "$log" && fail "step 10: encapsulating reported a fault"

# Where a question's buttons are: they stand centred in a row 111 down.
dont_save() { echo "$(( $2 + $4 / 2 - 4 )),$(( $3 + 111 ))"; }
cancel() { echo "$(( $2 + $4 / 2 + 96 )),$(( $3 + 111 ))"; }
# answer BUTTON QID X Y W: the question's button pressed until it goes.
answer() { press_until_gone "$2" "$("$1" "$2" "$3" "$4" "$5")"; }
# Waits for a file to be there.
written() {
  for _ in $(seq 1 100); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

# 11. The window's save command (Ctrl+S) on the untitled patcher asks for
# a name in the save dialog, which offers "Untitled1.zampat" in the
# working folder; its Save button writes the file.  Each object box of
# the file has "zamclass" first, then "text", then its saved attributes,
# and no key at its default; the tab bar keeps its tabs and place; the
# cords join the tab bar to box 1 and box 1 to box 2.
drive key:ctrl+s
if read -r did dx dy dw dh < <(window_of "Save As"); then
  press_until_gone "$did" "$(( dx + dw - 55 )),$(( dy + dh - 25 ))" || fail "step 11: the save dialog stayed up"
  written "$work/Untitled1.zampat" || fail "step 11: the save dialog wrote no file"
else
  fail "step 11: Ctrl+S showed no save dialog"
fi
saved="$work/Untitled1.zampat"
window_of "Untitled1" >/dev/null || fail "step 11: the window is not titled after the saved file without its suffix"
shot 11_saved
checked=$(python3 - "$saved" "$(( b1x )),$(( b1y - 24 ))" "$(( b2x )),$(( b2y - 24 ))" <<'PY'
import json, sys
from collections import OrderedDict
with open(sys.argv[1]) as f:
    p = json.load(f, object_pairs_hook=OrderedDict)["patcher"]
where = {"* 2": sys.argv[2], "print": sys.argv[3]}
saved = {"fontname", "fontsize", "id", "numinlets", "numoutlets", "outlettype", "patching_rect"}
ids = {}
for entry in p["boxes"]:
    b = entry["box"]
    if b.get("zamclass") == "tab":
        if list(b.keys())[0] != "zamclass" or b.get("tabs") != ["one", "two", "three"] or \
                b.get("patching_rect") != [400, 60, 150, 24]:
            print("tab bar %s" % dict(b))
        ids["tab"] = b.get("id")
        continue
    keys = list(b.keys())
    if keys[:2] != ["zamclass", "text"]:
        print("box %s: the keys begin %s" % (b.get("id"), keys[:2]))
    if set(keys[2:]) != saved:
        print("box %s: saved keys %s" % (b.get("id"), sorted(set(keys[2:]) ^ saved)))
    ids[b.get("text")] = b.get("id")
    r = b.get("patching_rect", [])
    if b.get("text") not in where or "%d,%d" % (r[0], r[1]) != where[b["text"]]:
        print("box %s at %s" % (b.get("text"), r[:2]))
if sorted(ids) != ["* 2", "print", "tab"]:
    print("boxes %s" % sorted(ids))
lines = [l["patchline"] for l in p["lines"]]
want = sorted([[ids.get("* 2"), 0, ids.get("print"), 0], [ids.get("tab"), 0, ids.get("* 2"), 0]])
if sorted([l["source"] + l["destination"] for l in lines]) != want:
    print("cords %s" % lines)
PY
)
expect_eq "step 11: the saved file" "$checked" ""

# 12. An edit after saving, then the window's close command (Ctrl+W): the
# save question; Don't Save closes the window and the program stays.  The
# program quits without asking (nothing is dirty) and starts again with
# the saved file: the same boxes, cord and places as at step 11 once the
# patcher, which opens locked, is unlocked.
drive "click:$(at $(( b1x + b1w - 4 )) $(( b1y + 8 )))" key:Right key:ctrl+w
if read -r qid qx qy qw < <(question); then
  xwd -silent -id "$qid" | convert xwd:- "$shots/12_close_question.png" 2>/dev/null
  answer dont_save "$qid" "$qx" "$qy" "$qw" || fail "step 12: the close question took no answer"
  gone "$wid" || fail "step 12: Don't Save left the patcher window"
else
  fail "step 12: closing the edited patcher asked nothing"
fi
kill -0 "$app_pid" 2>/dev/null || fail "step 12: the program ended with its patcher window"
drive "click:$(( cx + cw / 2 )),$(( cy + ch / 2 ))" key:ctrl+q
ended=0
for _ in $(seq 1 100); do
  kill -0 "$app_pid" 2>/dev/null || { ended=1; break; }
  sleep 0.1
done
if [ $ended = 1 ]; then
  wait "$app_pid"
  expect_eq "step 12: the exit status of a quit with nothing to save" "$?" 0
else
  fail "step 12: the program did not quit with nothing to save"
  app_quit
fi
grep -qF "invalid object" "$log" && fail "the console tells of an invalid object"
# A second patcher, opened with it, posts 20,000 lines from a thread as
# it loads (step 13): its plug-in box goes into the plug-in folder of a
# copy of the program of this run alone.
cp -r "$(dirname "$app")" "$work/program"
cp -r "$postburst" "$work/program/externals/"
cat >"$work/burst.zampat" <<'JSON'
{ "patcher" : { "fileversion" : 1, "rect" : [ 700.0, 640.0, 200.0, 120.0 ],
  "boxes" : [ { "box" : { "zamclass" : "newobj", "id" : "obj-1", "text" : "postburst 20000",
                          "patching_rect" : [ 10.0, 10.0, 120.0, 22.0 ] } } ],
  "lines" : [ ] } }
JSON
log="$work/console2.txt"
app_start "$log" "$work/program/$(basename "$app")" "$saved" "$work/burst.zampat"
app_wait_for "$log" "Zam/Ulk Runtime" || { fail "the program did not come up again: $(cat "$log")"; exit 1; }
read -r wid wx wy ww wh < <(window_of "Untitled1") || { fail "step 12: the saved file did not open"; exit 1; }
read -r cid cx cy cw ch < <(window_of "Zam") || fail "step 12: no console window"
# A patcher file opens locked; unlocked it shows as it was saved.
shot 12_reopened
expect_eq "step 12: the reopened patcher is locked (grid dots)" \
  "$(probe "$shots/12_reopened.png" "near:cbcbcb,0,0,300,$(( ww - 1 )),$(( wh - 1 ))")" 0
# (the two clicks far enough apart in time not to be a double click, which
# opens the object palette on an unlocked canvas)
drive "click:$canvas_empty" key:ctrl+e wait:700 "click:$canvas_empty"
shot 12_unlocked
# (the tab bar's chosen tab is not kept in the file)
expect_eq "step 12: the reopened patcher against step 11's (differing pixels)" \
  "$(differs 12_unlocked 11_saved "390x$(( wh - 24 ))+0+24")" 0
expect_eq "step 12: the reopened patcher below the tab bar against step 11's (differing pixels)" \
  "$(differs 12_unlocked 11_saved "$(( ww ))x$(( wh - 120 ))+0+120")" 0
# Dirty again for the quit of step 13.
drive "click:$(at $(( b1x + b1w - 4 )) $(( b1y + 8 )))" key:Right "click:$canvas_empty"

# 13. From the shell: the File and Window menus show their items with
# their shortcut texts.
menu_shows 13 File 104 "New Patcher|Ctrl+N" "New Text|Ctrl+Shift+N" "New From Clipboard|Ctrl+Shift+Alt+V" \
  "New From Template||s" - "Open...|Ctrl+O" "Open as Text..." "Open Recent||s" - \
  "Close|Ctrl+W" "Save|Ctrl+S" "Save As...|Ctrl+Shift+S" - "Export as Picture..." "List Files Used" - \
  "Show Dependencies" "Resolve Conflicts||d" - "File Preferences..."
menu_shows 13 Window 437 "Console|Ctrl+M" "Clue Window" "MIDI Setup..." - \
  "Hide Subpatchers" "Minimize All" "Bring All to Front" "Close All" - "Untitled1" "burst"

# The 20,000 lines posted from the thread at once: the console's ring
# keeps 10,000 lines (the burst's first ones, after any line still queued
# from the start), in their order with none missing, and one row after
# them tells of the rest.  Its text, saved through its window's save
# command (Ctrl+S on the console), shows them.
drive "click:$(( cx + cw / 2 )),$(( cy + ch - 60 ))" key:ctrl+s
if read -r did dx dy dw dh < <(window_of "Save As"); then
  before=$(ls "$work")
  press_until_gone "$did" "$(( dx + dw - 55 )),$(( dy + dh - 25 ))" || fail "step 13: the console's save dialog stayed up"
  exported=""
  for _ in $(seq 1 100); do
    exported=$(comm -13 <(echo "$before") <(ls "$work") | head -1)
    [ -n "$exported" ] && break
    sleep 0.1
  done
  if [ -n "$exported" ] && written "$work/$exported"; then
    # The rows end with a carriage return.
    tr '\r' '\n' <"$work/$exported" >"$shots/13_console.txt"
    expect_eq "step 13: the console's rows of the burst and of its overflow" "$(awk '
      /^postburst: line / { n++; if ($3 != n) { print "burst line " $3 " at place " n; bad = 1; exit } last = NR; next }
      /^Too many lines \(> 10000\) were posted to the Zam Window at once; output truncated\.$/ { over++; at = NR }
      END {
        if (bad) exit
        if (over != 1) print over + 0 " overflow rows"
        else if (at != last + 1) print "the overflow row is not right after the burst"
        else if (n < 9900 || n > 10000) print n " lines of the burst"
      }' "$shots/13_console.txt")" ""
    echo "the console kept $(grep -c "^postburst: line " "$shots/13_console.txt") lines of the burst"
  else
    fail "step 13: the console's text was not saved"
  fi
else
  fail "step 13: Ctrl+S on the console showed no save dialog"
fi
drive "click:$canvas_empty"

# 13 (end). File > Quit with a dirty patcher asks; Cancel keeps the
# program running, Don't Save ends it with status 0 without asking again.
drive key:ctrl+q
if read -r qid qx qy qw < <(question); then
  xwd -silent -id "$qid" | convert xwd:- "$shots/13_quit_question.png" 2>/dev/null
  answer cancel "$qid" "$qx" "$qy" "$qw" || fail "step 13: Cancel left the question up"
  kill -0 "$app_pid" 2>/dev/null || fail "step 13: the program ended on Cancel"
  window_of "Untitled1" >/dev/null || fail "step 13: the patcher window went on Cancel"
  drive key:ctrl+q
  if read -r qid qx qy qw < <(question); then
    answer dont_save "$qid" "$qx" "$qy" "$qw" || fail "step 13: the quit question took no answer"
    ended=0
    for _ in $(seq 1 100); do
      kill -0 "$app_pid" 2>/dev/null || { ended=1; break; }
      sleep 0.1
    done
    if [ $ended = 1 ]; then
      wait "$app_pid"
      expect_eq "step 13: the exit status after Don't Save" "$?" 0
    else
      fail "step 13: the program still runs after Don't Save"
      question >/dev/null && fail "step 13: the program asks again after Don't Save"
      app_quit
    fi
  else
    fail "step 13: the second quit asked nothing"
    app_quit
  fi
else
  fail "step 13: quitting with a dirty patcher asked nothing"
  app_quit
fi
grep -qF "invalid object" "$log" && fail "the console tells of an invalid object"
echo "the editing session took $(( ($(date +%s%N) - started) / 1000000 )) ms"
[ $status -eq 0 ] || grep -v "^postburst: line" "$log" | tail -100
exit $status
