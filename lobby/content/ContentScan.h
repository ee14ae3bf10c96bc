// The walk of one Spring data folder.
#pragma once

#include <atomic>
#include <filesystem>

#include "lobby/content/LocalContent.h"

namespace springlobby {

// Appends every engine, map archive, game archive and rapid package found
// under root to db, and a warning for each map archive that is not valid.
// When stop is given and set, the walk ends soon with what was found so far.
void ScanContentRoot(const std::filesystem::path& root, LocalContentDatabase& db,
                     const std::atomic<bool>* stop = nullptr);

}  // namespace springlobby
