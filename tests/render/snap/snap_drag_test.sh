#!/bin/sh
# Moving, resizing and snapping windows with the real pointer: the layout
# comes from a fixture file, the cursor kind follows the window edges, a
# title-bar drag moves the window, an edge drag resizes it, drops near the
# work area's edges snap it to a quarter or maximise it, a double click on
# the title bar maximises and restores it, and a click is not a drop.
#   snap_drag_test.sh SNAPDEMO
. "$(dirname "$0")/../../support/guiscript.sh"
log="$TMPDIR/snapdemo.log"
fixture="$TMPDIR/window-state.json"

# Window 2 at 400,225 - 800,540 in pixels of the 1600x900 screen.
cat >"$fixture" <<'JSON'
{"schema": 4, "layout_revision": 24, "gfx_preset": "1600x900", "ui_scale": 1.0, "draw_order": [2, 3],
 "windows": [{"id": 2, "x1": -0.5, "y1": 0.5, "x2": 0.0, "y2": -0.2}]}
JSON

start_program "$log" 'SnapDemo ready' 300 "$bin" "$log" 900 windows "$fixture" || exit 1

state() { grep 'SnapDemo state' "$log" | tail -n1 | sed 's/.*SnapDemo state //'; }

# expect_state PATTERN WHAT: waits up to 60 s (a busy machine) for the latest
# state to match.
expect_state() {
    n=0
    while ! state | grep -Eq -- "$1"; do
        n=$((n + 1))
        if [ $n -gt 1200 ]; then
            fail "$2: state is '$(state)', expected /$1/"
            return
        fi
        sleep 0.05
    done
}

# drag X1 Y1 X2 Y2: press, move there in steps, release.
drag() {
    xdotool mousemove "$1" "$2"
    sleep 0.15
    xdotool mousedown 1
    sleep 0.15
    i=1
    while [ $i -le 5 ]; do
        xdotool mousemove $(($1 + ($3 - $1) * i / 5)) $(($2 + ($4 - $2) * i / 5))
        sleep 0.08
        i=$((i + 1))
    done
    sleep 0.15
}
drop() {
    xdotool mouseup 1
    sleep 0.3
}

grep -q 'SnapDemo layout not loaded' "$log" && fail "the fixture layout was not loaded"
expect_state 'window=400,225,800,540 maximized=0' "layout from the fixture"

# Cursor kinds along the frame (1..4 corners, 5 6 left right, 7 8 top bottom).
for probe in "800 380 6" "400 380 5" "600 540 8" "600 225 7" "800 540 4" "400 540 3" "800 225 2" \
    "400 225 1" "600 400 0" "600 245 0"; do
    set -- $probe
    xdotool mousemove "$1" "$2"
    expect_state "cursor=$3 " "cursor at $1,$2"
done

# A title-bar drag moves the window by the pointer's way.
drag 500 245 650 345
expect_state 'window=400,225,800,540 maximized=0 cursor=0 preview=0' "stored rectangle during the move"
drop
expect_state 'window=550,325,950,640 maximized=0' "moved window"

# The right edge resizes it.
drag 950 480 1050 500
expect_state 'window=550,325,1050,640 maximized=0 cursor=6' "right edge resize"
drop
expect_state 'window=550,325,1050,640 maximized=0 cursor=6' "resized window, the pointer still on its edge"
xdotool mousemove 700 400
expect_state 'window=550,325,1050,640 maximized=0 cursor=0' "arrow inside the window"

# Left and top edges near the work area's: the top-left quarter (8 px in,
# down to the middle between the top and the status band).
drag 700 345 158 28
expect_state 'preview=1' "snap preview while moving"
drop
expect_state 'window=8,8,800,41[56] maximized=0 cursor=0 preview=0' "top-left quarter"

# Only the top edge near the top: maximised to the work area.
drag 400 28 700 28
drop
expect_state 'window=8,8,1592,823 maximized=1' "maximised by the top edge"

