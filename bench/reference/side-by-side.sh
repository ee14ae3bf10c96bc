#!/bin/sh
# The idle lobby frame measured from outside: the program (QuenmarLinux as
# it starts, the Login page, nothing connected) and reference_quad side by
# side on one Xvfb display, both paced at 75 frames a second, each with the
# frame counter (libswap_count.so) put in. Over the same span of time: each
# one's CPU (user and system, all threads, from /proc) and frames presented,
# its CPU per frame, and the program's multiple of the reference's.
#
#   side-by-side.sh BINDIR [display] [seconds] [runs]
#
# BINDIR holds QuenmarLinux, reference_quad and libswap_count.so (a Release
# build with benchmarks: build/bench/bin). display: a free X display number
# (default 99); seconds: the span measured (default 20); runs: default 3.
# Each run starts both programs anew in a throw-away home folder.
set -u
bin=$(cd "${1:?usage: side-by-side.sh BINDIR [display] [seconds] [runs]}" && pwd)
display=${2:-99}
seconds=${3:-20}
runs=${4:-3}
for f in QuenmarLinux reference_quad libswap_count.so; do
    [ -e "$bin/$f" ] || { echo "missing $bin/$f" >&2; exit 2; }
done
for tool in Xvfb xdotool xdpyinfo; do
    command -v $tool >/dev/null || { echo "missing $tool" >&2; exit 2; }
done
tick=$(getconf CLK_TCK)

# The CPU seconds of a process, all its threads, user and system.
cpu() { awk -v t="$tick" '{ sub(/^.*\) /, ""); printf "%.3f", ($12 + $13) / t }' "/proc/$1/stat"; }
frames() { od -An -t u8 "$1" 2>/dev/null | tr -d ' '; }

run() {
    root=$(mktemp -d "${TMPDIR:-/tmp}/side-by-side.XXXXXX") || exit 2
    mkdir -p "$root/home/.config/velloc" "$root/data" "$root/config/Quenmar" "$root/cache" "$root/run" "$root/tmp"
    chmod 700 "$root/run"
    # No map mirror, no account: nothing is fetched or connected.
    echo '{"map_mirror_url": ""}' > "$root/home/.config/velloc/quenmar.json"
    printf '[Quenmar]\nwindow_width=1600\nwindow_height=900\nrate=75\n' > "$root/config/Quenmar/quenmar.ini"
    Xvfb ":$display" -screen 0 3200x900x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    i=0
    while ! DISPLAY=":$display" xdpyinfo >/dev/null 2>&1; do
        i=$((i + 1))
        [ $i -gt 100 ] && { echo "Xvfb :$display did not start" >&2; kill $xvfb; exit 2; }
        sleep 0.1
    done
    env HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" XDG_CACHE_HOME="$root/cache" \
        XDG_RUNTIME_DIR="$root/run" TMPDIR="$root/tmp" DISPLAY=":$display" SDL_AUDIODRIVER=dummy \
        QUENMAR_SYSTEM_ENGINE=off LD_PRELOAD="$bin/libswap_count.so" QUENMAR_SWAP_COUNT_FILE="$root/program.count" \
        "$bin/QuenmarLinux" >"$root/program.log" 2>&1 &
    program=$!
    env HOME="$root/home" TMPDIR="$root/tmp" XDG_RUNTIME_DIR="$root/run" DISPLAY=":$display" \
        LD_PRELOAD="$bin/libswap_count.so" QUENMAR_SWAP_COUNT_FILE="$root/reference.count" \
        "$bin/reference_quad" 0 75 >"$root/reference.log" 2>&1 &
    reference=$!
    # Both drawing, then side by side; then a few seconds to settle.
    i=0
    until grep -q 'Core.MainLoop()' "$root/data/Quenmar/logs/infolog.txt" 2>/dev/null && [ "$(frames "$root/reference.count")" ] &&
        [ "$(frames "$root/reference.count")" -gt 0 ] 2>/dev/null; do
        i=$((i + 1))
        [ $i -gt 1200 ] && { echo "the programs did not start (see $root)" >&2; kill $program $reference $xvfb; exit 2; }
        sleep 0.1
    done
    for w in $(DISPLAY=":$display" xdotool search --name '^reference_quad$'); do
        DISPLAY=":$display" xdotool windowmove "$w" 1600 0
    done
    for w in $(DISPLAY=":$display" xdotool search --name '^Quenmar'); do
        DISPLAY=":$display" xdotool windowmove "$w" 0 0
    done
    sleep 5
    p0=$(cpu $program) r0=$(cpu $reference) pf0=$(frames "$root/program.count") rf0=$(frames "$root/reference.count")
    sleep "$seconds"
    p1=$(cpu $program) r1=$(cpu $reference) pf1=$(frames "$root/program.count") rf1=$(frames "$root/reference.count")
    kill $program $reference
    wait $program $reference 2>/dev/null
    kill $xvfb
    wait $xvfb 2>/dev/null
    awk -v p0="$p0" -v p1="$p1" -v r0="$r0" -v r1="$r1" -v pf0="$pf0" -v pf1="$pf1" -v rf0="$rf0" -v rf1="$rf1" \
        -v s="$seconds" -v n="$1" 'BEGIN {
            pf = pf1 - pf0; rf = rf1 - rf0
            if (pf <= 0 || rf <= 0) { print "run " n ": no frames counted"; exit 1 }
            pm = (p1 - p0) * 1000 / pf; rm = (r1 - r0) * 1000 / rf
            printf "run %d: program %.2f ms CPU/frame (%.1f fps)  reference %.2f ms CPU/frame (%.1f fps)  x_ref %.2f\n",
                n, pm, pf / s, rm, rf / s, pm / rm }'
    [ "${KEEP:-0}" = 1 ] || rm -rf "$root"
}

n=1
while [ $n -le "$runs" ]; do
    run $n
    n=$((n + 1))
done
