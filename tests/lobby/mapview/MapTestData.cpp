/*
 * Produces map fixtures in two ways. The synthetic path appends little-endian fields to one
 * growing string, so its current length is always the next file offset. SmfBytes relies on this to
 * fill in its header pointers, and WriteSynthMap stores the result beside a matching tile file.
 * The compiled path generates source images from formulas, runs them through shell tools and keeps
 * the same samples in CompiledMap, so a test can compare what is drawn with what went in. Random
 * data depends only on the seed passed in.
 */
#include "MapTestData.h"

#include <cstring>
#include <random>
#include <unistd.h>

#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace maptest {

namespace {

void PutI32(std::string& s, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    // Lowest byte first whatever the host's byte order: -2 becomes fe ff ff ff.
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((u >> (8 * i)) & 0xff));
}

void PutF32(std::string& s, float f) {
    std::int32_t v;
    // Copies the bit pattern, where a cast would convert the value: 1.0f is stored as 00 00 80 3f.
    std::memcpy(&v, &f, 4);
    PutI32(s, v);
}

void PatchI32(std::string& s, std::size_t at, std::int32_t v) {
    std::string tmp;
    PutI32(tmp, v);
    // Four bytes replace four, so offsets already recorded stay valid. The slot at `at` must
    // already have been written.
    s.replace(at, 4, tmp);
}

}  // namespace

std::string Dxt1Block(std::uint16_t c0, std::uint16_t c1, std::uint32_t bits) {
    std::string b;
    b.push_back(static_cast<char>(c0 & 0xff));
    b.push_back(static_cast<char>(c0 >> 8));
    b.push_back(static_cast<char>(c1 & 0xff));
    b.push_back(static_cast<char>(c1 >> 8));
    PutI32(b, static_cast<std::int32_t>(bits));
    return b;
}

std::string RandomDxt1(int width, int height, std::uint32_t seed) {
    std::mt19937 rng(seed);
    // DXT1 stores 8 bytes per 4 x 4 block, and partial blocks count as whole: 5 x 4 texels take 2
    // * 1 * 8 = 16 bytes.
    const std::size_t bytes = std::size_t((width + 3) / 4) * std::size_t((height + 3) / 4) * 8;
    std::string out(bytes, '\0');
    for (char& c : out) c = static_cast<char>(rng() & 0xff);
    return out;
}

std::string SmtBytes(std::int32_t count, std::int32_t declared, std::uint32_t seed) {
    std::string s = "spring tilefile";
    s.push_back('\0');
    PutI32(s, 1);
    // Written as given and never checked against count, so a caller can make the header disagree
    // with the tiles that follow.
    PutI32(s, declared);
    PutI32(s, 32);
    PutI32(s, 1);
    std::mt19937 rng(seed);
    for (std::int32_t t = 0; t < count; ++t) {
        // Each tile gets its own seed from the outer generator, so tiles differ, while a larger
        // count with the same seed only adds tiles at the end. A 32 x 32 image fills 512 bytes;
        // the resize below pads it to the full 680 (512 + 128 + 32 + 8).
        std::string tile = RandomDxt1(32, 32, rng());
        tile.resize(680, '\x5a');  // the smaller mip levels are never read
        s += tile;
    }
    return s;
}

