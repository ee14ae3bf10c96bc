/*
 * Turns a file or a block of memory into tightly packed RGBA rows along one path: set up the
 * codecs, peek at the header to refuse an oversized picture, let SDL_image decode, then convert
 * through Finish. A header whose size can't be read passes the peek, so SurfaceToRgba checks the
 * cap again on the decoded surface. Failures are reported as text through an optional pointer.
 */
#include "app/Image.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <cstring>
#include <mutex>

namespace {

// The codecs are set up once per process and the outcome is kept, a failure included; threads that
// arrive during the first call wait for it.
std::once_flag g_codecsOnce;
bool g_codecsReady = false;

void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

std::string TooLargeText(long long w, long long h) {
    return "image too large: " + std::to_string(w) + "x" + std::to_string(h) + " pixels (at most " +
           std::to_string(kMaxImageSide) + " a side)";
}

// Reads n bytes at offset; false when the stream is shorter.
bool ReadAt(SDL_RWops* rw, Sint64 base, Sint64 offset, void* out, size_t n) {
    if (SDL_RWseek(rw, base + offset, RW_SEEK_SET) < 0) return false;
    return SDL_RWread(rw, out, 1, n) == n;
}

// These readers build values by shifting, so neither the machine's byte order nor alignment
// matters: the bytes 01 02 give 258 in Be16 and 513 in Le16.
unsigned Be16(const unsigned char* p) { return (unsigned(p[0]) << 8) | p[1]; }
unsigned Le16(const unsigned char* p) { return unsigned(p[0]) | (unsigned(p[1]) << 8); }
std::uint32_t Be32(const unsigned char* p) { return (std::uint32_t(Be16(p)) << 16) | Be16(p + 2); }
std::uint32_t Le32(const unsigned char* p) { return std::uint32_t(Le16(p)) | (std::uint32_t(Le16(p + 2)) << 16); }
std::uint32_t Le24(const unsigned char* p) { return std::uint32_t(Le16(p)) | (std::uint32_t(p[2]) << 16); }

// Walks from marker to marker, skipping segments by their length, until a frame header gives the
// size. The walk starts at 2, behind the FF D8 that the caller has matched.
bool JpegSize(SDL_RWops* rw, Sint64 base, long long& w, long long& h) {
    Sint64 pos = 2;
    // The bound ends the walk in a stream that strings markers together without a frame header.
    for (int markers = 0; markers < 4096; ++markers) {
        unsigned char b[2];
        if (!ReadAt(rw, base, pos, b, 2) || b[0] != 0xFF) return false;
        unsigned marker = b[1];
        pos += 2;
        while (marker == 0xFF) {  // fill bytes
            if (!ReadAt(rw, base, pos, b, 1)) return false;
            marker = b[0];
            ++pos;
        }
        // These markers stand alone, with no length field to skip.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (marker == 0xD9 || marker == 0xDA) return false;  // no frame header before the data
        unsigned char seg[7];
        if (!ReadAt(rw, base, pos, seg, 2)) return false;
        unsigned length = Be16(seg);
        if (length < 2) return false;
        // C0 to CF start a frame, except C4, C8 and CC, which share the range but carry no picture
        // size.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (!ReadAt(rw, base, pos, seg, 7)) return false;
            // The length (2 bytes) and the sample precision (1 byte) come first, then height
            // before width.
            h = Be16(seg + 3);
            w = Be16(seg + 5);
            return true;
        }
        // The length counts its own two bytes but not the marker: a length of 16 read at position
        // 4 leads to the next marker at 20.
        pos += length;
    }
    return false;
}

// The picture's size from its header for PNG, JPEG, WebP, GIF and BMP;
// false for other formats or a header too short to tell. Leaves the stream
// where it was.
bool PeekImageSize(SDL_RWops* rw, long long& w, long long& h) {
    Sint64 base = SDL_RWtell(rw);
    if (base < 0) return false;
    unsigned char head[32] = {};
    size_t got = SDL_RWread(rw, head, 1, sizeof head);
    bool known = false;
    if (got >= 24 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(head + 12, "IHDR", 4) == 0) {
        // The signature (8 bytes), the chunk length (4) and the chunk name (4) put the width at
        // 16.
        w = Be32(head + 16);
        h = Be32(head + 20);
        known = true;
    } else if (got >= 30 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0) {
        // The RIFF header takes 12 bytes and the first chunk's name and size 8, so its data starts
        // at 20.
        const unsigned char* data = head + 20;
        if (std::memcmp(head + 12, "VP8 ", 4) == 0) {
            // The size is 14 bits wide; the two bits above it are a scaling hint and are masked
            // off.
            w = Le16(data + 6) & 0x3FFF;
            h = Le16(data + 8) & 0x3FFF;
            known = true;
        } else if (std::memcmp(head + 12, "VP8L", 4) == 0) {
            // Behind one signature byte lie two 14-bit fields, each holding the size less one, so
            // a stored 0 means 1 pixel.
            std::uint32_t bits = Le32(data + 1);
            w = (bits & 0x3FFF) + 1;
            h = ((bits >> 14) & 0x3FFF) + 1;
            known = true;
        } else if (std::memcmp(head + 12, "VP8X", 4) == 0) {
            // The extended header stores the canvas size less one in 24 bits, after 4 bytes of
            // flags.
            w = static_cast<long long>(Le24(data + 4)) + 1;
            h = static_cast<long long>(Le24(data + 7)) + 1;
            known = true;
        }
    } else if (got >= 10 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0)) {
        w = Le16(head + 6);
        h = Le16(head + 8);
        known = true;
    } else if (got >= 26 && head[0] == 'B' && head[1] == 'M') {
        // The oldest BMP header is 12 bytes long and has 16-bit sizes; the others read here have
        // signed 32-bit ones.
        if (Le32(head + 14) == 12) {
            w = Le16(head + 18);
            h = Le16(head + 20);
        } else {
            w = static_cast<std::int32_t>(Le32(head + 18));
            h = static_cast<std::int32_t>(Le32(head + 22));
            // A negative height marks a BMP stored top row first; the cap needs the magnitude.
            if (h < 0) h = -h;
            if (w < 0) w = -w;
        }
        known = true;
    } else if (got >= 4 && head[0] == 0xFF && head[1] == 0xD8) {
        known = JpegSize(rw, base, w, h);
    }
    // The decoder may get this same stream next and must find the picture's start.
    SDL_RWseek(rw, base, RW_SEEK_SET);
    return known;
}

