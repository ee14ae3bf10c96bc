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
// cache folder and gives the path of the SMF file inside. Only the files the
// preview reads are unpacked: the SMF and SMT files, "mapinfo.lua" and
// ".smd" files (a 7-Zip program is given their names from its listing). A
// new extraction of an archive replaces the folder of its earlier contents;
// a folder that is used again counts as new, and when all cache folders
// together pass limits.cacheBytes the ones used longest ago are removed. An archive that
// would unpack past the limits, or a 7-Zip run past its time, is refused and
// nothing of it stays. A cache folder that holds no water file beside its
// SMF file gets the ones the zip archive holds. False leaves the reason in
// error. Never throws.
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

// The first usable 7-Zip program of the given names, in order: the user data
// folder's "tools", the current folder and its "tools" (name by name), then
// the folders every tool is looked for in (FindTool: PATH and the engine
// package's folders, folder by folder). Empty when none. Without names:
// "7zr", "7z", "7za".
std::filesystem::path FindArchiveTool();
std::filesystem::path FindArchiveTool(std::span<const char* const> names);

// The first regular file (not a link) named "*.smf" (any case) at any depth
// below folder, without entering linked folders. Empty when none, or on any
// error while walking.
std::filesystem::path FindSmfInDirectory(const std::filesystem::path& folder);

// Little-endian reads that give 0 when the bytes do not all lie in the range.
std::uint32_t ReadLeU32(std::span<const std::uint8_t> bytes, std::size_t offset);
std::uint16_t ReadLeU16(std::span<const std::uint8_t> bytes, std::size_t offset);

// The cache folder that an archive path, size and last-write time map to:
// "<hash of the path>-<hash of path, size and time>", so that the folders of
// one archive share their first part.
std::filesystem::path MapArchiveCacheFolder(const std::filesystem::path& archive, std::uintmax_t size,
                                            std::filesystem::file_time_type writeTime);
