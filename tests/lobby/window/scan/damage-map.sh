#!/bin/sh
# Makes a damaged copy of a map archive, whole at both of its ends (the scan's
# end checks pass it) but with bytes overwritten inside one of its files:
#   damage-map.sh ARCHIVE COPY FILE
# FILE is "smf" or "smt": in a zip, 8 bytes in the middle of that entry's
# stored data; in a 7z (one solid stream: the map's .smf before its .smt), 8
# bytes a little way into the stream for "smf" and three quarters into it
# for "smt".
set -eu
A=$1 C=$2 F=$3
cp "$A" "$C"
python3 - "$C" "$F" <<'PY'
import struct, sys, zipfile
path, which = sys.argv[1], sys.argv[2]
with open(path, 'rb') as f:
    head = f.read(6)
if head.startswith(b'PK'):
    with zipfile.ZipFile(path) as z:
        info = next(i for i in z.infolist() if i.filename.lower().endswith('.' + which))
    with open(path, 'rb') as f:
        f.seek(info.header_offset)
        local = f.read(30)
    name_len, extra_len = struct.unpack('<HH', local[26:30])
    at = info.header_offset + 30 + name_len + extra_len + info.compress_size // 2
else:
    with open(path, 'rb') as f:
        f.seek(12)
        next_offset = struct.unpack('<Q', f.read(8))[0]
    at = 32 + (next_offset * 3 // 4 if which == 'smt' else min(4000, next_offset // 8))
with open(path, 'r+b') as f:
    f.seek(at)
    f.write(b'QUENMAR!')
PY
