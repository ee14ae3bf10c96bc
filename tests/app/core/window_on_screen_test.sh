#!/bin/sh
# The program's window lies wholly on a screen of any size, with no window
# manager to move it there (run under "guitest.sh run --size WxHxD"): on a
# screen smaller than the start size or the ini file's size it takes the
# screen's size at its top left corner, on a larger one it keeps its size
# (centred at the start); and its tab bar shows at its top left corner.
#   window_on_screen_test.sh QUENMARLINUX
out="$TMPDIR/stdout.txt"
. "$(dirname "$0")/../../support/guiscript.sh"
log="$XDG_DATA_HOME/Quenmar/logs/infolog.txt"
ini="$XDG_CONFIG_HOME/Quenmar/quenmar.ini"
no_map_mirror

screen=$(xdpyinfo 2>/dev/null | awk '/dimensions:/ {print $2; exit}')
[ -n "$screen" ] || screen=$(xwininfo -root | awk '/-geometry/ {sub(/\+.*/, "", $2); print $2}')
sw=${screen%x*}
sh=${screen#*x}

# The window's geometry as the X server has it: "X Y W H".
geometry() {
    id=$(xdotool search --name '^Quenmar' 2>/dev/null | head -n1)
    [ -n "$id" ] || return 1
    xwininfo -id "$id" | awk '
        /Absolute upper-left X:/ {x = $4}
        /Absolute upper-left Y:/ {y = $4}
        /^ *Width:/ {w = $2}
        /^ *Height:/ {h = $2}
        END {print x, y, w, h}'
}

# expect_window CASE WIDTH HEIGHT [centred]: waits up to 60 s for a window of
# that size wholly on the screen (centred on it when asked).
expect_window() {
    case=$1 want_w=$2 want_h=$3
    want="$(((sw - want_w) / 2)) $(((sh - want_h) / 2)) $want_w $want_h"
    n=0
    while :; do
        got=$(geometry)
        [ "$got" = "$want" ] && break
        if [ "${4:-}" != centred ]; then
            set -- $got
            [ "${3:-}" = "$want_w" ] && [ "${4:-}" = "$want_h" ] && [ "$1" -ge 0 ] && [ "$2" -ge 0 ] &&
                [ $(($1 + $3)) -le "$sw" ] && [ $(($2 + $4)) -le "$sh" ] && break
            set -- "$case" "$want_w" "$want_h"
        fi
        n=$((n + 1))
        if [ $n -gt 240 ]; then
            fail "$case on $screen: window at '$got' (x y w h), expected '$want'"
            return 1
        fi
        sleep 0.25
    done
    set -- $got
    [ "$1" -ge 0 ] && [ "$2" -ge 0 ] && [ $(($1 + $3)) -le "$sw" ] && [ $(($2 + $4)) -le "$sh" ] ||
        fail "$case on $screen: window $got is not wholly on the screen"
}

# The tab bar (its red tabs) in the screen's corner of the window: up to 60 s
# for the first frames of the software renderer.
expect_tab_bar() {
    set -- $(geometry)
    shot="$TMPDIR/shot.png"
    n=0
    while :; do
        "$guitest" shot "$shot"
        red=$(convert "$shot" -crop "260x70+$1+$2" +repage -fuzz 12% -fill black +opaque '#cc1a1a' \
            -fill white -opaque '#cc1a1a' -format '%[fx:mean]' info: 2>/dev/null)
        awk -v m="${red:-0}" 'BEGIN {exit !(m > 0.01)}' && break
        n=$((n + 1))
        if [ $n -gt 60 ]; then
            fail "$case on $screen: no tab bar at the window's top left corner"
            [ -n "${QUENMAR_KEEP_SHOTS:-}" ] && cp "$shot" "$QUENMAR_KEEP_SHOTS/window-on-screen-$case-$screen.png"
            return
        fi
        sleep 1
    done
    [ -n "${QUENMAR_KEEP_SHOTS:-}" ] && cp "$shot" "$QUENMAR_KEEP_SHOTS/window-on-screen-$case-$screen.png"
}

min() { [ "$1" -lt "$2" ] && echo "$1" || echo "$2"; }

# run CASE WIDTH HEIGHT: the program with that size in its ini file (none
# for the start size, 1600 x 900).
run() {
    case=$1
    rm -f "$log"
    if [ "$case" = default ]; then rm -f "$ini"; else
        mkdir -p "$(dirname "$ini")"
        printf '[Quenmar]\nwindow_width=%s\nwindow_height=%s\nrate=60\n' "$2" "$3" >"$ini"
    fi
    start_program "$log" 'Core\.MainLoop\(\)' 90 "$bin" || return
    # Made at the start size, centred; the ini file's size keeps it on the screen.
    if [ "$case" = default ]; then place=centred; else place=on; fi
    expect_window "$case" "$(min "$2" "$sw")" "$(min "$3" "$sh")" "$place" && expect_tab_bar
    stop_program "$case"
}

run default 1600 900
run ini 1920 1200

[ "$failures" = 0 ] && echo "window_on_screen_test: passed on $screen"
exit $((failures > 0))
