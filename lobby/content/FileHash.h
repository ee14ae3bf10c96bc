// The content hash stored with each archive file.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>

namespace springlobby {

// 64-bit FNV-1a over every byte of the file, as 16 lower-case hex digits;
// empty when the file cannot be opened. When stop is given, it is looked at
// before every block read; once it is set the rest of the file is not read
// and the result is empty (with *stopped set, when given).
std::string HashFile(const std::filesystem::path& path, const std::atomic<bool>* stop = nullptr,
                     bool* stopped = nullptr);

}  // namespace springlobby
