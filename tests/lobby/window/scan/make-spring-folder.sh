#!/bin/sh
# Makes a Spring data folder of real content for the lobby window's tests:
#   make-spring-folder.sh DATA WORK
# DATA gets the Debian engine linked in as engine/106.0/spring, one map
# compiled by the engine's mapcompile packed twice ("Tiny Test 1.0.sd7" with
# 7-Zip, "Tiny Zip.sdz" as zip) and a game archive "Mini Game 1.sdz"; WORK
# keeps the compiled map ("pack", to be packed again under other names).
set -eu
D=$1 W=$2
mkdir -p "$W" "$D/engine/106.0" "$D/maps" "$D/games"
cd "$W"
convert -size 1024x1024 plasma:green-yellow -seed 1 -depth 8 -type TrueColor texture.png
convert -size 129x129 radial-gradient:white-black -depth 16 -colorspace Gray heightmap.png
HOME="$W" /usr/games/mapcompile -t texture.png -h heightmap.png -maxh 300 -minh 0 -ct 1 -o tiny >mapcompile.log 2>&1
mkdir -p pack/maps
cp tiny.smf tiny.smt pack/maps/
printf 'return { name = "Tiny Test", version = "1.0" }\n' > pack/mapinfo.lua
(cd pack && 7z a -t7z "$D/maps/Tiny Test 1.0.sd7" mapinfo.lua maps >/dev/null \
         && 7z a -tzip "$D/maps/Tiny Zip.sdz" mapinfo.lua maps >/dev/null)
ln -s /usr/games/spring "$D/engine/106.0/spring"
mkdir -p game/gamedata
printf 'return { name = "Mini Game", version = "1" }\n' > game/modinfo.lua
printf 'return {\n  { name = "Robots" },\n  { name = "Beasts" },\n}\n' > game/gamedata/sidedata.lua
(cd game && 7z a -tzip "$D/games/Mini Game 1.sdz" modinfo.lua gamedata >/dev/null)
