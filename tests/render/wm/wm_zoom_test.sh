#!/bin/sh
# The program's Ctrl+wheel UI zoom under Xvfb: a notch up over the lobby
# window zooms to 1.10; over the bottom band nothing happens.
#   wm_zoom_test.sh QUENMARLINUX
. "$(dirname "$0")/../../support/guiscript.sh"
log="$XDG_DATA_HOME/Quenmar/logs/infolog.txt"
no_map_mirror

start_program "$log" 'Core\.MainLoop\(\)' 300 "$bin" || exit 1

# ctrl_wheel X Y: one notch up with Ctrl held, the pointer at X Y, Ctrl
# released at once, all sent while the program is held, as when it is busy:
# it handles them together and takes Ctrl as it was when the wheel turned.
# Then Shift, a key nothing takes: once its line is logged, the wheel has
# been handled.
ctrl_wheel() {
    keys=$(grep -c 'Key Input: KeySym not taken' "$log")
    kill -STOP "$pid"
    xdotool mousemove "$1" "$2" keydown ctrl click 4 keyup ctrl key shift
    kill -CONT "$pid"
    # Ctrl's press and Shift's.
    "$guitest" wait-count "$log" 'Key Input: KeySym not taken' $((keys + 2)) 30 ||
        fail "the keys at $1,$2 were not handled"
}

zoom_lines() { grep -c 'Velloc UI zoom' "$log"; }

# Over the bottom band (69 pixels): nothing.
ctrl_wheel 800 880
[ "$(zoom_lines)" = 0 ] || fail "zoom over the bottom band: $(grep 'Velloc UI zoom' "$log")"

# Over the window: one step to 1.10.
ctrl_wheel 800 450
grep -q '\] Velloc UI zoom: 1.10$' "$log" || fail "no 'Velloc UI zoom: 1.10' line"
[ "$(zoom_lines)" = 1 ] || fail "$(zoom_lines) zoom lines, expected 1"

# Over the band again: still one line.
ctrl_wheel 800 880
[ "$(zoom_lines)" = 1 ] || fail "zoom over the bottom band after zooming in"

stop_program
if [ $failures -gt 0 ]; then
    tail -n 30 "$log" >&2
    exit 1
fi
echo "wm zoom: all checks passed"
