#!/bin/sh
# The program end to end under Xvfb: start-up, quitting by F10 and by
# SIGTERM, the rate keys, the ini file and the window layout, and a start
# that fails.
#   program_test.sh QUENMARLINUX
out="$TMPDIR/stdout.txt"
. "$(dirname "$0")/../../support/guiscript.sh"
log="$XDG_DATA_HOME/Quenmar/logs/infolog.txt"
ini="$XDG_CONFIG_HOME/Quenmar/quenmar.ini"
layout="$XDG_DATA_HOME/Quenmar/state/window-state.json"
no_map_mirror

program() {  # in a subshell: it becomes the program
    if [ "${IGNORE_CHLD:-0}" = 1 ]; then
        # Started the way some parents start it: with SIGCHLD ignored.
        exec "$guitest" gl-exec python3 -c 'import os, signal, sys
signal.signal(signal.SIGCHLD, signal.SIG_IGN)
os.execv(sys.argv[1], sys.argv[1:])' "$bin" "$@"
    fi
    exec "$guitest" gl-exec "$bin" "$@"
}

start() {
    rm -f "$log"
    program >"$out" 2>&1 &
    pid=$!
    if ! "$guitest" wait-for "$log" 'Core\.MainLoop\(\)' 300; then
        fail "no Core.MainLoop() line"
        cat "$out" >&2
        kill "$pid" 2>/dev/null
        wait "$pid"
        return 1
    fi
    # Keys go to the window under the pointer (there is no window manager).
    xdotool mousemove 800 450
    sleep 0.3
}

finish() {  # expected exit status
    wait "$pid"
    status=$?
    [ "$status" = "$1" ] || { fail "exit status $status, expected $1"; cat "$out" >&2; }
}

# The lines appear in the log in this order (each a fixed text after the time).
lines_in_order() {
    prev=0
    for line in "$@"; do
        n=$(grep -n -F -- "] $line" "$log" | head -n1 | cut -d: -f1)
        if [ -z "$n" ]; then fail "missing log line: $line"; continue; fi
        [ "$n" -gt "$prev" ] || fail "log line out of order: $line"
        prev=$n
    done
}

expect_ini() {  # rate
    expected=$(printf '[Quenmar]\nwindow_width=1600\nwindow_height=900\nrate=%s\n_' "$1")
    actual=$(cat "$ini" 2>/dev/null; printf _)
    [ "$actual" = "$expected" ] || fail "quenmar.ini is '$actual', expected '$expected'"
}

# 1. Start, quit by F10.
if start; then
    xdotool key F10
    finish 0
    lines_in_order "Info log opened: $log" "Core.Core()" "Core.Init()" "Joystick.Joystick()" "CoreSDL.Init()" \
        "OpenGL context: version=" "CoreSDL.SetVSync(0)" "Joystick.Init()" \
        '<Error> Joystick.Init()->open("/dev/input/js0", O_RDONLY))' \
        "Core.MainLoop()" "Core.Destroy()" "CoreSDL.Destroy()" "Joystick.Destroy()" "Core.~Core()"
    # Plain Xvfb offers no 4.6 context: the 3.0 compatibility request gets one.
    lines_in_order "(WW) SDL_GL_CreateContext failed for OpenGL 4.6 compatibility profile: " \
        "(WW) Falling back to OpenGL 3.0 compatibility profile for legacy renderer support." \
        "OpenGL context: version="
    grep -q "profile=compatibility$" "$log" || fail "no compatibility profile line"
    expect_ini 120
    [ -s "$layout" ] || fail "no window layout written"
    # Every line of the info log also went to standard output.
    missing=$(grep -vxF -f "$out" "$log")
    [ -z "$missing" ] || fail "log lines missing on standard output: $missing"
fi

# 2. Rate keys, quit by SIGTERM.
if start; then
    # Each step's own line: the first step's "121" is already in the log
    # when the third step is waited for.
    steps=0
    for step in "equal 121" "equal 122" "minus 121"; do
        set -- $step
        steps=$((steps + 1))
        xdotool key "ctrl+$1"
        if "$guitest" wait-count "$log" '\[Quenmar\] rate set to' $steps 30; then
            last=$(grep 'rate set to' "$log" | tail -n1)
            [ "${last##*rate set to }" = "$2" ] || fail "Ctrl+$1: $last, expected rate $2"
        else
            fail "no rate step to $2"
        fi
    done
    # Ctrl with the wheel over the lobby window zooms the UI by one step,
    # also when Ctrl is released before the program has handled the wheel
    # (sent while it is held, as when it is busy).
    kill -STOP "$pid"
    xdotool keydown ctrl click 4 keyup ctrl
    kill -CONT "$pid"
    "$guitest" wait-for "$log" 'Velloc UI zoom: 1\.10$' 120 || fail "no UI zoom step"
    # Typed text and key codes stay out of the log.
    xdotool type --delay 30 'secret'
    sleep 0.3
    grep -q "secret\|'s'" "$log" && fail "typed text reached the log"
    kill -TERM "$pid"
    finish 0
    lines_in_order "Core.MainLoop()" "Core.Destroy()" "Core.~Core()"
    expect_ini 121
fi

# 3. The ini file's rate is used at the next start; a non-finite one is not.
# Started with SIGCHLD ignored, the program takes its default action back
# (else no child tool it runs could be waited for).
printf 'rate=nan\nwindow_width=1600\nwindow_height=900\n' >"$ini"
IGNORE_CHLD=1
if start; then
    ignored=$(awk '/^SigIgn:/ {print $2}' "/proc/$pid/status")
    [ -n "$ignored" ] && [ $((0x$ignored & 0x10000)) = 0 ] || fail "SIGCHLD still ignored (SigIgn $ignored)"
    xdotool key F10
    finish 0
    expect_ini 120
fi
IGNORE_CHLD=0

# 4. A core context and vsync asked for: the fallback names the core profile
# and the refused swap interval is a warning only.
export VELLOC_GL_CORE46=true VELLOC_VSYNC=yes
if start; then
    xdotool key F10
    finish 0
    lines_in_order "(WW) SDL_GL_CreateContext failed for OpenGL 4.6 core profile: " \
        "(WW) Falling back to OpenGL 3.0 compatibility profile for legacy renderer support." \
        "OpenGL context: version=" "CoreSDL.SetVSync(1)" \
        "(WW) VSync requested but swap interval is 0; using software frame pacing only." "Core.MainLoop()"
    grep -q " (VELLOC_GL_CORE46 requested)$" "$log" || fail "no core-request note on the context line"
fi
unset VELLOC_GL_CORE46 VELLOC_VSYNC

# 5. No video driver: Core.Init() fails, nothing is written.
rm -f "$ini" "$layout"
(SDL_VIDEODRIVER=bogus program >"$out" 2>&1)
status=$?
[ "$status" = 1 ] || fail "bogus video driver: exit status $status, expected 1"
lines_in_order "Core.Init()" "CoreSDL.Init()" "<Error> SDL_Init failed: " "<Error> QuenmarLinux Core.Init()" \
    "Core.~Core()"
grep -q "Core.Destroy()" "$log" && fail "Core.Destroy() ran after a failed start"
[ -e "$ini" ] && fail "quenmar.ini written after a failed start"
[ -e "$layout" ] && fail "window layout written after a failed start"

[ "$failures" = 0 ] || { echo "--- info log" >&2; cat "$log" >&2; exit 1; }
echo "program end-to-end: all checks passed"
