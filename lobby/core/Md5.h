// MD5 message digest (RFC 1321).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace springlobby {

using Md5Bytes = std::array<std::uint8_t, 16>;

// The 16-byte MD5 digest of size bytes at data.
Md5Bytes Md5Digest(const void* data, std::size_t size);
inline Md5Bytes Md5Digest(std::string_view bytes) { return Md5Digest(bytes.data(), bytes.size()); }

}  // namespace springlobby
