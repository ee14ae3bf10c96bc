// Reading files of the content folders, which anyone may have put there: only
// regular files are opened (a pipe or a device named like a content file
// would stall the scan), and no read is unbounded.
#pragma once

#include <cstddef>
#include <filesystem>

namespace springlobby {

// Caps on what the scan reads of one side definition file and what it
// inflates of one rapid version list.
inline constexpr std::size_t kMaxSideFileBytes = 16u << 20;
inline constexpr std::size_t kMaxVersionListBytes = 64u << 20;

// Opens path for reading when it is a regular file (links followed), without
// ever waiting on a pipe or device. Returns a descriptor or -1. (Whole
// small files are read with ReadRegularFile.)
int OpenRegularFileForReading(const std::filesystem::path& path);

}  // namespace springlobby
