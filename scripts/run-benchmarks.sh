#!/bin/sh
# Runs every benchmark executable in a folder inside the test sandbox.
set -u
dir=${1:-build/bench/bin}
here=$(cd "$(dirname "$0")" && pwd)
status=0
found=0
for b in "$dir"/bench_*; do
    [ -x "$b" ] || continue
    found=1
    echo "== $(basename "$b")"
    "$here/../tests/support/sandbox.sh" "$b" --benchmark_counters_tabular=true || status=1
done
[ $found = 1 ] || echo "no benchmarks built in $dir"
exit $status
