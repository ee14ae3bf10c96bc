#include "lobby/content/FileHash.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace springlobby {

std::string HashFile(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return std::string();
    std::uint64_t h = 0x14650fb0739d0383ULL;
    constexpr std::uint64_t kPrime = 0x100000001b3ULL;
    unsigned char block[8192];
    for (;;) {
        const std::size_t got = std::fread(block, 1, sizeof block, file.get());
        if (got == 0) break;
        for (std::size_t i = 0; i < got; ++i) h = (h ^ block[i]) * kPrime;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, h);
    return std::string(text);
}

}  // namespace springlobby
