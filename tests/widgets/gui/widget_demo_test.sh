#!/bin/sh
# The widgets on screen, worked by the real pointer and keyboard: colour
# markup drawn in its colours, the wheel and a thumb drag scrolling the
# editor, a mouse selection copied and pasted into the notes next to typed
# text, the splitter's bar dragged, and its ratio saved in the window layout
# at exit and restored at the next start.
#   widget_demo_test.sh WIDGETDEMO
. "$(dirname "$0")/../../support/guiscript.sh"
log="$TMPDIR/widgetdemo.log"
state="$TMPDIR/state/window-state.json"
shot="$TMPDIR/shot.png"

start_demo() {
    [ -f "$log" ] && mv "$log" "$log.1"
    start_program "$log" 'WidgetDemo ready' 300 "$bin" "$log" "$state" 900 || exit 1
}

# The latest layout line as shell variables (pixels): the editor's text
# origin ex ey, the thumb tx1 ty1 tx2 ty2, the splitter sx1 sx2, its bar
# bx1 bx2, the markup pane's text origin mx my, the notes pane nx1 ny1 nx2
# ny2, the cell width and the row height.
layout() {
    line=$(grep 'WidgetDemo layout' "$log" | tail -n1)
    eval "$(echo "$line" | sed -E 's/.*editor_text=([0-9]+),([0-9]+) .* thumb=([0-9]+),([0-9]+),([0-9]+),([0-9]+) split=([0-9]+),[0-9]+,([0-9]+),[0-9]+ splitbar=([0-9]+),[0-9]+,([0-9]+),[0-9]+ markup_text=([0-9]+),([0-9]+) .*/ex=\1 ey=\2 tx1=\3 ty1=\4 tx2=\5 ty2=\6 sx1=\7 sx2=\8 bx1=\9/')"
    eval "$(echo "$line" | sed -E 's/.*splitbar=[0-9]+,[0-9]+,([0-9]+),[0-9]+ markup_text=([0-9]+),([0-9]+) notes=([0-9]+),([0-9]+),([0-9]+),([0-9]+) cell=([0-9]+) row=([0-9]+).*/bx2=\1 mx=\2 my=\3 nx1=\4 ny1=\5 nx2=\6 ny2=\7 cell=\8 row=\9/')"
}

# The latest state line: the editor's caret, anchor, scroll row and focus,
# the bar's position and drag flag, the split ratio, whether the pointer is
# on the splitter's bar, the notes' focus and text.
state_line() { grep 'WidgetDemo state' "$log" | tail -n1 | sed 's/.*WidgetDemo state //'; }
field() { state_line | sed -E "s/.*$1=([^ ]*).*/\\1/"; }

# wait_for TEST...: evaluates the shell test until it holds (60 s at least;
# the demo may draw slowly on a loaded machine).
wait_for() {
    n=0
    while ! eval "$*"; do
        n=$((n + 1))
        [ $n -gt 1200 ] && return 1
        sleep 0.05
    done
}

# count_near X Y W H R G B: pixels of the region within 40 of the colour in
# each channel.
count_near() {
    convert "$shot" -crop "$3x$4+$1+$2" +repage txt:- |
        awk -v r="$5" -v g="$6" -v b="$7" -F'[(),]' '
            NR > 1 { d1 = $3 - r; d2 = $4 - g; d3 = $5 - b
                     if (d1 < 0) d1 = -d1; if (d2 < 0) d2 = -d2; if (d3 < 0) d3 = -d3
                     if (d1 <= 40 && d2 <= 40 && d3 <= 40) n++ }
            END { print n + 0 }'
}

# expect_some NAME MIN X Y W H R G B / expect_none NAME X Y W H R G B
expect_some() {
    got=$(count_near "$3" "$4" "$5" "$6" "$7" "$8" "$9")
    [ "$got" -ge "$2" ] || fail "$1: $got pixels near ($7,$8,$9), expected at least $2"
}
expect_none() {
    got=$(count_near "$2" "$3" "$4" "$5" "$6" "$7" "$8")
    [ "$got" = 0 ] || fail "$1: $got pixels near ($6,$7,$8), expected none"
}

# The middle of column COL and row ROW of a text area with its text
# origin at X0 Y0: cellx X0 COL, celly Y0 ROW.
cellx() { echo $(($1 + $2 * cell + cell / 2)); }
celly() { echo $(($1 + $2 * row + row / 2)); }

