// The walk of one Spring data folder.
#pragma once

#include <atomic>
#include <filesystem>

#include "lobby/content/LocalContent.h"

namespace springlobby {

// Appends every engine, map archive, game archive and rapid package found
// under root to db, and a warning for each map archive that is not valid.
// The hashes of archive files are left empty: the whole scan fills them.
// When stop is given and set, the walk ends soon with what was found so far.
void ScanContentRoot(const std::filesystem::path& root, LocalContentDatabase& db,
                     const std::atomic<bool>* stop = nullptr);

// The whole scan (LocalContentScanner::Scan): the data folders walked, the
// installed engine's version asked for beside the walk, the walked archive
// files hashed and the map archives tested (ArchiveTestsInScan at a time,
// more beside slow ones) unless the content cache knows them as they are,
// what is found published to progress (when given) as it is found: each
// archive as soon as its own hash and test are known.
LocalContentDatabase RunContentScan(const Settings& settings, const std::atomic<bool>* stop, ScanProgress* progress);

// How many archive files a scan hashes or tests side by side at first.
int ArchiveTestsInScan();

// How long one map archive's test may take in a scan: kMaxArchiveToolSeconds
// unless set otherwise (tests of archives that never finish set less).
int ArchiveTestSecondsInScan();
void SetArchiveTestSecondsInScan(int seconds);

// Forgets the archive hashes and tests this process made or read, as a new
// process starts without them (tests and benchmarks of the content cache).
void ForgetArchiveTestsOfThisProcess();

}  // namespace springlobby
