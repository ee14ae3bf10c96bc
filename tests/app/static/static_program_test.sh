#!/bin/sh
# The statically linked deliverable: it carries SDL2, SDL2_ttf, SDL2_image,
# zlib and OpenSSL itself, and runs the same program: start-up under Xvfb,
# the first frame, SIGTERM, exit 0 and the ini file written.
#   static_program_test.sh QUENMAR_STATIC
out="$TMPDIR/stdout.txt"
. "$(dirname "$0")/../../support/guiscript.sh"
log="$XDG_DATA_HOME/Quenmar/logs/infolog.txt"
ini="$XDG_CONFIG_HOME/Quenmar/quenmar.ini"

if ldd "$bin" | grep -E 'libSDL2(_ttf|_image)?-2\.0\.so' >&2; then
    echo "FAIL: quenmar-static links SDL2 dynamically" >&2
    exit 1
fi
# The libraries the program itself asks for (ldd also lists those of the
# shared libraries it keeps, which may need zlib themselves).
needed=$(readelf -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || { echo "FAIL: readelf lists no needed library of $bin" >&2; exit 1; }
if echo "$needed" | grep -E '^(libz|libssl|libcrypto|libSDL2[_a-z]*-2\.0)\.so' >&2; then
    echo "FAIL: quenmar-static needs the shared libraries above" >&2
    exit 1
fi

start_program "$log" 'Core\.MainLoop\(\)' 60 "$bin" || exit 1
sleep 0.5
kill -TERM "$pid"
wait "$pid"
status=$?
if [ "$status" != 0 ]; then
    echo "FAIL: exit status $status" >&2
    cat "$out" >&2
    exit 1
fi
expected=$(printf '[Quenmar]\nwindow_width=1600\nwindow_height=900\nrate=120')
if [ "$(cat "$ini" 2>/dev/null)" != "$expected" ]; then
    echo "FAIL: quenmar.ini is not as expected:" >&2
    cat "$ini" >&2
    exit 1
fi
grep -q '] Core.~Core()' "$log" || { echo "FAIL: no Core.~Core() line" >&2; exit 1; }
echo "quenmar-static: 1 passed, 0 failed"