std::string SmfBytes(const SynthMap& m) {
    std::string s = "spring map file";
    s.push_back('\0');
    PutI32(s, m.version);
    PutI32(s, 1234);  // map id
    PutI32(s, m.mapx);
    PutI32(s, m.mapy);
    PutI32(s, m.squareSize);
    PutI32(s, 8);  // texels per square
    PutI32(s, m.tileSize);
    PutF32(s, m.minHeight);
    PutF32(s, m.maxHeight);
    // Remembers where the pointer slots start, at byte 52. They are written as 0 and patched once
    // each section's offset is known; a section left out keeps 0.
    const std::size_t pointers = s.size();
    for (int i = 0; i < 7; ++i) PutI32(s, 0);  // heightmap .. extra headers
    PutI32(s, 0);                              // pad to 84
    // Height map.
    PatchI32(s, pointers, static_cast<std::int32_t>(s.size()));
    // Samples sit on square corners, hence one more than the squares each way: 8 x 8 squares need
    // 81. Non-empty heights must hold at least this many.
    const std::size_t samples = std::size_t(m.mapx + 1) * std::size_t(m.mapy + 1);
    for (std::size_t i = 0; i < samples; ++i) {
        const std::uint16_t v = m.heights.empty() ? 0 : m.heights[i];
        s.push_back(static_cast<char>(v & 0xff));
        s.push_back(static_cast<char>(v >> 8));
    }
    if (m.withMinimap) {
        PatchI32(s, pointers + 12, static_cast<std::int32_t>(s.size()));
        s += RandomDxt1(1024, 1024, m.minimapSeed);
    }
    if (!m.tileFiles.empty()) {
        PatchI32(s, pointers + 8, static_cast<std::int32_t>(s.size()));
        PutI32(s, static_cast<std::int32_t>(m.tileFiles.size()));
        // Summed in 64 bits; it also serves as the modulus for the default tile index below.
        std::int64_t total = 0;
        for (const auto& f : m.tileFiles) total += f.count;
        PutI32(s, static_cast<std::int32_t>(total));
        for (const auto& f : m.tileFiles) {
            PutI32(s, f.count);
            s += f.name;
            s.push_back('\0');
        }
        // One entry per 4 x 4 squares, rounded up, so 8 x 8 squares give 4. With 3 tiles the
        // default entries are 0, 1, 2, 0. A non-empty tileIndex must cover them all.
        const std::size_t entries = std::size_t((m.mapx + 3) / 4) * std::size_t((m.mapy + 3) / 4);
        for (std::size_t i = 0; i < entries; ++i) {
            if (!m.tileIndex.empty()) PutI32(s, m.tileIndex[i]);
            else PutI32(s, total > 0 ? static_cast<std::int32_t>(std::int64_t(i) % total) : 0);
        }
    }
    return s;
}

fs::path WriteSynthMap(const fs::path& folder, const std::string& name, SynthMap map, std::int32_t tiles,
                       std::uint32_t seed) {
    // Replaces any tile files the caller set; map is a by-value copy, so the caller's own stays
    // unchanged.
    map.tileFiles = {{"maps/" + name + ".smt", tiles}};
    const fs::path smf = folder / "maps" / (name + ".smf");
    testsupport::WriteFile(smf, SmfBytes(map));
    testsupport::WriteFile(folder / "maps" / (name + ".smt"), SmtBytes(tiles, 0, seed));
    return smf;
}

bool WriteUnloadableZip(const std::filesystem::path& archive) {
    using testsupport::ShellQuote;
    // Absolute because the mv runs after the shell has changed into the work folder.
    const std::string out = ShellQuote(std::filesystem::absolute(archive).string());
    const std::string work = ShellQuote(archive.string() + ".work.d");
    return testsupport::RunShell("rm -rf " + work + " && mkdir -p " + work + "/maps && cd " + work +
                                 " && seq 1 3000 > maps/x.smf && zip -X -q -9 out.zip maps/x.smf"
                                 " && mv out.zip " + out + " && cd / && rm -rf " + work)
               .status == 0;
}

std::string MapCompilePath() {
    for (const char* p : {"/usr/games/mapcompile", "/usr/bin/mapcompile"}) {
        if (access(p, X_OK) == 0) return p;
    }
    return {};
}

void SourceTexel(int x, int y, int size, std::uint8_t rgb[3]) {
    // Smooth ramps: DXT1 keeps them within a few units.
    rgb[0] = static_cast<std::uint8_t>(x * 255 / (size - 1));
    rgb[1] = static_cast<std::uint8_t>(y * 255 / (size - 1));
    // The divisor is twice the largest coordinate, so blue reaches 255 only in the far corner.
    // size must be above 1, or all three divisions are by zero.
    rgb[2] = static_cast<std::uint8_t>((x + y) * 255 / (2 * size - 2));
}

