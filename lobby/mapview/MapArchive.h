// Map archive extraction: an archive (".sdz" zip or ".sd7" 7-Zip) is
// unpacked once into a cache folder of its own, and later calls for the same
// unchanged archive reuse that folder.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

// Caps on what one map archive may unpack, by the built-in zip reader and
// by a 7-Zip program alike.
inline constexpr std::uint64_t kMaxMapArchiveBytes = 4ull << 30;       // the zip format's own limit
inline constexpr std::uint64_t kMaxZipEntryBytes = 1ull << 30;         // one entry, declared or stored
inline constexpr std::uint64_t kMaxZipPayloadBytes = 2ull << 30;       // all entries of one archive
inline constexpr std::uint64_t kMaxZipCentralDirectoryBytes = 16ull << 20;
inline constexpr int kMaxArchiveToolSeconds = 300;                     // one run of a 7-Zip program
inline constexpr std::uint64_t kMaxMapCacheBytes = 2ull << 30;         // all cache folders together
inline constexpr std::size_t kMaxSevenZipMapEntries = 256;             // map files taken from one 7z listing

struct MapArchiveLimits {
    std::uint64_t entryBytes = kMaxZipEntryBytes;
    std::uint64_t totalBytes = kMaxZipPayloadBytes;
    int toolSeconds = kMaxArchiveToolSeconds;
    std::uint64_t cacheBytes = kMaxMapCacheBytes;
    // When given and set, a running 7-Zip program is killed and the
    // extraction fails with kArchiveStopped.
    const std::atomic<bool>* stop = nullptr;
};

inline constexpr const char* kArchiveStopped = "Map archive extraction stopped";

// Unpacks the archive (built-in zip reader, else a 7-Zip program) into its
// cache folder and gives the path of the map's own SMF file inside
// (MapSmfInFolder). Only the files the preview reads are unpacked: the SMF
// and SMT files, "mapinfo.lua" and ".smd" files (a 7-Zip program is given
// their names from its listing); entry names with backslashes are paths. A
// new extraction of an archive replaces the folder of its earlier contents.
// Room is made before anything is unpacked, from the sizes the zip's
// central directory or the 7-Zip listing declares: the folders used longest
// ago go until the cache with this extraction stays within
// limits.cacheBytes (a folder used again counts as new); an archive whose
// map files alone pass that cap is refused. An archive that would unpack
// past the limits, or a 7-Zip run past its time, is refused and nothing of
// it stays. A cache folder that holds no water file beside its SMF file gets
// the ones the zip archive holds. False leaves the reason in error. Never
// throws.
bool ExtractMapArchive(const std::filesystem::path& archive, std::string& smfPath, std::string& error,
                       const MapArchiveLimits& limits = {});

// Writes the ".smf" and ".smt" entries of a zip archive below outDir, with
// the files that tell about the map's water ("mapinfo.lua" and ".smd"; one
// larger than the map loader reads is left out). True when at least one
// ".smf" or ".smt" entry was written; else error holds the reason. Entries
// that would pass the limits are refused before anything is written.
bool ExtractZipMapPayload(const std::filesystem::path& archive, const std::filesystem::path& outDir,
                          std::string& error, const MapArchiveLimits& limits = {});

// Opens a map archive with the same reader the preview uses (the built-in
// zip reader, else a 7-Zip program's listing) without unpacking anything.
// True when it opens and lists a ".smf" file; else error says why. With no
// 7-Zip program for a 7z archive nothing can be read and true is given.
bool MapArchiveOpens(const std::filesystem::path& archive, std::string& error,
                     const MapArchiveLimits& limits = {});

