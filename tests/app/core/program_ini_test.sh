#!/bin/sh
# The program under Xvfb with something other than a good ini file in the
# ini file's place: each time it reaches its frame loop, takes a key, quits
# on SIGTERM and leaves a proper ini file (or, for a folder, the folder).
#   program_ini_test.sh QUENMARLINUX
out="$TMPDIR/stdout.txt"
. "$(dirname "$0")/../../support/guiscript.sh"
log="$XDG_DATA_HOME/Quenmar/logs/infolog.txt"
ini="$XDG_CONFIG_HOME/Quenmar/quenmar.ini"
no_map_mirror

# waits up to SECONDS for the program to end; kills it when it does not.
wait_exit() {
    n=0
    while kill -0 "$pid" 2>/dev/null; do
        n=$((n + 1))
        if [ $n -gt $(($1 * 20)) ]; then
            fail "$case: the program did not end within $1 s"
            kill -KILL "$pid" 2>/dev/null
            break
        fi
        sleep 0.05
    done
    wait "$pid"
    status=$?
}

expect_ini() {  # width height rate
    expected=$(printf '[Quenmar]\nwindow_width=%s\nwindow_height=%s\nrate=%s\n_' "$1" "$2" "$3")
    actual=$(cat "$ini" 2>/dev/null; printf _)
    [ -f "$ini" ] && [ ! -L "$ini" ] || fail "$case: quenmar.ini is not a regular file"
    [ "$actual" = "$expected" ] || fail "$case: quenmar.ini is '$actual', expected '$expected'"
}

# run CASE: the program with the ini file's place prepared by prepare_CASE;
# it must reach its frame loop, step the rate once (Ctrl with =) and quit on
# SIGTERM with status 0.
run() {
    case=$1
    rm -rf "$ini" "$log"
    mkdir -p "$(dirname "$ini")"
    "prepare_$case"
    exec_program >"$out" 2>&1 &
    pid=$!
    if ! "$guitest" wait-for "$log" 'Core\.MainLoop\(\)' 300; then
        fail "$case: no Core.MainLoop() line"
        kill -KILL "$pid" 2>/dev/null
        wait "$pid"
        tail -n 20 "$out" >&2
        return 1
    fi
    xdotool mousemove 800 450
    sleep 0.3
    xdotool key ctrl+equal
    "$guitest" wait-for "$log" '\[Quenmar\] rate set to' 120 || fail "$case: no answer to Ctrl with ="
    [ "$case" = huge ] && check_window_size
    kill -TERM "$pid"
    wait_exit 60
    [ "$status" = 0 ] || { fail "$case: exit status $status"; tail -n 20 "$out" >&2; }
    grep -q "Core.~Core()" "$log" || fail "$case: no orderly shut-down"
    return 0
}

exec_program() { exec "$guitest" gl-exec "$bin"; }

# A pipe without a writer: not read (it would block for good).
prepare_fifo() { mkfifo "$ini"; }
# A link to an endless device: not read (it would fill the memory).
prepare_devzero() { ln -s /dev/zero "$ini"; }
# A folder: not read, and not replaced at exit.
prepare_folder() { mkdir -p "$ini/inside"; }
# 50 MB: its first MiB is read, the rest (with its own rate) is not.
prepare_big() {
    { printf '[Quenmar]\nrate=90\n'; head -c 50000000 /dev/zero | tr '\0' '#'; printf '\nrate=10\n'; } >"$ini"
}
# A sparse 4 GiB file: read up to the cap as well.
prepare_sparse() { printf 'rate=80\n' >"$ini"; truncate -s 4G "$ini"; }
# A window larger than the screen: limited to the screen's usable area.
prepare_huge() { printf '[Quenmar]\nwindow_width=16384\nwindow_height=16384\nrate=60\n' >"$ini"; }

run fifo && expect_ini 1600 900 121
run devzero && expect_ini 1600 900 121
run big && expect_ini 1600 900 91
run sparse && expect_ini 1600 900 81
check_window_size() {
    size=$(xdotool search --name '^Quenmar' getwindowgeometry 2>/dev/null | sed -n 's/.*Geometry: //p' | head -n1)
    [ "$size" = 1600x900 ] || fail "huge: the window is '$size', expected 1600x900"
}
run huge && expect_ini 1600 900 61
if run folder; then
    [ -d "$ini/inside" ] || fail "folder: the folder in the ini file's place was not kept"
    ls "$(dirname "$ini")" | grep -q '\.tmp\.' && fail "folder: a temporary file was left"
fi

if [ "$failures" != 0 ]; then
    echo "--- info log of the last run" >&2
    cat "$log" >&2
    exit 1
fi
echo "program with bad ini files: all checks passed"
