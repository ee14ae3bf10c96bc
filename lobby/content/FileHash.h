// The content hash stored with each archive file.
#pragma once

#include <filesystem>
#include <string>

namespace springlobby {

// 64-bit FNV-1a over every byte of the file, as 16 lower-case hex digits;
// empty when the file cannot be opened.
std::string HashFile(const std::filesystem::path& path);

}  // namespace springlobby
