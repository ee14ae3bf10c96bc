#!/bin/sh
# Makes a Spring data folder for the content-library tests:
#   games/testwars-1.0.sdz   a zip game "Test Wars" 1.0 with the sides Alpha,
#                            Beta and Gamma and side pictures for Alpha (a red
#                            disc) and Beta (a green disc) on white
#   games/Broken Wars.sdd    a game folder with the sides Red and Blue whose
#                            modinfo.lua does not parse (the library cannot
#                            mount it; the content scan still reads its sides)
#   engine/106.0/            the system engine and its libunitsync.so, linked
#                            in the way an engine build keeps them together
#                            (left out with --no-library)
# Usage: make-test-game.sh <data folder> [--no-library]
set -eu
data=$1
library=${2:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/test-game.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/game/gamedata" "$work/game/sidepics" "$data/games"
cat > "$work/game/modinfo.lua" <<'LUA'
return {
  name = "Test Wars",
  shortname = "TW",
  version = "1.0",
  game = "Test Wars",
  shortGame = "TW",
  description = "a game for the lobby's tests",
  modtype = 1,
  depend = {},
}
LUA
cat > "$work/game/gamedata/sidedata.lua" <<'LUA'
local sideData = {
  { name = "Alpha", startunit = "acom" },
  { name = "Beta", startunit = "bcom" },
  { name = "Gamma", startunit = "gcom" },
}
return sideData
LUA
convert -size 32x32 xc:white -fill '#ff0000' -draw 'circle 16,16 16,4' "PNG32:$work/game/sidepics/alpha.png"
convert -size 32x32 xc:white -fill '#00ff00' -draw 'circle 16,16 16,4' "PNG32:$work/game/sidepics/beta.png"
(cd "$work/game" && 7z a -tzip "$data/games/testwars-1.0.sdz" modinfo.lua gamedata sidepics >/dev/null)

broken="$data/games/Broken Wars.sdd"
mkdir -p "$broken/gamedata"
printf 'return {\n' > "$broken/modinfo.lua"
printf 'local sides = {\n  {\n    name = "Red",\n  },\n  {\n    name = "Blue",\n  },\n}\nreturn sides\n' \
  > "$broken/gamedata/sidedata.lua"

if [ "$library" != "--no-library" ]; then
  mkdir -p "$data/engine/106.0"
  ln -sf /usr/games/spring "$data/engine/106.0/spring"
  ln -sf /usr/lib/spring/libunitsync.so "$data/engine/106.0/libunitsync.so"
fi
