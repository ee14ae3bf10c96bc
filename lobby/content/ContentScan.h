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

// The whole scan (LocalContentScanner::Scan): the data folders walked, the
// installed engine's version asked for beside the walk, the walked map
// archives tested (ArchiveTestsInScan at a time), what is found published to
// progress (when given) as it is found.
LocalContentDatabase RunContentScan(const Settings& settings, const std::atomic<bool>* stop, ScanProgress* progress);

// How many map archives a scan tests side by side.
int ArchiveTestsInScan();

// Forgets the archive tests this process made or read, as a new process
// starts without them (tests and benchmarks of the content cache).
void ForgetArchiveTestsOfThisProcess();

}  // namespace springlobby
