#!/bin/bash
# Runs every GoogleTest binary of a build tree whole: all its cases in one
# process, in one fresh sandbox (tests/support/sandbox.sh), the way ctest runs
# them case by case. GUI binaries run the way their ctest test runs them,
# under their own Xvfb (tests/support/guitest.sh). Prints PASS, SKIP (with
# the cases that skipped) or FAIL per binary, lists the binaries that failed
# and exits 1 when there is one.
#
#   scripts/run-whole.sh [-j N] [--no-gui] [--gui-only] [-R REGEX] [BUILD_DIR]
#
# BUILD_DIR defaults to build/test. Each binary's output goes to
# BUILD_DIR/run-whole/<binary>.log.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
jobs=3
gui=1
nongui=1
regex=""
build=""
while [ $# -gt 0 ]; do
    case "$1" in
    -j) shift; jobs=$1 ;;
    -j*) jobs=${1#-j} ;;
    --no-gui) gui=0 ;;
    --gui-only) nongui=0 ;;
    -R) shift; regex=$1 ;;
    -h|--help) sed -n 2,13p "$0"; exit 0 ;;
    *) build=$1 ;;
    esac
    shift
done
build=$(cd "${build:-$root/build/test}" 2>/dev/null && pwd) || { echo "run-whole.sh: no build tree" >&2; exit 2; }
logs="$build/run-whole"
mkdir -p "$logs"

# One line per binary: "gui|plain<TAB>name<TAB>command words separated by TABs".
list=$(cd "$build" && ctest --show-only=json-v1 2>/dev/null | python3 -c '
import json, os, sys
seen = set()
for test in json.load(sys.stdin).get("tests", []):
    cmd = test.get("command") or []
    if len(cmd) < 2:
        continue
    if cmd[0].endswith("/sandbox.sh") and any(a.startswith("--gtest_filter=") for a in cmd[2:]):
        kind, words, binary = "plain", [cmd[0], cmd[1]], cmd[1]
    elif cmd[0].endswith("/guitest.sh") and "--" in cmd:
        rest = cmd[cmd.index("--") + 1:]
        if len(rest) == 3 and rest[0].endswith("/guitest.sh") and rest[1] == "gl-exec":
            rest = rest[2:]
        if len(rest) != 1:
            continue
        binary = rest[0]
        try:
            with open(binary, "rb") as f:
                body = f.read()
        except OSError:
            continue
        # A GoogleTest binary (GoogleTest is linked statically).
        if not body.startswith(b"\x7fELF") or b"gtest_filter" not in body:
            continue
        kind, words = "gui", cmd
    else:
        continue
    key = tuple(words)
    if key in seen:
        continue
    seen.add(key)
    name = os.path.basename(binary) + ("_gl46" if "--gl46" in words else "") + \
        ("_core46" if "--core46" in words else "")
    print("\t".join([kind, name] + words))
')
if [ -z "$list" ]; then
    echo "run-whole.sh: ctest lists no GoogleTest binary in $build" >&2
    exit 2
fi

run_one() {  # kind name words...
    local kind=$1 name=$2
    shift 2
    local start end status
    start=$(date +%s)
    (cd "$build" && "$@") >"$logs/$name.log" 2>&1
    status=$?
    end=$(date +%s)
    # GoogleTest's line for each case that skipped: "[  SKIPPED ] Suite.Case (N ms)";
    # guitest.sh exits 77 when a case skipped and none failed.
    local skipped verdict
    skipped=$(sed -n 's/^\[  SKIPPED \] \([^ ]*\) ([0-9]* ms)$/\1/p' "$logs/$name.log" | tr '\n' ' ')
    if [ $status = 0 ] && [ -z "$skipped" ]; then
        verdict=PASS
    elif [ $status = 0 ] || [ $status = 77 ]; then
        verdict=SKIP
    else
        verdict="FAIL($status)"
    fi
    printf '%s %s %ds%s\n' "$verdict" "$name" $((end - start)) "${skipped:+ skipped: ${skipped% }}" \
        >"$logs/$name.result"
}

rm -f "$logs"/*.result
running=0
while IFS=$'\t' read -r -a words; do
    kind=${words[0]}
    name=${words[1]}
    [ "$kind" = gui ] && [ $gui = 0 ] && continue
    [ "$kind" = plain ] && [ $nongui = 0 ] && continue
    [ -n "$regex" ] && ! [[ $name =~ $regex ]] && continue
    if [ $running -ge "$jobs" ]; then
        wait -n
        running=$((running - 1))
    fi
    run_one "${words[@]}" &
    running=$((running + 1))
done <<<"$list"
wait

failed=0
for result in "$logs"/*.result; do
    [ -e "$result" ] || continue
    cat "$result"
    case $(cat "$result") in FAIL*) failed=$((failed + 1)) ;; esac
done
if [ $failed -gt 0 ]; then
    echo "run-whole.sh: $failed binaries failed run whole (logs in $logs):"
    grep -l '^FAIL' "$logs"/*.result | sed 's|.*/||; s|\.result$||; s|^|  |'
    exit 1
fi
if grep -q '^SKIP' "$logs"/*.result 2>/dev/null; then
    echo "run-whole.sh: no binary failed run whole; the SKIP lines name the cases that skipped"
else
    echo "run-whole.sh: every binary passed run whole"
fi
