/*
 * Loads a Spring SMF map into memory: its height samples, a decoded minimap, the tile-file names
 * and tile index, and whether it has water. Load drives the rest. It checks the fixed header
 * first, then reads the whole data and follows the offsets stored in the header, testing each
 * range against the size before touching it. Missing heights end the load, while a bad minimap or
 * tile table only sets a warning. The text readers then search the side files for the water switch
 * or another height range, so water is decided last.
 */
#include "lobby/mapview/SmfTerrain.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <limits>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/util/Text.h"
#include "app/util/SafeFile.h"
#include "lobby/mapview/MapFiles.h"

namespace {

// The fixed-position fields read below end at byte 68, so data of at least this size covers them
// without further checks.
constexpr std::size_t kHeaderBytes = 84;
constexpr int kMinimapSide = 1024;

// Builds the number byte by byte, so the host's byte order does not matter. Each byte is widened
// to unsigned first, so a high top byte is not shifted into a sign bit: FF FF FF FF gives -1. The
// caller must make sure that four bytes are there.
std::int32_t LeI32(const std::uint8_t* p) {
    std::uint32_t v = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                      (std::uint32_t(p[3]) << 24);
    return static_cast<std::int32_t>(v);
}

// Copies the bit pattern instead of converting the number: the bytes 00 00 80 3F give 1.0. The
// result may be infinite or NaN, which is why height ranges go through HeightRangeIsFinite.
float LeF32(const std::uint8_t* p) {
    std::uint32_t v = static_cast<std::uint32_t>(LeI32(p));
    float f;
    std::memcpy(&f, &v, sizeof f);
    return f;
}

// Changes only ASCII letters and keeps the length, so a position found in the lowered text is also
// valid in the original. ReadStringKey depends on that.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Both heights and the span between them are finite, so every height
// computed from a sample is too.
bool HeightRangeIsFinite(float a, float b) {
    // Two finite ends can still have an infinite span: 3e38 and -3e38 differ by more than a float
    // holds.
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(std::max(a, b) - std::min(a, b));
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Cuts every line at its first "--" and joins the lines again.
std::string DropLuaComments(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        bool lastLine = end == std::string::npos;
        if (lastLine) end = text.size();
        std::size_t cut = text.find("--", start);
        // The search runs through the rest of the text, so a "--" on a later line lies past this
        // line's end and must not count here.
        if (cut == std::string::npos || cut > end) cut = end;
        out.append(text, start, cut - start);
        if (!lastLine) out.push_back('\n');
        start = end + 1;
    }
    return out;
}

// Version 1 or 2; sizes whose products fit the types that use them (the
// world extent mapx * squareSize is an int); a finite height range.
bool HeaderIsUsable(const std::uint8_t* d) {
    const std::int32_t version = LeI32(d + 16);
    const std::int32_t mx = LeI32(d + 24);
    const std::int32_t my = LeI32(d + 28);
    const std::int32_t sq = LeI32(d + 32);
    if ((version != 1 && version != 2) || mx < 1 || mx > 16384 || my < 1 || my > 16384 || sq < 1) return false;
    // Multiplied in 64 bits, as the product may not fit an int: 16384 * 131071 passes, 16384 *
    // 131072 is 2^31 and is refused.
    if (std::int64_t(std::max(mx, my)) * sq > std::numeric_limits<std::int32_t>::max()) return false;
    return HeightRangeIsFinite(LeF32(d + 44), LeF32(d + 48));
}

}  // namespace

