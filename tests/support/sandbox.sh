#!/bin/sh
# Runs a command in a fresh, throw-away user environment: HOME, the XDG
# folders and TMPDIR point into a new temporary folder, so no test ever
# touches the home folder of whoever runs it. Sanitizer options are set here
# for every test. QUENMAR_KEEP_SANDBOX=1 keeps the folder for inspection.
set -u
here=$(cd "$(dirname "$0")" && pwd)
base=${QUENMAR_SANDBOX_BASE:-${TMPDIR:-/tmp}}
root=$(mktemp -d "$base/quenmar-test.XXXXXX") || exit 125
mkdir -p "$root/home" "$root/data" "$root/config" "$root/cache" "$root/run" "$root/tmp"
chmod 700 "$root/run"
export HOME="$root/home"
export XDG_DATA_HOME="$root/data"
export XDG_CONFIG_HOME="$root/config"
export XDG_CACHE_HOME="$root/cache"
export XDG_RUNTIME_DIR="$root/run"
export TMPDIR="$root/tmp"
export QUENMAR_SANDBOX_ROOT="$root"
# Tests see only the content they make; the ones about the installed engine
# package turn this back on.
export QUENMAR_SYSTEM_ENGINE="${QUENMAR_SYSTEM_ENGINE:-off}"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
# intercept_tls_get_addr=0: this compiler's sanitizer runtime takes some of the
# dynamic TLS blocks that threads get in a loaded library (Mesa's, with its
# drawing threads) for blocks of an old glibc layout and reads a bogus range
# from the words before them; the leak check at exit then dies scanning it
# ("Tracer caught signal 11"). Without the interception those blocks are
# ordinary heap blocks, reachable through each thread's TLS, which is scanned.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$here/tsan.supp}"
"$@"
status=$?
if [ "${QUENMAR_KEEP_SANDBOX:-0}" = 1 ]; then
    echo "sandbox kept: $root" >&2
else
    chmod -R u+rwX "$root" 2>/dev/null
    rm -rf "$root"
fi
exit $status
