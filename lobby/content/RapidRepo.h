// Games from rapid repositories, and the side names of a game.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "lobby/content/LocalContent.h"

namespace springlobby {

// What one versions.gz may cost: the lines looked at and the games listed
// from it; the lines after either cap are not read.
inline constexpr std::size_t kMaxRapidIndexLines = 200000;
inline constexpr std::size_t kMaxRapidIndexGames = 20000;
// The rapid games one scan lists from all repositories together.
inline constexpr std::size_t kMaxRapidGames = 50000;

// One game for each line "tag,hash,dependency,name" of repoDir/versions.gz
// whose package file packagesDir/<hash>.sdp exists, in line order, within
// the caps above. A missing or unreadable list gives no games. When stop is
// given and set, the reading ends soon with what was found so far.
std::vector<LocalGame> ReadRapidIndex(const std::filesystem::path& repoDir,
                                      const std::filesystem::path& packagesDir,
                                      const std::atomic<bool>* stop = nullptr);

// Side names from the side definition files of a game folder; the fallback
// list for the game's name when there are none (or location is no folder).
std::vector<std::string> LoadGameSides(const std::filesystem::path& location, const std::string& gameName);

// Cleans one raw side value and appends it unless empty or already present
// (compared lower-cased).
void AddSideName(std::vector<std::string>& sides, const std::string& value);

// The fixed side list chosen by words in a game's name.
std::vector<std::string> DefaultSidesForGame(const std::string& gameName);

}  // namespace springlobby
