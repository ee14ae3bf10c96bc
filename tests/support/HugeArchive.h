// A huge archive for tests of the content scan's stop: sparse, so that it
// takes no room, and whole at its ends, so that the scan takes it.
#pragma once

#include <cstdint>
#include <filesystem>

namespace testsupport {

// A 7z archive of the given size made from a small one the 7z tool packs:
// its start header points to its header at the file's end, with a sparse
// gap of zeros between its data and that header. True when it was made.
bool WriteHugeSevenZip(const std::filesystem::path& path, std::uint64_t size);

// A zip64 map archive as zip tools write one for files past 2 GiB: the map's
// own SMF file (stored) and an SMT file of the given size whose data is a
// sparse gap of zeros (its checksum right), the sizes and offsets that do
// not fit 32 bits in zip64 fields and records. True when it was made.
bool WriteHugeZip64Map(const std::filesystem::path& path, const std::filesystem::path& smf, std::uint64_t smtSize);

}  // namespace testsupport
