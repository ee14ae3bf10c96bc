#!/bin/sh
# Draws the lobby's rank pictures (24x24 RGBA PNG, transparent background)
# with ImageMagick into assets/quenmar/ranks/24, or into the folder given:
#   rank0..rank2   one to three bronze chevrons
#   rank3..rank5   one to three silver bars
#   rank6          a gold star
#   rank7          an orange star in a gold ring
#   rank_unknown   a grey disc with a question mark
# The files hold no dates: the same ImageMagick draws the same bytes.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../assets/quenmar/ranks/24}
mkdir -p "$out"

# draw FILE CONVERT-ARGUMENTS...: a transparent 24x24 picture.
draw() {
    file=$1
    shift
    convert -size 24x24 xc:none "$@" -define png:exclude-chunks=date,time -strip "PNG32:$file"
}

# stack COUNT STEP HEIGHT: the top rows of COUNT shapes of HEIGHT rows, STEP
# rows apart, centred on row 12.
stack() {
    top=$((12 - (($1 - 1) * $2 + $3) / 2))
    i=0
    while [ "$i" -lt "$1" ]; do
        echo $((top + i * $2))
        i=$((i + 1))
    done
}

for n in 1 2 3; do
    shapes=""
    for y in $(stack "$n" 6 5); do shapes="$shapes polyline 4,$((y + 5)) 12,$y 20,$((y + 5))"; done
    draw "$out/rank$((n - 1)).png" -fill none -stroke '#2a1a08' -strokewidth 5 -draw "$shapes" \
        -stroke '#d08a3c' -strokewidth 3 -draw "$shapes"
    shapes=""
    for y in $(stack "$n" 6 3); do shapes="$shapes rectangle 4,$y 19,$((y + 3))"; done
    draw "$out/rank$((n + 2)).png" -fill '#c8d2dc' -stroke '#1a1f26' -strokewidth 1 -draw "$shapes"
done
draw "$out/rank6.png" -fill '#ffd23c' -stroke '#3a2a00' -strokewidth 1 \
    -draw 'polygon 12,1 14.7,8.3 22.5,8.6 16.3,13.4 18.5,21 12,16.6 5.5,21 7.7,13.4 1.5,8.6 9.3,8.3'
draw "$out/rank7.png" -fill none -stroke '#ffd23c' -strokewidth 2 -draw 'circle 12,12 12,1' \
    -fill '#ff8c1e' -stroke '#3a2a00' -strokewidth 1 \
    -draw 'polygon 12,4 13.9,9.2 19.4,9.4 15,12.8 16.6,18.2 12,15.1 7.4,18.2 9,12.8 4.6,9.4 10.1,9.2'
draw "$out/rank_unknown.png" -fill '#5a6470' -stroke '#1a1f26' -strokewidth 1 -draw 'circle 12,12 12,3' \
    -fill '#e6ebf0' -stroke none -draw 'rectangle 11,15 13,17' \
    -fill none -stroke '#e6ebf0' -strokewidth 2 -draw "path 'M 9,9 Q 9,6 12,6 Q 15,6 15,9 Q 15,11 12,12 L 12,13'"