// How a map archive's own test went: a 7-Zip program's "t" (every file
// unpacked in memory and checked against its stored checksum), or the same
// by the built-in zip reader for a zip when no 7-Zip program that reads zip
// is there.
struct ArchiveTestResult {
    // Good: every file checked. Broken: a check failed (reason: the checker's
    // own words). TooLarge: a file declares more than one file may unpack to
    // (limits.entryBytes): not tested (reason: which file, how large).
    // TimedOut: the test did not end within limits.toolSeconds. Uncheckable:
    // nothing here reads the archive (no 7-Zip program for a 7z archive, or
    // zip files that only 7z or 7za unpack). Untested: stopped, or the
    // program failed on its own: nothing is known of the archive.
    enum class Outcome { Good, Broken, TooLarge, TimedOut, Uncheckable, Untested } outcome = Outcome::Untested;
    std::string tool;    // what checked it (a program's file name, or "built-in zip reader"); empty when nothing did
    std::string reason;  // why it is not Good
};
// Tests a ".sdz" (zip) or ".sd7" (7z) archive: first what it declares (a
// zip's central directory, read here; a 7z's listing by the program), then
// the test itself: a zip by 7z or 7za, else by the built-in zip reader; a
// 7z by the first of 7zr, 7z and 7za found (FindArchiveTool). Within
// limits.toolSeconds, stopped by limits.stop. Never throws.
ArchiveTestResult TestMapArchive(const std::filesystem::path& archive, const MapArchiveLimits& limits = {});

// Removes the cache folder of the archive as it is now (a failed
// extraction, or one whose map files do not load), so that the next preview
// unpacks it afresh.
void ForgetExtractedMapArchive(const std::filesystem::path& archive);

// Whether a zip or 7-Zip archive holds together at its end, reading only
// its first 32 bytes and its last bytes: a zip's end record is there and the
// central directory it points to lies within the file; a 7z's start header
// is whole and the header it points to lies within the file. Empty when it
// does; else why not, as a player reads it (for example "cut short (its
// 7-Zip header lies past the end of the file)").
std::string ArchiveEndProblem(const std::filesystem::path& archive);

// The first usable 7-Zip program of the given names, in order: the user data
// folder's "tools", the current folder and its "tools" (name by name), then
// the folders every tool is looked for in (FindTool: PATH and the engine
// package's folders, folder by folder). Empty when none. Without names:
// "7zr", "7z", "7za".
std::filesystem::path FindArchiveTool();
std::filesystem::path FindArchiveTool(std::span<const char* const> names);

// A 7-Zip program's command line (without the program) for a command and
// its switches, on an archive named literally: "-spd" (without it "*" and
// "?" in the name are wildcards, and "*.sd7" names every archive of its
// folder), "--", and the path, "./"-led when relative (a name that begins
// with "-" or "@" reads as neither a switch nor a list file). The names of
// entries to take may follow; they are taken literally too.
std::vector<std::string> SevenZipCommand(std::vector<std::string> command, const std::filesystem::path& archive);

// The first regular file (not a link) named "*.smf" (any case) at any depth
// below folder, without entering linked folders. Empty when none, or on any
// error while walking.
std::filesystem::path FindSmfInDirectory(const std::filesystem::path& folder);

// The map's own SMF file in an unpacked map (a cache folder or a ".sdd"
// folder): the one its "mapinfo.lua" names (mapfile), else
// "maps/<mapName>.smf", else the first SMF file directly in "maps" by name,
// else the first anywhere by name; names compared without regard to case,
// links not followed. Empty when the folder holds none.
std::filesystem::path MapSmfInFolder(const std::filesystem::path& folder, const std::string& mapName);

// Little-endian reads that give 0 when the bytes do not all lie in the range.
std::uint32_t ReadLeU32(std::span<const std::uint8_t> bytes, std::size_t offset);
std::uint16_t ReadLeU16(std::span<const std::uint8_t> bytes, std::size_t offset);

// The cache folder that an archive path, size and last-write time map to:
// "<hash of the path>-<hash of path, size and time>", so that the folders of
// one archive share their first part.
std::filesystem::path MapArchiveCacheFolder(const std::filesystem::path& archive, std::uintmax_t size,
                                            std::filesystem::file_time_type writeTime);
