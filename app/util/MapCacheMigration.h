// Moves the Spring map extraction cache of earlier layouts (the cache folder
// / "spring-map-archives") into the Spring map archives folder.
#pragma once

#include <filesystem>

// Merges everything of the old folder into the runtime configuration's
// Spring map archives folder and removes the old folder once it is empty.
// Reports only failed copies, on standard error.
void MigrateSpringMapCache(const std::filesystem::path& oldDir);
// The same with an explicit destination folder.
void MigrateSpringMapCacheInto(const std::filesystem::path& oldDir, const std::filesystem::path& newDir);
// Moves one entry, recursively: rename, else copy and remove; folders on both
// sides merge entry by entry; an existing target file wins.
void MigrateSpringMapCacheEntry(const std::filesystem::path& source, const std::filesystem::path& target);
