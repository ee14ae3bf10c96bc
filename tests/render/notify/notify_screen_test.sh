#!/bin/sh
# Notifications on screen at 1600x900: five queued (kinds 2, 0, 1, 2, 3),
# the four newest stacked from the top-right corner, newest on top, each in
# its kind's accent and background colours; the oldest is gone.
#   notify_screen_test.sh SNAPDEMO
. "$(dirname "$0")/../../support/guiscript.sh"
log="$TMPDIR/notify.log"
shot="$TMPDIR/shot.png"

start_program "$log" 'SnapDemo ready' 300 "$bin" "$log" 900 notify || exit 1

# Each notification is 560 x 76 px with its right edge 18 px from the
# screen's and the first top 18 px down; the next starts 12 px lower. The
# accent bar is the left 6 px; the body is 98 % opaque over the dark clear
# colour (0.1).
check_stack() {
    row=56
    for kind in "error 235 77 77 45 20 20" "warning 242 179 46 43 30 13" "success 56 204 117 20 35 28" \
        "information 71 158 245 20 28 41"; do
        set -- $kind
        expect_colour "$1 accent" 1024 $row "$2" "$3" "$4" 6
        expect_colour "$1 body" 1500 $row "$5" "$6" "$7" 6
        row=$((row + 88))
    done
    expect_colour "left of the stack" 1015 56 26 26 26 6
    expect_colour "right margin" 1590 56 26 26 26 6
    expect_colour "no fifth notification" 1500 $row 26 26 26 6
    expect_colour "no fifth accent" 1024 $row 26 26 26 6
}

# On a busy machine the screen can show a frame from the fade-in for a
# while: look until a screenshot shows the whole stack (40 looks at most), and
# report what the last one shows.
n=0
while :; do
    "$guitest" shot "$shot" || { fail "no screenshot"; break; }
    failures=0
    check_stack 2>/dev/null
    [ $failures = 0 ] && break
    n=$((n + 1))
    if [ $n -ge 40 ]; then
        failures=0
        check_stack
        break
    fi
    sleep 0.5
done

stop_program demo
if [ $failures -gt 0 ]; then
    cp "$shot" "${QUENMAR_FAILED_SHOT:-/tmp/notify-failed.png}" 2>/dev/null
    exit 1
fi
echo "notifications on screen: all checks passed"
