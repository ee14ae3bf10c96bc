#!/bin/sh
# The GUI test harness.
#
#   guitest.sh run [--gl46] [--core46] [--size WxHxD] -- CMD [ARGS...]
#       Starts Xvfb on a free display number (Xvfb picks it: -displayfd),
#       sets MESA_SHADER_CACHE_DISABLE=true (Mesa's disk cache can report a
#       failed compile as a success), runs CMD inside a fresh sandbox (HOME,
#       XDG_*, TMPDIR; see sandbox.sh), stops Xvfb and exits with CMD's status,
#       except that a GoogleTest program whose cases all passed or were
#       skipped, with at least one skipped, exits 77 (ctest: "Skipped") after
#       naming the skipped cases.
#       --gl46 adds MESA_GL_VERSION_OVERRIDE=4.6COMPAT and
#       MESA_GLSL_VERSION_OVERRIDE=460 (a 4.6 compatibility context).
#       --core46 sets VELLOC_GL_CORE46=1 (the program and the GL tests then
#       ask for a 4.6 core-profile context) and MESA_GL_VERSION_OVERRIDE=4.6
#       with MESA_GLSL_VERSION_OVERRIDE=460, so that Mesa has one to give.
#   guitest.sh shot FILE            screenshot of the whole screen (PNG)
#   guitest.sh pixel FILE X Y       prints "R G B" (0..255) of one pixel
#   guitest.sh click X Y [BUTTON]   move there, press, hold 50 ms, release
#   guitest.sh key KEYS...          xdotool key KEYS...
#   guitest.sh type TEXT            xdotool type TEXT
#   guitest.sh xdo ARGS...          any xdotool command
#   guitest.sh wait-for FILE REGEX [SECONDS]
#                                   waits until FILE has a line matching REGEX
#   guitest.sh wait-count FILE REGEX N [SECONDS]
#                                   waits until FILE has N lines matching REGEX
#   guitest.sh gl-exec CMD [ARGS...]
#                                   runs CMD (same process) with Mesa's software
#                                   driver preloaded: Mesa unloads its driver when
#                                   the display closes, and the leak checker's
#                                   suppressions of the graphics libraries can
#                                   then no longer name what it keeps until exit
set -u
here=$(cd "$(dirname "$0")" && pwd)
cmd=${1:-}
[ $# -gt 0 ] && shift

need_display() {
    if [ -z "${DISPLAY:-}" ]; then
        echo "guitest.sh: $cmd needs DISPLAY (run it under 'guitest.sh run')" >&2
        exit 2
    fi
}

case "$cmd" in
run)
    gl46=0
    core46=0
    size=1600x900x24
    while [ $# -gt 0 ]; do
        case "$1" in
        --gl46) gl46=1 ;;
        --core46) core46=1 ;;
        --size) shift; size=$1 ;;
        --) shift; break ;;
        *) break ;;
        esac
        shift
    done
    if [ $# -eq 0 ]; then
        echo "guitest.sh run: no command" >&2
        exit 2
    fi
    fifo_dir=$(mktemp -d "${TMPDIR:-/tmp}/guitest.XXXXXX") || exit 125
    Xvfb -displayfd 3 -screen 0 "$size" -nolisten tcp -noreset \
        3>"$fifo_dir/display" 2>"$fifo_dir/xvfb.log" &
    xvfb_pid=$!
    n=0
    while [ ! -s "$fifo_dir/display" ]; do
        n=$((n + 1))
        if [ $n -gt 200 ] || ! kill -0 $xvfb_pid 2>/dev/null; then
            echo "guitest.sh: Xvfb did not start" >&2
            cat "$fifo_dir/xvfb.log" >&2
            kill $xvfb_pid 2>/dev/null
            rm -rf "$fifo_dir"
            exit 125
        fi
        sleep 0.05
    done
    export DISPLAY=":$(head -n1 "$fifo_dir/display" | tr -dc 0-9)"
    export MESA_SHADER_CACHE_DISABLE=true
    export LIBGL_ALWAYS_SOFTWARE=1
    export SDL_AUDIODRIVER=dummy
    export QUENMAR_GUITEST="$here/guitest.sh"
    if [ $core46 = 1 ]; then
        export VELLOC_GL_CORE46=1
        export MESA_GL_VERSION_OVERRIDE=4.6
        export MESA_GLSL_VERSION_OVERRIDE=460
    elif [ $gl46 = 1 ]; then
        unset VELLOC_GL_CORE46
        export MESA_GL_VERSION_OVERRIDE=4.6COMPAT
        export MESA_GLSL_VERSION_OVERRIDE=460
    else
        unset VELLOC_GL_CORE46 MESA_GL_VERSION_OVERRIDE MESA_GLSL_VERSION_OVERRIDE
    fi
    # A GoogleTest program writes its report here; a command that is none
    # writes nothing.
    report="$fifo_dir/gtest.xml"
    export GTEST_OUTPUT="xml:$report"
    "$here/sandbox.sh" "$@"
    status=$?
    unset GTEST_OUTPUT
    if [ $status = 0 ] && [ -s "$report" ] && grep -q 'result="skipped"' "$report"; then
        grep 'result="skipped"' "$report" |
            sed -n 's/.*<testcase name="\([^"]*\)".* classname="\([^"]*\)".*/guitest.sh: skipped \2.\1/p' >&2
        status=77
    fi
    kill $xvfb_pid 2>/dev/null
    wait $xvfb_pid 2>/dev/null
    rm -rf "$fifo_dir"
    exit $status
    ;;
shot)
    need_display
    import -window root "$1"
    ;;
pixel)
    f=$1 x=$2 y=$3
    convert "$f" -format "%[fx:round(255*p{$x,$y}.r)] %[fx:round(255*p{$x,$y}.g)] %[fx:round(255*p{$x,$y}.b)]\n" info:
    ;;
click)
    need_display
    b=${3:-1}
    xdotool mousemove "$1" "$2" && sleep 0.05 && xdotool mousedown "$b" && sleep 0.05 && xdotool mouseup "$b"
    ;;
key)
    need_display
    xdotool key "$@"
    ;;
type)
    need_display
    xdotool type --delay 30 "$*"
    ;;
xdo)
    need_display
    xdotool "$@"
    ;;
wait-for | wait-count)
    f=$1 re=$2
    if [ "$cmd" = wait-for ]; then
        want=1 secs=${3:-20}
    else
        want=$3 secs=${4:-20}
    fi
    n=0
    limit=$((secs * 20))
    while c=$(grep -Ec -- "$re" "$f" 2>/dev/null); [ "${c:-0}" -lt "$want" ]; do
        n=$((n + 1))
        if [ $n -gt $limit ]; then
            echo "guitest.sh: $want line(s) matching '$re' did not appear in $f within ${secs}s" >&2
            exit 1
        fi
        sleep 0.05
    done
    ;;
gl-exec)
    dri=/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so
    if [ -e "$dri" ]; then
        export LD_PRELOAD="$dri${LD_PRELOAD:+ $LD_PRELOAD}"
        export ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0"
    fi
    exec "$@"
    ;;
*)
    sed -n '2,32p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
    ;;
esac
