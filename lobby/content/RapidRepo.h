// Games from rapid repositories, and the side names of a game.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "lobby/content/LocalContent.h"

namespace springlobby {

// One game for each line "tag,hash,dependency,name" of repoDir/versions.gz
// whose package file packagesDir/<hash>.sdp exists, in line order. A missing
// or unreadable list gives no games.
std::vector<LocalGame> ReadRapidIndex(const std::filesystem::path& repoDir,
                                      const std::filesystem::path& packagesDir);

// Side names from the side definition files of a game folder; the fallback
// list for the game's name when there are none (or location is no folder).
std::vector<std::string> LoadGameSides(const std::filesystem::path& location, const std::string& gameName);

// Cleans one raw side value and appends it unless empty or already present
// (compared lower-cased).
void AddSideName(std::vector<std::string>& sides, const std::string& value);

// The fixed side list chosen by words in a game's name.
std::vector<std::string> DefaultSidesForGame(const std::string& gameName);

}  // namespace springlobby
