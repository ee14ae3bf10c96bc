# The preamble and the common steps of the GUI test scripts, sourced by them
# (they run under "guitest.sh run"):
#   . "$(dirname "$0")/../../support/guiscript.sh"
#
# Sets: set -u, bin (the first argument), guitest, failures=0.
#   fail TEXT...                 reports a failed check and counts it
#   no_map_mirror                the lobby's settings without a map mirror: no
#                                download runs and no dialog opens
#   start_program LOG REGEX SECONDS CMD [ARGS...]
#                                starts CMD under "guitest.sh gl-exec" in the
#                                background (pid; its output in $out) and
#                                waits for a line of LOG matching REGEX; when
#                                none comes, prints the output, kills it and
#                                returns 1
#   stop_program [WHAT]          SIGTERM, waits; an exit status other than 0
#                                is a failure of WHAT ("program")
#   click X Y                    the pointer there, a press of 80 ms, 0.3 s
#                                for the program to answer
#   expect_colour NAME X Y R G B [TOLERANCE]
#                                the pixel of $shot, each channel within
#                                TOLERANCE (40)
set -u
bin=$1
guitest=${QUENMAR_GUITEST:-$(cd "$(dirname "$0")/../../support" && pwd)/guitest.sh}
out="${out:-$TMPDIR/out.txt}"
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

no_map_mirror() {
    mkdir -p "$HOME/.config/velloc"
    printf '{"map_mirror_url": ""}\n' >"$HOME/.config/velloc/quenmar.json"
}

start_program() {
    ready_log=$1 ready_re=$2 ready_secs=$3
    shift 3
    "$guitest" gl-exec "$@" >"$out" 2>&1 &
    pid=$!
    if ! "$guitest" wait-for "$ready_log" "$ready_re" "$ready_secs"; then
        echo "FAIL: no line /$ready_re/ from the program" >&2
        cat "$out" >&2
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        return 1
    fi
}

stop_program() {
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    [ "$status" = 0 ] || { fail "${1:-program} exit status $status"; cat "$out" >&2; }
}

click() {
    xdotool mousemove "$1" "$2"
    sleep 0.1
    xdotool mousedown 1
    sleep 0.08
    xdotool mouseup 1
    sleep 0.3
}

expect_colour() {
    name=$1 x=$2 y=$3 r=$4 g=$5 b=$6 tolerance=${7:-40}
    got=$("$guitest" pixel "$shot" "$x" "$y")
    set -- $got
    for pair in "$1:$r" "$2:$g" "$3:$b"; do
        have=${pair%%:*} want=${pair##*:}
        d=$((have - want))
        [ $d -lt 0 ] && d=$((-d))
        if [ $d -gt "$tolerance" ]; then
            fail "$name at $x,$y is '$got', expected $r $g $b"
            return
        fi
    done
}
