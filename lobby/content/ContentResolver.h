// Decides whether a battle's engine, map and game are on this machine.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "lobby/content/LocalContent.h"
#include "lobby/core/ServerLine.h"

namespace springlobby {

// "unknown", "ready", "missing engine", "missing map", "missing game/mod",
// "partial" (two missing, one present), "missing all"; "unknown" for any
// other value.
const char* BattleSyncStateName(unsigned int state);

// Whether a local engine is the engine of that version: its version text
// equals the version without regard to case, or its version text or the full
// text of its executable's path equals it in normalised form. The platform
// is not looked at; an empty version matches nothing.
bool EngineMatchesVersion(const LocalEngine& engine, const std::string& version);

// Holds nothing; every operation is const.
class ContentResolver {
public:
    // Sets syncState, engineLocal, mapLocal, gameLocal and missing of the
    // battle from the database; every other field comes back unchanged.
    BattleInfo ResolveBattleContent(BattleInfo battle, const LocalContentDatabase& db) const;

    // Resolves every battle of the list exactly as ResolveBattleContent does,
    // walking the database once for all of them.
    void ResolveBattles(std::vector<BattleInfo>& battles, const LocalContentDatabase& db) const;

    // Advice lines for the log: one pr-downloader command per missing item
    // with a name, else "All required content appears local.".
    std::vector<std::string> MissingContentHints(const BattleInfo& battle) const;
};

}  // namespace springlobby

// Whether a local game is the game of the given name: the normalised names
// contain one another (either way); an empty normalised name never matches.
bool GameMatchesName(const springlobby::LocalGame& game, const char* name, std::size_t length);
