// The content cache (ContentCacheFile): what the content scan learnt of
// local files that is slow to learn again, kept from one run to the next by
// each file's path, size and modification time: the version an engine
// binary gave (or that it gave none), and how a map archive's own test went.
// A cache that is missing, not a regular file, larger than it may be or not
// readable counts as empty and is replaced by the next write. Reads and
// writes of the file are serialised within the process (the scan's threads
// write it side by side).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace springlobby {

// A file as the cache knows it: its path, size and modification time
// (nanoseconds of the file clock).
struct FileStamp {
    std::string path;
    std::uintmax_t size = 0;
    std::int64_t modified = 0;
    bool operator==(const FileStamp&) const = default;
};
// False when the file cannot be looked at.
bool StampOf(const std::filesystem::path& file, FileStamp& stamp);

// The version kept for the binary as it is now: found false when none is
// kept; found true with an empty version when the binary gave none.
std::string CachedEngineVersion(const std::filesystem::path& cacheFile, const std::filesystem::path& executable,
                                bool& found);
// Keeps the version (empty: the binary gave none) of the binary as it is
// now, replacing what was kept for its path; at most a few dozen binaries
// (the oldest go); written whole, private (0600), in a folder made private
// (a link or another user's folder is refused). False when it could not be
// written.
bool KeepEngineVersion(const std::filesystem::path& cacheFile, const std::filesystem::path& executable,
                       const std::string& version);

// How the test of a map archive by a 7-Zip program went.
struct KeptArchiveTest {
    bool good = false;
    std::string tool;    // the program's file name, e.g. "7z"
    std::string reason;  // why it is broken, in the program's words; empty when good
};
// The tests kept for the archives as they are now, in the order of stamps;
// an archive without one has none (found[i] false).
std::vector<KeptArchiveTest> CachedArchiveTests(const std::filesystem::path& cacheFile,
                                                const std::vector<FileStamp>& stamps, std::vector<bool>& found);
// Keeps the tests (each replacing what was kept for its path), at most a
// few thousand archives (the oldest go), in one write.
bool KeepArchiveTests(const std::filesystem::path& cacheFile,
                      const std::vector<std::pair<FileStamp, KeptArchiveTest>>& tests);

}  // namespace springlobby
