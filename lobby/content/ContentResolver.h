// Decides whether a battle's engine, map and game are on this machine.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "lobby/content/LocalContent.h"
#include "lobby/core/ServerLine.h"

namespace springlobby {

// "unknown", "ready", "missing engine", "missing map", "missing game/mod",
// "partial"; "unknown" for any other value.
const char* BattleSyncStateName(unsigned int state);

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