# double_click X Y PATTERN WHAT: two clicks well within the double-click
# time, then the state is to match. One xdotool run holds both clicks; when
# the machine is so busy that the run itself took longer than the
# double-click time, the clicks may have been two single ones (which change
# nothing on a title bar): once the program has had time to show what they
# did, they are made again.
double_click() {
    xdotool mousemove "$1" "$2"
    sleep 0.15
    tries=0
    while :; do
        before=$(date +%s%N)
        xdotool mousedown 1 sleep 0.05 mouseup 1 sleep 0.08 mousedown 1 sleep 0.05 mouseup 1
        took_ms=$((($(date +%s%N) - before) / 1000000))
        if [ "$took_ms" -lt 280 ]; then
            expect_state "$3" "$4"
            return
        fi
        n=0
        while [ $n -lt 400 ]; do
            state | grep -Eq -- "$3" && return
            n=$((n + 1))
            sleep 0.05
        done
        tries=$((tries + 1))
        if [ $tries -ge 10 ]; then
            fail "$4: $tries xdotool runs all took longer than the double-click time (the last $took_ms ms)"
            return
        fi
        echo "note: the clicks took $took_ms ms on this machine; made again" >&2
    done
}

# A double click on the maximised window's title bar (away from its buttons)
# restores it; another maximises it again, and it stays maximised after the release (the second
# press must not drop it into a quarter).
double_click 300 28 'window=8,8,800,41[56] maximized=0' "restored by a double click"
sleep 0.4
double_click 300 28 'window=8,8,1592,823 maximized=1 cursor=0 preview=0' "maximised by a double click"
sleep 0.5
expect_state 'window=8,8,1592,823 maximized=1' "still maximised after the release"
shot="$TMPDIR/maximised.png"
"$guitest" shot "$shot"
inside=$("$guitest" pixel "$shot" 400 300)
corner=$("$guitest" pixel "$shot" 1560 800)
outside=$("$guitest" pixel "$shot" 1597 450)
[ "$corner" = "$inside" ] || fail "maximised window not drawn over the work area: $corner at 1560,800, $inside inside"
[ "$inside" != "$outside" ] || fail "maximised window not drawn: $inside inside and outside"
[ -n "${QUENMAR_KEEP_SHOTS:-}" ] && cp "$shot" "$QUENMAR_KEEP_SHOTS/"

# A frame that stalls between the two clicks does not split them: a double
# click is timed by when the X server saw the buttons, not by when the
# program read them (the first click is read before the stall, the second
# after it, 0.6 s later). One xdotool run holds the clicks and the stop, so
# the clicks stay within the double-click time; when the machine is so busy
# that the run itself took longer, the check cannot be made.
xdotool mousemove 300 28
sleep 0.15
before=$(date +%s%N)
xdotool mousedown 1 sleep 0.05 mouseup 1 sleep 0.08 exec --sync --terminator END kill -STOP "$pid" END \
    mousedown 1 sleep 0.05 mouseup 1
took_ms=$((($(date +%s%N) - before) / 1000000))
sleep 0.5
kill -CONT "$pid"
if [ "$took_ms" -lt 280 ]; then
    expect_state 'window=8,8,800,41[56] maximized=0' "restored by a double click across a stalled frame"
else
    echo "note: the clicks took $took_ms ms on this machine; the stalled-frame double click is not checked" >&2
    # Back to the restored window for the checks below: the two clicks may
    # still have made a double click.
    n=0
    while state | grep -q 'maximized=1' && [ $n -lt 100 ]; do
        n=$((n + 1))
        sleep 0.1
    done
    if state | grep -q 'maximized=1'; then
        double_click 300 28 'window=8,8,800,41[56] maximized=0' "restored after the stalled frame"
    fi
    expect_state 'window=8,8,800,41[56] maximized=0' "restored after the stalled frame"
fi

# A click without movement is no drop: a window whose edges lie within the
# snap distance of the work area's stays where it is.
drag 8 200 20 200
drop
expect_state 'window=20,8,800,41[56] maximized=0' "left edge 12 px off the work area's"
sleep 0.4
"$guitest" click 300 28
sleep 0.4
expect_state 'window=20,8,800,41[56] maximized=0' "a plain click on the title bar"

stop_program demo
if [ $failures -gt 0 ]; then
    echo "--- log" >&2
    grep 'SnapDemo' "$log" | tail -n 40 >&2
    exit 1
fi
echo "snap demo: all checks passed"