// Decodes blocks of 4x4 pixels, eight bytes each, into tightly packed RGBA rows. On false, rgba is
// left as it was; a zero width or height succeeds with an empty image.
bool DecodeDxt1(const std::uint8_t* data, std::size_t size, std::size_t offset, int width, int height,
                std::vector<std::uint8_t>& rgba) {
    if (width < 0 || height < 0) return false;
    // Rounded up, since a partly used block is still stored whole: a width of 5 takes 2 blocks.
    const std::uint64_t bw = (static_cast<std::uint64_t>(width) + 3) / 4;
    const std::uint64_t bh = (static_cast<std::uint64_t>(height) + 3) / 4;
    // The offset is compared first, because the unsigned subtraction would wrap if it lay past the
    // end.
    if (size < offset || size - offset < bw * bh * 8) return false;
    rgba.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    const std::uint8_t* block = data + offset;
    for (std::uint64_t by = 0; by < bh; ++by) {
        for (std::uint64_t bx = 0; bx < bw; ++bx, block += 8) {
            const unsigned c0 = block[0] | (block[1] << 8);
            const unsigned c1 = block[2] | (block[3] << 8);
            const std::uint32_t bits = static_cast<std::uint32_t>(LeI32(block + 4));
            std::uint8_t pal[4][4];
            const unsigned cs[2] = {c0, c1};
            for (int i = 0; i < 2; ++i) {
                // Stretches 5 or 6 bits to the full byte range, so 31 becomes 255 and 16 becomes
                // 131.
                pal[i][0] = static_cast<std::uint8_t>(((cs[i] >> 11) & 31) * 255 / 31);
                pal[i][1] = static_cast<std::uint8_t>(((cs[i] >> 5) & 63) * 255 / 63);
                pal[i][2] = static_cast<std::uint8_t>((cs[i] & 31) * 255 / 31);
                pal[i][3] = 255;
            }
            for (int ch = 0; ch < 3; ++ch) {
                // The order of the two packed colours selects the mode: with c0 greater, two
                // blends at one and two thirds; otherwise one midpoint and black. Alpha is set to
                // 255 for both modes below, so that black is opaque here.
                if (c0 > c1) {
                    pal[2][ch] = static_cast<std::uint8_t>((2 * pal[0][ch] + pal[1][ch]) / 3);
                    pal[3][ch] = static_cast<std::uint8_t>((pal[0][ch] + 2 * pal[1][ch]) / 3);
                } else {
                    pal[2][ch] = static_cast<std::uint8_t>((pal[0][ch] + pal[1][ch]) / 2);
                    pal[3][ch] = 0;
                }
            }
            pal[2][3] = pal[3][3] = 255;
            for (int j = 0; j < 4; ++j) {
                const std::uint64_t y = by * 4 + static_cast<std::uint64_t>(j);
                // Rows and columns beyond the image are padding of the edge blocks; writing them
                // would run into the next row or past the buffer.
                if (y >= static_cast<std::uint64_t>(height)) break;
                for (int k = 0; k < 4; ++k) {
                    const std::uint64_t x = bx * 4 + static_cast<std::uint64_t>(k);
                    if (x >= static_cast<std::uint64_t>(width)) break;
                    // Two bits per pixel, row by row from the lowest bit: row 1, column 2 is pixel
                    // 6, so its code sits at bit 12.
                    const unsigned code = (bits >> (2 * (4 * j + k))) & 3u;
                    std::memcpy(&rgba[(y * static_cast<std::uint64_t>(width) + x) * 4], pal[code], 4);
                }
            }
        }
    }
    return true;
}

bool DecodeDxt1(const std::vector<std::uint8_t>& data, std::size_t offset, int width, int height,
                std::vector<std::uint8_t>& rgba) {
    return DecodeDxt1(data.data(), data.size(), offset, width, height, rgba);
}

// Writes value only on success, so a caller's default survives a missing key or an unreadable
// number.
bool ReadFloatKey(const std::string& text, const std::string& key, float& value) {
    const std::string lowText = Lower(text);
    const std::string lowKey = Lower(key);
    std::size_t at = lowText.find(lowKey);
    if (at == std::string::npos) return false;
    std::size_t eq = lowText.find('=', at + lowKey.size());
    if (eq == std::string::npos) return false;
    std::size_t pos = eq + 1;
    while (pos < lowText.size() && IsBlank(lowText[pos])) ++pos;
    if (pos >= lowText.size()) return false;
    std::size_t end = pos;
    // strchr also matches the terminating zero of its list, so a NUL byte in the text has to be
    // excluded separately.
    while (end < lowText.size() && (std::strchr("+-.0123456789", lowText[end]) != nullptr && lowText[end] != '\0'))
        ++end;
    if (end == pos) return false;
    const std::string run = lowText.substr(pos, end - pos);
    // strtof sets errno on a range error but does not reset it, so an old ERANGE would otherwise
    // reject a good number.
    errno = 0;
    char* stop = nullptr;
    const float parsed = std::strtof(run.c_str(), &stop);
    if (stop == run.c_str() || errno == ERANGE) return false;
    value = parsed;
    return true;
}

