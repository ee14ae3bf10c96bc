// The walk of one Spring data folder.
#pragma once

#include <filesystem>

#include "lobby/content/LocalContent.h"

namespace springlobby {

// Appends every engine, map archive, game archive and rapid package found
// under root to db, and a warning for each map archive that is not valid.
void ScanContentRoot(const std::filesystem::path& root, LocalContentDatabase& db);

}  // namespace springlobby