bool CompileMap(const fs::path& folder, const std::string& name, int squares, float minHeight, float maxHeight,
                CompiledMap& out, std::string& error, std::function<int(int, int)> height) {
    using testsupport::RunShell;
    using testsupport::ShellQuote;
    const std::string tool = MapCompilePath();
    if (tool.empty()) {
        error = "mapcompile is not installed";
        return false;
    }
    const fs::path work = folder / ("work-" + name);
    fs::create_directories(work);
    fs::create_directories(folder / "maps");
    const int side = 8 * squares;
    const int n = squares + 1;
    // Drops results of an earlier call. smf is filled in only on success, while a failed compile
    // still leaves the heights and texture here.
    out = CompiledMap{};
    out.folder = folder;
    out.squares = squares;
    out.minHeight = minHeight;
    out.maxHeight = maxHeight;
    // Heights span the whole 16-bit range so that the compiler keeps them
    // as they are.
    std::string pgm = "P5 " + std::to_string(n) + " " + std::to_string(n) + " 65535\n";
    for (int z = 0; z < n; ++z) {
        for (int x = 0; x < n; ++x) {
            std::uint16_t v = static_cast<std::uint16_t>(height ? height(x, z) : (x * 300 + z * 211) % 60000);
            // Pinning two opposite corners to 65535 and 0 guarantees the full range, and overrides
            // the height function there too.
            if (x == n - 1 && z == n - 1) v = 65535;
            if (x == 0 && z == 0) v = 0;
            out.heights.push_back(v);
            // 16-bit PGM samples are high byte first, the reverse of the order SmfBytes writes.
            pgm.push_back(static_cast<char>(v >> 8));
            pgm.push_back(static_cast<char>(v & 0xff));
        }
    }
    std::string ppm = "P6 " + std::to_string(side) + " " + std::to_string(side) + " 255\n";
    out.texture.resize(std::size_t(side) * std::size_t(side) * 3);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) SourceTexel(x, y, side, &out.texture[(std::size_t(y) * side + x) * 3]);
    }
    ppm.append(reinterpret_cast<const char*>(out.texture.data()), out.texture.size());
    // The compiler leaves the minimap black unless it is given one.
    std::string mini = "P6 1024 1024 255\n";
    for (int y = 0; y < 1024; ++y) {
        for (int x = 0; x < 1024; ++x) {
            std::uint8_t rgb[3];
            SourceTexel(x, y, 1024, rgb);
            mini.append(reinterpret_cast<const char*>(rgb), 3);
        }
    }
    testsupport::WriteFile(work / "minimap.ppm", mini);
    testsupport::WriteFile(work / "height.pgm", pgm);
    testsupport::WriteFile(work / "texture.ppm", ppm);
    const std::string w = ShellQuote(work.string());
    // Steps are joined with &&, so the first failure skips the rest and the map files move to
    // maps/ only after a successful compile. HOME points at the work folder, so whatever the tool
    // writes there is deleted with it.
    auto r = RunShell("cd " + w + " && convert height.pgm -depth 16 -colorspace Gray height.png && " +
                      "convert texture.ppm -type TrueColor texture.png && convert minimap.ppm -type TrueColor minimap.png && HOME=" + w + " " + ShellQuote(tool) +
                      " -t texture.png -h height.png -maxh " + std::to_string(maxHeight) + " -minh " +
                      std::to_string(minHeight) + " -ct 1 -minimap minimap.png -o " + ShellQuote(name) + " && mv " +
                      ShellQuote(name + ".smf") + " " + ShellQuote(name + ".smt") + " ../maps/");
    if (r.status != 0) {
        error = r.output;
        return false;
    }
    // Reached only on success; after a failure the work folder stays, with the images in it.
    fs::remove_all(work);
    out.smf = folder / "maps" / (name + ".smf");
    return true;
}

}  // namespace maptest
