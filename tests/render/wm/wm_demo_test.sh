#!/bin/sh
# The window layer on screen: the demo window's title band, border, footer
# and child widget where the geometry puts them, and real clicks on the
# child and on the title-bar buttons producing their event lines.
#   wm_demo_test.sh WMDEMO
. "$(dirname "$0")/../../support/guiscript.sh"
log="$TMPDIR/wmdemo.log"
shot="$TMPDIR/shot.png"

start_program "$log" 'WmDemo ready' 300 "$bin" "$log" 900 || exit 1

# The latest layout line as shell variables: window x1 y1 x2 y2, child,
# close, windowed, maximize centres and the title band's middle row.
layout() {
    line=$(grep 'WmDemo layout' "$log" | tail -n1)
    eval "$(echo "$line" | sed -E 's/.*visible=([0-9]+) window=([-0-9]+),([-0-9]+),([-0-9]+),([-0-9]+) child=([-0-9]+),([-0-9]+) close=([-0-9]+),([-0-9]+) windowed=([-0-9]+),([-0-9]+) maximize=([-0-9]+),([-0-9]+) title=([-0-9]+).*/visible=\1 wx1=\2 wy1=\3 wx2=\4 wy2=\5 cx=\6 cy=\7 closex=\8 closey=\9/')"
    rest=$(echo "$line" | sed -E 's/.*windowed=([-0-9]+),([-0-9]+) maximize=([-0-9]+),([-0-9]+) title=([-0-9]+).*/winx=\1 winy=\2 maxx=\3 maxy=\4 titley=\5/')
    eval "$rest"
}

# Waits until the log has a line containing TEXT (fixed string).
expect_line() {
    n=0
    while ! grep -q -F -- "$1" "$log"; do
        n=$((n + 1))
        if [ $n -gt 1200 ]; then
            fail "no log line '$1'"
            return
        fi
        sleep 0.05
    done
}

# wait_layout TEST...: re-reads the layout until the shell test holds (60 s:
# a busy machine draws slowly).
wait_layout() {
    n=0
    while :; do
        layout
        if eval "$*"; then return 0; fi
        n=$((n + 1))
        [ $n -gt 1200 ] && return 1
        sleep 0.05
    done
}

layout
[ "$visible" = 1 ] || fail "demo window not visible"
sleep 0.3
"$guitest" shot "$shot" || fail "no screenshot"
mid=$(((wx1 + wx2) / 2))
# Title band (0.75, 0.75, 0) left of the caption, border grey (0.5), the
# window's green background between the title band and the child, the blue
# child in its middle, the dark footer near the bottom, the clear colour
# outside.
expect_colour "title band" $((wx1 + 20)) "$titley" 191 191 0
expect_colour "left border" "$wx1" "$cy" 128 128 128
expect_colour "bottom border" "$mid" "$wy2" 128 128 128
expect_colour "background" $((wx1 + 60)) "$cy" 0 191 0
expect_colour "child" "$cx" "$cy" 0 0 255
expect_colour "footer" $((wx1 + (wx2 - wx1) / 4)) $((wy2 - 12)) 26 26 36
expect_colour "outside" $((wx1 - 40)) "$cy" 26 26 26

# A click on the child widget.
click "$cx" "$cy"
expect_line "GLChildWindow::EventMouseClick(), ChildWindowID = 1"
expect_line "GLChildWindow::EventMouseRelease(), ChildWindowID = 1"

# Maximize, then back to the window, then close.
click "$maxx" "$maxy"
expect_line "Maximize Window Click: InWindowID = 2, ButtonID = 0"
expect_line "Maximize Window Release: InWindowID = 2, ButtonID = 0"
wait_layout '[ "$wx1" -le 10 ] && [ "$wx2" -ge 1590 ]' || fail "maximised window spans $wx1..$wx2"
"$guitest" shot "$shot"
expect_colour "maximised background" 40 $((wy2 - 60)) 0 191 0
expect_colour "maximised title band" 40 "$titley" 191 191 0

click "$winx" "$winy"
expect_line "Windowed Window Release: InWindowID = 2, ButtonID = 0"
wait_layout '[ "$wx1" = 320 ]' || fail "restored window starts at $wx1, expected 320"

click "$closex" "$closey"
expect_line "Close Window Click: InWindowID = 2, ButtonID = 0"
expect_line "Close Window Release: InWindowID = 2, ButtonID = 0"
wait_layout '[ "$visible" = 0 ]' || fail "closed window still visible"
"$guitest" shot "$shot"
expect_colour "closed window's child spot" "$cx" "$cy" 26 26 26

stop_program demo
if [ $failures -gt 0 ]; then
    echo "--- log" >&2
    grep -v 'Key Input' "$log" | tail -n 40 >&2
    exit 1
fi
echo "wm demo: all checks passed"
