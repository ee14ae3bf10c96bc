// Image decoding of pictures that ImageMagick makes in the test.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "app/Image.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testsupport::ShellQuote;

namespace {

// A 3 x 2 picture, rows from the top, RGBA.
const Bytes kPixels = {
    255, 0,   0,   255, /**/ 0,   255, 0,  200, /**/ 0,  0,  255, 128,  //
    10,  20,  30,  255, /**/ 250, 240, 230, 64, /**/ 90, 90, 90,  255,  //
};
// The colours of kPixels with every alpha at 255, for formats that cannot carry partial alpha,
// such as GIF. Six colours also fit a palette, so PNG8 and GIF lose nothing.
const Bytes kOpaque = {
    255, 0, 0, 255, /**/ 0, 255, 0, 255, /**/ 0, 0, 255, 255,  //
    10, 20, 30, 255, /**/ 250, 240, 230, 255, /**/ 90, 90, 90, 255,  //
};

// Runs ImageMagick's convert with the given arguments in the folder.
void Convert(const fs::path& dir, const std::string& args) {
    // The arguments reach the shell as they are, so a caller must quote what the shell would
    // interpret, such as the parentheses of rgb(). A failed assertion ends only this helper, not
    // the test that called it.
    auto r = testsupport::RunShell("cd " + ShellQuote(dir.string()) + " && convert " + args);
    ASSERT_EQ(r.status, 0) << args << "\n" << r.output;
}

// Writes raw RGBA bytes and converts them into the output picture.
void MakePicture(const fs::path& dir, const Bytes& rgba, int w, int h, const std::string& out,
                 const std::string& options = "") {
    // Raw RGBA has no header, so convert must be told the size and depth before it reads the
    // input. Building the string from a range keeps the zero bytes.
    testsupport::WriteFile(dir / "in.rgba", std::string(rgba.begin(), rgba.end()));
    Convert(dir, "-size " + std::to_string(w) + "x" + std::to_string(h) + " -depth 8 rgba:in.rgba " + options +
                     " " + out);
}

Bytes FileBytes(const fs::path& path) {
    std::string s = testsupport::ReadFile(path);
    // Bytes above 127 may be negative as char; the conversion to unsigned gives back their
    // original values.
    return Bytes(s.begin(), s.end());
}

// Each picture is decoded twice, from its file and from the same bytes in memory. The file result
// is held against the known pixels and the memory result against the file's, so both loaders must
// give tightly packed rows from the top, 3 * 2 * 4 = 24 bytes.
TEST(Image, DecodesEachFormatToRgbaRows) {
    testsupport::TempDir dir;
    struct {
        const char* out;  // convert's output spec
        const char* file;
        const Bytes* source;
        const Bytes* expected;
        const char* options;
        int tolerance;
    } cases[] = {
        {"PNG32:p32.png", "p32.png", &kPixels, &kPixels, "", 0},
        {"PNG24:p24.png", "p24.png", &kOpaque, &kOpaque, "", 0},
        {"PNG8:p8.png", "p8.png", &kOpaque, &kOpaque, "", 0},
        {"lossless.webp", "lossless.webp", &kPixels, &kPixels, "-define webp:lossless=true -define webp:exact=true", 0},
        {"BMP3:side.bmp", "side.bmp", &kOpaque, &kOpaque, "", 0},
        {"GIF:pic.gif", "pic.gif", &kOpaque, &kOpaque, "", 0},
    };
    for (const auto& c : cases) {
        MakePicture(dir.Path(), *c.source, 3, 2, c.out, c.options);
        Bytes fromFile, fromMemory;
        int w = 0, h = 0, mw = 0, mh = 0;
        std::string error;
        ASSERT_TRUE(LoadImageFile((dir / c.file).string(), fromFile, w, h, &error)) << c.file << ": " << error;
        EXPECT_EQ(w, 3);
        EXPECT_EQ(h, 2);
        EXPECT_EQ(fromFile, *c.expected) << c.file;
        Bytes encoded = FileBytes(dir / c.file);
        ASSERT_TRUE(LoadImageFromMemory(encoded.data(), encoded.size(), fromMemory, mw, mh, &error)) << error;
        EXPECT_EQ(mw, 3);
        EXPECT_EQ(mh, 2);
        EXPECT_EQ(fromMemory, fromFile) << c.file;
    }
}

TEST(Image, LossyFormatsKeepTheirColours) {
    testsupport::TempDir dir;
    struct {
        const char* file;
        const char* options;
    } cases[] = {{"solid.jpg", "-quality 95"}, {"solid.webp", "-quality 95"}};
    for (const auto& c : cases) {
        // 16 x 8: left half orange, right half teal.
        Convert(dir.Path(), std::string("-size 8x8 xc:'rgb(240,120,20)' -size 8x8 xc:'rgb(20,160,150)' +append ") +
                                c.options + " " + c.file);
        Bytes px;
        int w = 0, h = 0;
        std::string error;
        ASSERT_TRUE(LoadImageFile((dir / c.file).string(), px, w, h, &error)) << error;
        ASSERT_EQ(w, 16);
        ASSERT_EQ(h, 8);
        // Checked fatally before the lambda below indexes into the pixels.
        ASSERT_EQ(px.size(), 16u * 8u * 4u);
        auto near = [&](int x, int y, int r, int g, int b) {
            // Four bytes a pixel, 16 pixels a row: the point 2,3 starts at byte (3 * 16 + 2) * 4 =
            // 200.
            const std::uint8_t* p = &px[(static_cast<size_t>(y) * 16 + static_cast<size_t>(x)) * 4];
            EXPECT_NEAR(p[0], r, 6) << c.file << " at " << x << "," << y;
            EXPECT_NEAR(p[1], g, 6) << c.file << " at " << x << "," << y;
            EXPECT_NEAR(p[2], b, 6) << c.file << " at " << x << "," << y;
            EXPECT_EQ(p[3], 255);
        };
        // Both points lie well away from the seam at x = 8, where lossy coding may blend the two
        // colours.
        near(2, 3, 240, 120, 20);
        near(13, 4, 20, 160, 150);
    }
}

// The outputs start with recognisable values, three bytes and the sizes 7 and 9, and must still
// hold them after each refused load. A caller can thus keep its former picture when a load fails.
TEST(Image, FailuresLeaveTheOutputsAndSayWhy) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "garbage.png", "this is not a picture at all");
    const Bytes kept = {1, 2, 3};
    // A valid address with a single byte behind it. It lets the zero count be refused for the
    // count and not the pointer, and the huge count must be refused before anything is read.
    const std::uint8_t one = 0;

    struct {
        const char* what;
        std::function<bool(Bytes&, int&, int&, std::string*)> load;
        std::string text;  // empty: SDL's own (non-empty) text
    } cases[] = {
        {"missing file", [&](Bytes& p, int& w, int& h, std::string* e) {
             return LoadImageFile((dir / "missing.png").string(), p, w, h, e);
         }, ""},
        {"garbage file", [&](Bytes& p, int& w, int& h, std::string* e) {
             return LoadImageFile((dir / "garbage.png").string(), p, w, h, e);
         }, ""},
        {"garbage bytes", [&](Bytes& p, int& w, int& h, std::string* e) {
             static const char junk[] = "junk junk junk junk junk junk junk junk";
             return LoadImageFromMemory(junk, sizeof junk, p, w, h, e);
         }, ""},
        {"no bytes", [&](Bytes& p, int& w, int& h, std::string* e) {
             return LoadImageFromMemory(&one, 0, p, w, h, e);
         }, "invalid image bytes"},
        {"null pointer", [&](Bytes& p, int& w, int& h, std::string* e) {
             return LoadImageFromMemory(nullptr, 10, p, w, h, e);
         }, "invalid image bytes"},
        {"huge count", [&](Bytes& p, int& w, int& h, std::string* e) {
             // 2147483648 is 2^31, one more than a 32-bit int can hold, and SDL takes the size of
             // a memory buffer as an int.
             return LoadImageFromMemory(&one, 2147483648u, p, w, h, e);
         }, "image byte buffer too large"},
    };
    for (const auto& c : cases) {
        Bytes pixels = kept;
        int w = 7, h = 9;
        std::string error;
        EXPECT_FALSE(c.load(pixels, w, h, &error)) << c.what;
        if (c.text.empty()) {
            EXPECT_FALSE(error.empty()) << c.what;
        } else {
            EXPECT_EQ(error, c.text) << c.what;
        }
        EXPECT_EQ(pixels, kept) << c.what;
        EXPECT_EQ(w, 7) << c.what;
        EXPECT_EQ(h, 9) << c.what;
        // The error text is optional: the same failure with a null pointer must still just return
        // false.
        EXPECT_FALSE(c.load(pixels, w, h, nullptr)) << c.what << " without an error text";
    }
}