// False means either that the key was found with "false" or that no usable value was found;
// callers cannot tell the two apart.
bool ReadBoolKey(const std::string& text, const std::string& key) {
    const std::string lowText = Lower(text);
    const std::string lowKey = Lower(key);
    // An empty key matches everywhere without moving the search forward, so the loop below might
    // never end.
    if (lowKey.empty()) return false;
    std::size_t at = lowText.find(lowKey);
    while (at != std::string::npos) {
        const std::size_t after = at + lowKey.size();
        std::size_t eq = lowText.find('=', after);
        if (eq == std::string::npos) return false;
        const std::string window = lowText.substr(eq + 1, 16);
        if (window.find("true") != std::string::npos) return true;
        if (window.find("false") != std::string::npos) return false;
        at = lowText.find(lowKey, after);
    }
    return false;
}

// Accepts the key only as a whole word, followed by '=' and a quoted string: "name" passes over
// both "mapname = 'x'" and "name = 5". Failure leaves value unchanged.
bool ReadStringKey(const std::string& text, const std::string& key, std::string& value) {
    const std::string lowText = Lower(DropLuaComments(text));
    const std::string lowKey = Lower(key);
    if (lowKey.empty()) return false;
    const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
    for (std::size_t at = lowText.find(lowKey); at != std::string::npos; at = lowText.find(lowKey, at + 1)) {
        std::size_t pos = at + lowKey.size();
        if ((at > 0 && word(lowText[at - 1])) || (pos < lowText.size() && word(lowText[pos]))) continue;
        while (pos < lowText.size() && IsBlank(lowText[pos])) ++pos;
        if (pos >= lowText.size() || lowText[pos] != '=') continue;
        ++pos;
        while (pos < lowText.size() && IsBlank(lowText[pos])) ++pos;
        if (pos >= lowText.size() || (lowText[pos] != '"' && lowText[pos] != '\'')) continue;
        // The string closes at the same kind of quote that opened it, so the other kind may appear
        // inside.
        const std::size_t end = lowText.find(lowText[pos], pos + 1);
        if (end == std::string::npos) return false;
        // The value in its own case, from the same text without comments.
        value = DropLuaComments(text).substr(pos + 1, end - pos - 1);
        return true;
    }
    return false;
}

// The dimensions and height range keep their old numbers, so they describe a map only while loaded
// is true.
void SmfTerrain::Clear() {
    loaded = false;
    hasWater = false;
    smfPath.clear();
    warning.clear();
    heights.clear();
    minimap.clear();
    tileFiles.clear();
    tileIndex.clear();
}

void SmfTerrain::SetHeightRange(float a, float b) {
    minHeight = std::min(a, b);
    maxHeight = std::max(a, b);
}