press_drag_release() {  # X1 Y1 X2 Y2: press, move in steps, release
    xdotool mousemove "$1" "$2"
    sleep 0.1
    xdotool mousedown 1
    sleep 0.15
    i=1
    while [ $i -le 4 ]; do
        xdotool mousemove $(($1 + ($3 - $1) * i / 4)) $(($2 + ($4 - $2) * i / 4))
        sleep 0.1
        i=$((i + 1))
    done
    xdotool mouseup 1
    sleep 0.3
}

mkdir -p "$(dirname "$state")"
start_demo
layout
sleep 0.3
"$guitest" shot "$shot" || fail "no screenshot"

# 1. Colour markup: the visible text "RRRR GGGG BBBB" on the markup pane's
# first row, each word in its tag's colour and in no other.
red="255 61 61" green="0 255 0" blue="87 168 255" text="250 250 255"
wx() { echo $((mx + $1 * cell)); }
for word in "0 $red" "5 $green" "10 $blue"; do
    set -- $word
    col=$1 r=$2 g=$3 b=$4
    expect_some "markup word at column $col" 10 "$(wx "$col")" "$my" $((4 * cell)) "$row" "$r" "$g" "$b"
    for other in "$red" "$green" "$blue" "$text"; do
        [ "$other" = "$r $g $b" ] && continue
        set -- $other
        expect_none "markup word at column $col in another colour" "$(wx "$col")" "$my" $((4 * cell)) "$row" "$1" "$2" "$3"
    done
done
# Its second row: "plain " in the text colour, "yellow" in the tag's yellow.
expect_some "plain text" 10 "$mx" $((my + row)) $((5 * cell)) "$row" $text
expect_some "yellow word" 10 "$(wx 6)" $((my + row)) $((6 * cell)) "$row" 255 224 51
# The editor's text, the empty notes' placeholder, the thumb at the top.
expect_some "editor text" 20 "$ex" "$ey" $((20 * cell)) "$row" $text
expect_some "notes placeholder" 10 $((nx1 + 3)) $((ny1 + 3)) $((5 * cell)) "$row" 158 168 191
thumb_top=$ty1
expect_some "thumb" 50 "$tx1" "$ty1" $((tx2 - tx1)) 20 51 179 242

# 2. Two wheel notches down over the editor: three rows each.
xdotool mousemove "$(cellx "$ex" 4)" "$(celly "$ey" 4)"
sleep 0.1
xdotool click 5
sleep 0.2
xdotool click 5
wait_for '[ "$(field editor)" = "0,0,6,0" ]' || fail "after two wheel notches: $(state_line)"
wait_for 'layout; [ "$ty1" -gt "$thumb_top" ]' || fail "thumb still at $ty1 after the wheel"
"$guitest" shot "$shot"
expect_some "thumb after the wheel" 50 "$tx1" "$ty1" $((tx2 - tx1)) 20 51 179 242
expect_none "thumb's old place" "$tx1" "$thumb_top" $((tx2 - tx1)) 4 51 179 242

# 3. The thumb dragged 120 pixels down: it follows the pointer, and the
# editor shows the rows at the bar's position (60 lines, 12 shown: 48 rows
# of travel).
before=$ty1
press_drag_release $(((tx1 + tx2) / 2)) $(((ty1 + ty2) / 2)) $(((tx1 + tx2) / 2)) $(((ty1 + ty2) / 2 + 120))
wait_for '[ "$(field bar | cut -d, -f2)" = 0 ] && layout && [ $((ty1 - before)) -gt 100 ]' ||
    fail "thumb drag not over: $(state_line)"
d=$((ty1 - before - 120))
[ $d -ge -5 ] && [ $d -le 5 ] || fail "thumb moved $((ty1 - before)) pixels, expected 120"
pos=$(field bar | cut -d, -f1)
scroll=$(field editor | cut -d, -f3)
want=$(awk -v p="$pos" 'BEGIN { printf "%d", (1 - p) * 48 + 0.5 }')
[ "$scroll" = "$want" ] && [ "$scroll" -gt 6 ] || fail "bar at $pos shows row $scroll, expected $want"