// The cap applies to each side by itself, so 8193 x 2 is refused although it has few pixels. The
// message must name the picture's real size, whichever side is too long.
TEST(Image, RefusesPicturesAboveTheSideCap) {
    testsupport::TempDir dir;
    struct {
        const char* file;
        const char* make;  // convert arguments; null for a hand-made header
        int w, h;
    } cases[] = {
        {"wide.png", "-size 8193x2 xc:red", 8193, 2},
        {"tall.jpg", "-size 2x9000 xc:blue", 2, 9000},
        {"wide.webp", "-size 8200x1 xc:green -define webp:lossless=true", 8200, 1},
        {"wide-lossy.webp", "-size 8200x1 xc:green -quality 50", 8200, 1},
        {"wide.gif", "-size 9000x1 xc:red", 9000, 1},
        {"wide.bmp", "-size 9000x1 xc:red", 9000, 1},
        {"wide.tga", "-size 9000x1 xc:red", 9000, 1},  // size known only after decoding
        {"bomb.png", nullptr, 100000, 100000},
    };
    for (const auto& c : cases) {
        if (c.make) {
            Convert(dir.Path(), std::string(c.make) + " " + c.file);
        } else {
            // A PNG signature and a header announcing 100000 x 100000 pixels.
            std::string header("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\x01\x86\xa0\0\x01\x86\xa0\x08\x06\0\0\0", 29);
            // Only zero bytes follow the header, so there are no pixels to decode and the size
            // must be refused from the header alone. Decoded to RGBA it would take 100000 * 100000
            // * 4 bytes, about 40 GB.
            testsupport::WriteFile(dir / c.file, header + std::string(64, '\0'));
        }
        std::string expected =
            "image too large: " + std::to_string(c.w) + "x" + std::to_string(c.h) + " pixels (at most 8192 a side)";
        Bytes px;
        int w = 0, h = 0;
        std::string error;
        EXPECT_FALSE(LoadImageFile((dir / c.file).string(), px, w, h, &error)) << c.file;
        EXPECT_EQ(error, expected) << c.file;
        Bytes encoded = FileBytes(dir / c.file);
        // Cleared so that the text left by the file load cannot pass for the memory load's own.
        error.clear();
        EXPECT_FALSE(LoadImageFromMemory(encoded.data(), encoded.size(), px, w, h, &error)) << c.file;
        // TGA has no signature at its start to tell it by, and bytes in memory come without a file
        // name. Here the load need only fail, whatever the text.
        if (std::string(c.file) != "wide.tga") {
            EXPECT_EQ(error, expected) << c.file << " from memory";
        }
    }
    // Exactly 8192 is still allowed, so the limit is inclusive.
    Convert(dir.Path(), "-size 8192x1 xc:red edge.png");
    Bytes px;
    int w = 0, h = 0;
    EXPECT_TRUE(LoadImageFile((dir / "edge.png").string(), px, w, h));
    EXPECT_EQ(w, 8192);
    EXPECT_EQ(px.size(), 8192u * 4u);
}

TEST(Image, SurfaceConversionSkipsRowPadding) {
    // 3 x 2 RGB surface: its rows are padded to 12 bytes.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 3, 2, 24, SDL_PIXELFORMAT_RGB24);
    ASSERT_NE(s, nullptr);
    // Without padding a plain copy of the whole buffer would pass too, and the test would prove
    // nothing about the pitch.
    ASSERT_GT(s->pitch, 9);
    auto* p = static_cast<std::uint8_t*>(s->pixels);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int k = 0; k < 3; ++k) p[y * s->pitch + x * 3 + k] = kOpaque[static_cast<size_t>((y * 3 + x) * 4 + k)];
    Bytes px;
    int w = 0, h = 0;
    EXPECT_TRUE(SurfaceToRgba(s, px, w, h));
    // RGB24 has no alpha, so the conversion must fill in 255 for each pixel. A padding byte taken
    // for colour would shift the second row.
    EXPECT_EQ(px, kOpaque);
    // The surface still belongs to the caller after the conversion.
    SDL_FreeSurface(s);
    EXPECT_TRUE(EnsureImageCodecs());
}

}  // namespace
