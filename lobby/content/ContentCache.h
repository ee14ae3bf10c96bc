// The content cache (ContentCacheFile): what the content scan learnt of
// local files that is slow to learn again, kept from one run to the next by
// each file's path, size and modification time: the version an engine
// binary gave (or that it gave none), and of each map or game archive its
// content hash and how its own test went.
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

// How the test of a map archive went: every file checked (Good), a check
// failed (Damaged: reason in the checker's words), a file declares more
// than extraction accepts (TooLarge: reason says which), or the test did
// not end within its time (TimedOut after seconds).
struct KeptArchiveTest {
    enum class Answer { Good, Damaged, TooLarge, TimedOut } answer = Answer::Good;
    std::string tool;    // what checked it, e.g. "7z"
    std::string reason;  // why it is not good; empty when good
    int seconds = 0;     // TimedOut: the time it had
};
// What the cache keeps of an archive file as it is now: its content hash
// (empty when none is kept) and its test's answer (when tested).
struct KeptArchive {
    std::string hash;
    bool tested = false;
    KeptArchiveTest test;
};
// What is kept of the archives as they are now, in the order of stamps;
// an archive without a record has an empty one.
std::vector<KeptArchive> CachedArchives(const std::filesystem::path& cacheFile, const std::vector<FileStamp>& stamps);
// Keeps the records (each replacing what was kept for its path), at most a
// few thousand archives (the oldest go), in one write.
bool KeepArchives(const std::filesystem::path& cacheFile,
                  const std::vector<std::pair<FileStamp, KeptArchive>>& archives);

}  // namespace springlobby