// False (with the text) when the header announces a picture above the cap.
bool HeaderSizeAllowed(SDL_RWops* rw, std::string* error) {
    long long w = 0, h = 0;
    if (PeekImageSize(rw, w, h) && (w > kMaxImageSide || h > kMaxImageSide)) {
        SetError(error, TooLargeText(w, h));
        return false;
    }
    return true;
}

// Takes over the surface and frees it whether or not the conversion works. The outputs are emptied
// first, so an early refusal leaves no old picture in them.
bool Finish(SDL_Surface* surface, std::vector<std::uint8_t>& pixels, int& width, int& height, std::string* error) {
    pixels.clear();
    width = 0;
    height = 0;
    bool ok = SurfaceToRgba(surface, pixels, width, height, error);
    SDL_FreeSurface(surface);
    return ok;
}

}  // namespace

bool EnsureImageCodecs(std::string* error) {
    std::call_once(g_codecsOnce, [] {
        int wanted = IMG_INIT_JPG | IMG_INIT_PNG | IMG_INIT_WEBP;
        g_codecsReady = (IMG_Init(wanted) & wanted) != 0;
    });
    if (!g_codecsReady) SetError(error, SDL_GetError());
    return g_codecsReady;
}

bool LoadImageFile(const std::string& path, std::vector<std::uint8_t>& pixels, int& width, int& height,
                   std::string* error) {
    if (!EnsureImageCodecs(error)) return false;
    // A file that can't be opened is not reported here; IMG_Load fails on it below and supplies
    // the text.
    if (SDL_RWops* probe = SDL_RWFromFile(path.c_str(), "rb")) {
        bool allowed = HeaderSizeAllowed(probe, error);
        SDL_RWclose(probe);
        if (!allowed) return false;
    }
    SDL_Surface* surface = IMG_Load(path.c_str());
    if (!surface) {
        SetError(error, SDL_GetError());
        return false;
    }
    return Finish(surface, pixels, width, height, error);
}

bool LoadImageFromMemory(const void* data, std::size_t size, std::vector<std::uint8_t>& pixels, int& width,
                         int& height, std::string* error) {
    if (!data || size == 0) {
        SetError(error, "invalid image bytes");
        return false;
    }
    // SDL takes the size as an int, so a larger one would not survive the cast below.
    if (size > 2147483647u) {
        SetError(error, "image byte buffer too large");
        return false;
    }
    if (!EnsureImageCodecs(error)) return false;
    SDL_RWops* rw = SDL_RWFromConstMem(data, static_cast<int>(size));
    if (!rw) {
        SetError(error, SDL_GetError());
        return false;
    }
    if (!HeaderSizeAllowed(rw, error)) {
        SDL_RWclose(rw);
        return false;
    }
    // The 1 hands the stream to SDL_image, which closes it on failure too; closing it again here
    // would be a double free.
    SDL_Surface* surface = IMG_Load_RW(rw, 1);
    if (!surface) {
        SetError(error, SDL_GetError());
        return false;
    }
    return Finish(surface, pixels, width, height, error);
}

bool SurfaceToRgba(SDL_Surface* surface, std::vector<std::uint8_t>& pixels, int& width, int& height,
                   std::string* error) {
    if (!surface) {
        SetError(error, "decoded image has invalid dimensions");
        return false;
    }
    if (surface->w > kMaxImageSide || surface->h > kMaxImageSide) {
        SetError(error, TooLargeText(surface->w, surface->h));
        return false;
    }
    // The format names channels from the highest bits down, so on a little-endian machine the
    // bytes lie in memory as red, green, blue, alpha.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ABGR8888, 0);
    if (!rgba) {
        SetError(error, SDL_GetError());
        return false;
    }
    width = rgba->w;
    height = rgba->h;
    if (width <= 0 || height <= 0) {
        SetError(error, "decoded image has invalid dimensions");
        SDL_FreeSurface(rgba);
        return false;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    pixels.resize(static_cast<std::uint64_t>(rowBytes) * static_cast<std::uint64_t>(height));
    const bool locked = SDL_MUSTLOCK(rgba) && SDL_LockSurface(rgba) == 0;
    const auto* src = static_cast<const std::uint8_t*>(rgba->pixels);
    for (int y = 0; y < height; ++y) {
        // The surface's pitch can be larger than width * 4, so rows are copied one at a time to
        // leave the padding out.
        std::memcpy(pixels.data() + static_cast<std::size_t>(y) * rowBytes,
                    src + static_cast<std::size_t>(y) * static_cast<std::size_t>(rgba->pitch), rowBytes);
    }
    if (locked) SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);
    return true;
}