# 4. Back to the top with Ctrl+Home, then a mouse selection from column 5 of
# line 1 to column 12 of line 3 (lines of 21 bytes, line 2 of 23).
click "$(cellx "$ex" 1)" "$(celly "$ey" 1)"
xdotool key ctrl+Home
wait_for '[ "$(field editor)" = "0,0,0,1" ]' || fail "Ctrl+Home: $(state_line)"
press_drag_release "$(cellx "$ex" 5)" "$(celly "$ey" 1)" "$(cellx "$ex" 12)" "$(celly "$ey" 3)"
wait_for '[ "$(field editor)" = "80,27,0,1" ]' || fail "mouse selection: $(state_line)"
"$guitest" shot "$shot"
sel="47 80 154"  # the selection's blue over the area's fill
expect_some "selected line 2" 200 "$ex" $((ey + 2 * row)) $((20 * cell)) "$row" $sel
expect_none "unselected line 0" "$ex" "$ey" $((20 * cell)) "$row" $sel
expect_none "unselected start of line 1" "$ex" $((ey + row)) $((4 * cell)) "$row" $sel

# 5. Copy, then click into the notes, type and paste: the pasted bytes
# (with the two-byte character) land after the typed ones; Return and
# Backspace edit on.
xdotool key ctrl+c
sleep 0.2
click $((nx1 + 40)) $((ny1 + 40))
wait_for '[ "$(field notes_focus)" = 1 ]' || fail "notes not focused: $(state_line)"
"$guitest" type "Hi "
xdotool key ctrl+v
sleep 0.2
xdotool key Return
"$guitest" type "endx"
xdotool key BackSpace
want='Hi 01 of the editor\nline 02 of the \xC3\xA9editor\nline 03 of t\nend'
wait_for 'state_line | grep -q -F -- "notes=$want"' || fail "notes hold '$(field notes)', expected '$want'"
# The caret blinks (530 ms on, 530 ms off): a few looks a fixed time apart
# can all fall into its dark half when each look is slow: look until one
# shows it.
caret_shown() {
    "$guitest" shot "$shot" &&
        [ "$(count_near "$nx1" "$ny1" $((nx2 - nx1)) $((ny2 - ny1)) 255 250 89)" -gt 10 ]
}
wait_for caret_shown || fail "no caret drawn in the notes"

# 6. The splitter's bar dragged 120 pixels right: its left edge follows the
# pointer.
bar_before=$bx1
to=$(((bx1 + bx2) / 2 + 120))
press_drag_release $(((bx1 + bx2) / 2)) 300 "$to" 300
xdotool mousemove 700 800
wait_for '[ "$(field split_hot)" = 0 ] && layout && [ "$bx1" -gt $((bar_before + 100)) ]' ||
    fail "splitter bar at $bx1 after the drag: $(state_line)"
want_ratio=$(awk -v x="$to" -v a="$sx1" -v b="$sx2" 'BEGIN { printf "%.3f", (x - a) / (b - a - 5) }')
ratio=$(field ratio)
awk -v r="$ratio" -v w="$want_ratio" 'BEGIN { d = r - w; exit !(d < 0.004 && d > -0.004) }' ||
    fail "split ratio $ratio, expected about $want_ratio"
"$guitest" shot "$shot"
expect_some "splitter bar in its new place" 100 "$bx1" 200 $((bx2 - bx1)) 200 56 77 122
expect_none "splitter bar's old place" "$bar_before" 200 4 200 56 77 122
saved_bx1=$bx1

stop_program demo
python3 - "$state" "$ratio" <<'PY' || fail "the window layout does not hold the split ratio"
import json, sys
doc = json.load(open(sys.argv[1], encoding="utf-8"))
window = [w for w in doc["windows"] if w["id"] == 2][0]
split = [c["state"] for c in window["children"] if c["key"] == 3][0]
ok = abs(split["split_ratio"] - float(sys.argv[2])) < 1e-3 and split["first"]["id"] == 31 and split["second"]["id"] == 32
sys.exit(0 if ok else 1)
PY

# 7. The next start restores the ratio from the layout.
start_demo
grep -q 'WidgetDemo loaded .*: yes' "$log" || fail "layout not loaded at the second start"
[ "$(field ratio)" = "$ratio" ] || fail "restored ratio $(field ratio), expected $ratio"
layout
[ "$bx1" = "$saved_bx1" ] || fail "restored splitter bar at $bx1, expected $saved_bx1"
sleep 0.3
"$guitest" shot "$shot"
expect_some "restored splitter bar" 100 "$bx1" 200 $((bx2 - bx1)) 200 56 77 122
stop_program demo

if [ $failures -gt 0 ]; then
    for f in "$log.1" "$log"; do
        [ -f "$f" ] || continue
        echo "--- $f" >&2
        grep -v 'Key Input' "$f" | tail -n 40 | cut -c1-220 >&2
    done
    exit 1
fi
echo "widget demo: all checks passed"
