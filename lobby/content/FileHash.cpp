/*
 * Reads a file block by block and folds each byte into a 64-bit value returned as text, giving up
 * early when asked to stop.
 */
#include "lobby/content/FileHash.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "app/util/SafeFile.h"
#include "lobby/content/ContentFiles.h"

namespace springlobby {

// The flag is cleared first, so a caller can tell an empty result caused by a stop from one caused
// by a file that did not open.
std::string HashFile(const std::filesystem::path& path, const std::atomic<bool>* stop, bool* stopped) {
    if (stopped) *stopped = false;
    const int fd = OpenRegularFile(path.string());
    // After a successful fdopen the stream owns the descriptor and fclose closes both. If fdopen
    // fails, the descriptor is still ours and is closed below.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(fd >= 0 ? fdopen(fd, "rb") : nullptr, &std::fclose);
    if (!file) {
        if (fd >= 0) close(fd);
        return std::string();
    }
    std::uint64_t h = 0x14650fb0739d0383ULL;
    constexpr std::uint64_t kPrime = 0x100000001b3ULL;
    unsigned char block[8192];
    for (;;) {
        // A file of many gigabytes takes seconds to read: a quitting program
        // does not wait for it.
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
            if (stopped) *stopped = true;
            return std::string();
        }
        const std::size_t got = std::fread(block, 1, sizeof block, file.get());
        if (got == 0) break;
        // The value carries over from block to block, so the block size does not affect the
        // result.
        for (std::size_t i = 0; i < got; ++i) h = (h ^ block[i]) * kPrime;
    }
    // Sixteen digits and the closing zero byte. Leading zeros are kept, so the text has one fixed
    // length, even for an empty file.
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, h);
    return std::string(text);
}

}  // namespace springlobby