// On false, warning tells why and loaded stays false. A true result may carry a warning too, about
// the minimap or the tile table.
bool SmfTerrain::Load(const std::string& path) {
    Clear();
    // The header is judged before the rest of the file is read.
    const int fd = OpenRegularFile(path, false);
    if (fd < 0) {
        warning = "Unable to open SMF map: " + EscapeControlBytes(path);
        return false;
    }
    std::uint8_t header[kHeaderBytes];
    const std::size_t headerBytes = mapfiles::ReadAtMost(fd, header, sizeof header);
    if (headerBytes < kHeaderBytes || std::memcmp(header, "spring map file", 15) != 0) {
        close(fd);
        warning = "Unsupported map: expected classic Spring SMF header";
        return false;
    }
    if (!HeaderIsUsable(header)) {
        close(fd);
        warning = "Unsupported or invalid SMF dimensions/version";
        return false;
    }
    std::vector<std::uint8_t> data;
    // The returns above close fd themselves; from this call on, Load no longer does.
    if (!mapfiles::ReadWholeFd(fd, mapfiles::kMaxMapFileBytes, data)) {
        warning = "Unable to open SMF map: " + EscapeControlBytes(path);
        return false;
    }
    const std::uint64_t size = data.size();
    if (size < kHeaderBytes || std::memcmp(data.data(), header, kHeaderBytes) != 0) {
        // Changed under our feet: judge nothing that was not checked.
        warning = "Unsupported map: expected classic Spring SMF header";
        return false;
    }
    const std::uint8_t* d = data.data();
    // These bytes equal the header that passed HeaderIsUsable, so both sizes are within 1 to 16384
    // and the sums below cannot overflow.
    const std::int32_t mx = LeI32(d + 24);
    const std::int32_t my = LeI32(d + 28);
    SetHeightRange(LeF32(d + 44), LeF32(d + 48));
    mapx = mx;
    mapy = my;
    squareSize = LeI32(d + 32);
    tileSize = std::max<std::int32_t>(LeI32(d + 40), 1);

    const std::int32_t heightOffset = LeI32(d + 52);
    // Samples sit on the corners of the squares, one more than the squares each way: 512 x 512
    // squares need 513 * 513 = 263169 samples, two bytes each.
    const std::uint64_t samples = std::uint64_t(mx + 1) * std::uint64_t(my + 1);
    if (heightOffset < 0 || std::uint64_t(heightOffset) > size || size - std::uint64_t(heightOffset) < samples * 2) {
        warning = "Missing or truncated SMF heightmap";
        return false;
    }
    heights.resize(samples);
    const std::uint8_t* h = d + heightOffset;
    for (std::uint64_t i = 0; i < samples; ++i) heights[i] = static_cast<std::uint16_t>(h[2 * i] | (h[2 * i + 1] << 8));

    const std::int32_t minimapOffset = LeI32(d + 64);
    // An offset of zero or less counts as no minimap and gives no warning.
    if (minimapOffset > 0 &&
        !DecodeDxt1(data, static_cast<std::size_t>(minimapOffset), kMinimapSide, kMinimapSide, minimap)) {
        minimap.clear();
        warning = "SMF minimap is missing or not classic DXT1; terrain will use a fallback colour";
    }

    const std::int32_t tableOffset = LeI32(d + 60);
    if (tableOffset > 0) {
        const std::uint64_t table = static_cast<std::uint64_t>(tableOffset);
        // The count is read only when the table's eight leading bytes are present. Being unsigned,
        // a negative count turns huge and fails the limit of 1024.
        const std::uint32_t fileCount = table <= size && size - table >= 8 ? static_cast<std::uint32_t>(LeI32(d + table)) : 0;
        if (table > size || size - table < 8 || fileCount > 1024) {
            warning = "Unsupported SMF tile-file table";
        } else {
            std::uint64_t pos = table + 8;
            bool truncated = false;
            for (std::uint32_t i = 0; i < fileCount; ++i) {
                if (pos > size || size - pos < 4) {
                    warning = "Truncated SMF tile-file reference";
                    truncated = true;
                    break;
                }
                const std::int32_t count = LeI32(d + pos);
                pos += 4;
                const std::uint8_t* nameStart = d + pos;
                const void* nul = std::memchr(nameStart, 0, size - pos);
                const std::uint64_t nameLen =
                    nul ? std::uint64_t(static_cast<const std::uint8_t*>(nul) - nameStart) : size - pos;
                tileFiles.push_back({std::string(reinterpret_cast<const char*>(nameStart), nameLen), std::max(count, 0)});
                // Steps over the name and its zero byte. If the name ran to the end of the data
                // without one, pos is now size + 1, which the checks on pos below catch.
                pos += nameLen + 1;
            }
            // One entry covers 4 x 4 squares, rounded up, so 5 squares take 2 entries. If the data
            // is too short for all of them, tileIndex stays empty but the names are kept.
            const std::uint64_t entries = std::uint64_t((mx + 3) / 4) * std::uint64_t((my + 3) / 4);
            if (!truncated && pos <= size && size - pos >= entries * 4) {
                tileIndex.resize(entries);
                for (std::uint64_t i = 0; i < entries; ++i) tileIndex[i] = LeI32(d + pos + 4 * i);
            }
        }
    }
    smfPath = path;

    // Water: the engine draws it wherever the ground lies below 0, unless
    // the map's mapinfo.lua turns it off (voidWater). The side files may
    // also give the height range.
    const std::filesystem::path smf(path);
    std::string side;
    bool waterOff = false;
    if (mapfiles::ReadWholeFd(OpenRegularFile((smf.parent_path().parent_path() / "mapinfo.lua").string(), false),
                              mapfiles::kMaxSideFileBytes, side)) {
        // Comments are dropped first so that a commented-out voidWater does not count. The .smd
        // file is tried only when mapinfo.lua could not be read.
        waterOff = ReadBoolKey(DropLuaComments(side), "voidWater");
    } else if (mapfiles::ReadWholeFd(OpenRegularFile(std::filesystem::path(smf).replace_extension(".smd").string(), false),
                                     mapfiles::kMaxSideFileBytes, side)) {
        float a = 0, b = 0;
        // Both ends must be present and finite; a single one leaves the header's range in place.
        if (ReadFloatKey(side, "minheight", a) && ReadFloatKey(side, "maxheight", b) && HeightRangeIsFinite(a, b))
            SetHeightRange(a, b);
    }
    // Must follow the side files, as they may have replaced minHeight: a header range of -50 to
    // 300 means water, but not once an .smd raises the minimum to 0.
    hasWater = !waterOff && minHeight < 0;
    loaded = true;
    return true;
}
