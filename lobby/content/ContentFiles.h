// Reading files of the content folders, which anyone may have put there: only
// regular files are opened (OpenRegularFile: a pipe or a device named like a
// content file would stall the scan), and no read is unbounded.
#pragma once

#include <cstddef>

namespace springlobby {

// Caps on what the scan reads of one side definition file and what it
// inflates of one rapid version list.
inline constexpr std::size_t kMaxSideFileBytes = 16u << 20;
inline constexpr std::size_t kMaxVersionListBytes = 64u << 20;

}  // namespace springlobby
