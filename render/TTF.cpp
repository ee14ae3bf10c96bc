/*
 * Draws text with OpenGL from glyph pictures rendered by SDL_ttf. Codes below 128 come from one
 * atlas per even font size, built on first use; other characters are rendered one by one into
 * glyph pages, whose least recently used members are dropped when a memory budget is reached. Text
 * drawing collects one quad per visible character and passes them to Rend in batches. Fonts,
 * textures and remembered failures live in the cache, which Init prepares and Shutdown empties.
 * Before Init, font and atlas requests throw; the measuring methods catch this and answer with
 * estimates.
 */
#include "render/TTF.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "app/Core.h"
#include "app/util/RuntimeConfig.h"
#include "app/util/Bidi.h"
#include "app/util/GlTexture.h"
#include "app/util/Utf8.h"
#include "render/FontFallback.h"
#include "app/util/UtilLog.h"
#include "app/util/GlLoader.h"
#include "app/util/GLColor.h"
#include "render/Rend.h"


namespace {

std::string ConfiguredFontFile() { return RuntimeConfig::FontFile(); }

std::string ConfiguredAssetsDir() { return RuntimeConfig::AssetsDir(); }

bool FileOpens(const std::string& path) {
    if (path.empty()) return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// Null before the core or its renderer exists; callers then skip flushing and drawing.
Rend* CoreRend() { return g_Core ? g_Core->rend : nullptr; }

// The window's pixel size for turning cells into NDC.
void WindowSize(int* w, int* h) {
    *w = 0;
    *h = 0;
    if (Rend* r = CoreRend()) r->WindowPixelSize(w, h);
}

// A static object, because the overloads without a colour pass its address on.
const GLColor& White() {
    static const GLColor white(1, 1, 1, 1);
    return white;
}

}  // namespace

// Only picks the font file and creates an empty cache. No font is opened until Init.
TTF::TTF() {
    fontFile = ConfiguredFontFile();
    cache = new TTFCache();
}

TTF::~TTF() {
    // Has to run before the delete, since it closes the fonts and textures through the cache.
    Shutdown();
    delete cache;
    cache = nullptr;
}

// Limits the size to 8..256 and rounds up to even: 13 and 14 share an atlas of 14, 3 becomes 8 and
// 300 becomes 256. Atlases, glyph pages and error reports are all kept by this size.
int TTF::AtlasSize(int size) {
    const int s = std::clamp(size, 8, 256);
    return (s + 1) & ~1;
}

std::string TTF::FallbackFontPath() const { return ConfiguredAssetsDir() + "/JetBrainsMono-Medium.ttf"; }

// Reports at most one error per atlas size, whichever method met it, so a missing font does not
// fill the log on every frame. Init and Shutdown forget the reported sizes.
void TTF::ReportError(const char* format, int size, const char* what) {
    const int s = AtlasSize(size);
    if (cache) {
        if (!cache->reportedSizes.insert(s).second) return;
    }
    char message[1024];
    std::snprintf(message, sizeof message, "%s", what);
    // The format is one of this file's own messages with a single "%s".
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    UtilLog(format, message);
#pragma GCC diagnostic pop
}

// May be called again: failed sizes are forgotten, so they get a new attempt.
bool TTF::Init() {
    if (!cache) cache = new TTFCache();
    cache->failedSizes.clear();
    cache->reportedSizes.clear();
    // If SDL_ttf is already running, ownsSdlTtf is not set here, and Shutdown leaves the library
    // to whoever started it.
    if (TTF_WasInit() != 0) {
        cache->initialised = true;
    } else if (TTF_Init() != 0) {
        UtilLog("<Error> TTF_Init() failed: %s\n", SDL_GetError());
        cache->initialised = false;
        return false;
    } else {
        cache->initialised = true;
        cache->ownsSdlTtf = true;
    }
    if (!FileOpens(fontFile)) {
        const std::string fallback = FallbackFontPath();
        if (fallback == fontFile || !FileOpens(fallback)) {
            UtilLog("%s", ("<Error> Font File '" + fontFile + "' not found.\n").c_str());
            return false;
        }
        // GetFont opens whatever fontFile names, so the replacement has to be stored here.
        fontFile = fallback;
    }
    try {
        // Building the reference atlas now brings font errors out at start and not at the first
        // draw. It also uploads a texture, so the GL context has to be current.
        GetAtlas(referenceSize);
        return true;
    } catch (const std::exception& e) {
        UtilLog("<Error> TTF::Init() - %s\n", e.what());
        return false;
    }
}

// Opens each even size once and keeps it in the cache, which owns the font until Shutdown closes
// it. Callers must not close it. Throws if neither font file opens.
TTF_Font* TTF::GetFont(int size) {
    if (!cache) throw std::runtime_error("TTF not constructed");
    if (!cache->initialised) throw std::runtime_error("TTF::Init() was not called");
    const int s = (size + 1) & ~1;
    auto it = cache->fonts.find(s);
    if (it != cache->fonts.end()) return it->second;
    TTF_Font* font = TTF_OpenFont(fontFile.c_str(), s);
    if (!font) {
        const std::string fallback = FallbackFontPath();
        if (fallback != fontFile) {
            font = TTF_OpenFont(fallback.c_str(), s);
            // The switch is permanent, so sizes opened later try the fallback first and do not mix
            // two typefaces.
            if (font) fontFile = fallback;
        }
    }
    if (!font) {
        const char* error = SDL_GetError();
        throw std::runtime_error(error && *error ? error : "TTF_OpenFont failed");
    }
    TTF_SetFontHinting(font, TTF_HINTING_NORMAL);
    TTF_SetFontKerning(font, 1);
    TTF_SetFontStyle(font, TTF_STYLE_NORMAL);
    cache->fonts[s] = font;
    return font;
}

// A clamped texture from tightly packed rows, left bound to the 2D target
// (callers unbind it); linear filtering when smooth. RGBA bytes, or with
// coverage one byte a texel that reads as white with that coverage.
static GLuint UploadTexture(int width, int height, const void* pixels, bool smooth, bool coverage) {
    if (Rend* r = CoreRend()) r->Flush();  // texture calls see the queued drawing done
    TextureUpload upload;
    upload.width = width;
    upload.height = height;
    upload.pixels = pixels;
    upload.coverage = coverage;
    upload.minFilter = upload.magFilter = smooth ? GL_LINEAR : GL_NEAREST;
    upload.keepBound = true;
    return UploadTexture2D(upload);
}


// Returns the atlas for the rounded size, building it on the first request. The reference points
// into the cache and ends when Shutdown clears it. Every cell has the same width and height, which
// is what lets callers measure text by counting cells.
const GlyphAtlas& TTF::GetAtlas(int size) {
    if (!cache) throw std::runtime_error("TTF not constructed");
    if (!cache->initialised) throw std::runtime_error("TTF::Init() was not called");
    const int s = AtlasSize(size);
    auto found = cache->atlases.find(s);
    if (found != cache->atlases.end()) return found->second;
    // A size that failed once fails the same way again: no new attempt to
    // open the font on every call of every frame.
    auto failed = cache->failedSizes.find(s);
    if (failed != cache->failedSizes.end()) throw std::runtime_error(failed->second);

    TTF_Font* font = nullptr;
    try {
        font = GetFont(s);
    } catch (const std::exception& e) {
        cache->failedSizes[s] = e.what();
        throw;
    }
    if (!font) {
        cache->failedSizes[s] = "No TTF font available";
        throw std::runtime_error("No TTF font available");
    }

    // With smoothing on, one empty texel on each side keeps the linear filter from mixing in the
    // neighbouring cell.
    const int pad = smooth ? 1 : 0;
    int advanceMax = 0, widthMax = 0, heightMax = 0;
    // The printable ASCII characters set the cell size; a character without metrics is left out of
    // the measure.
    for (Uint16 k = 32; k <= 126; ++k) {
        int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
        if (TTF_GlyphMetrics(font, k, &minx, &maxx, &miny, &maxy, &advance) != 0) continue;
        advanceMax = std::max(advanceMax, advance);
        widthMax = std::max(widthMax, maxx - minx);
        heightMax = std::max(heightMax, maxy - miny);
    }
    const int ch = std::max(
        1, std::max({s, heightMax, TTF_FontHeight(font), TTF_FontLineSkip(font)}) + 2 * pad);
    // Keeps cells at least as wide, for their height, as the reference cell: a reference of 10 by
    // 20 and a height of 30 require 15. A wider glyph or advance still wins.
    const double ratio =
        referenceSize < 1 ? 0.5 : static_cast<double>(referenceCellWidth) / referenceSize;
    const int cw = std::max(std::max(1, std::max(advanceMax, widthMax) + 2 * pad),
                            static_cast<int>(std::lround(ratio * ch)));
    const int c = columns < 1 ? 16 : columns;
    int r = rows < 1 ? 8 : rows;
    // The loops below need 128 cells. Sixteen columns and 8 rows are just enough; 10 columns and 8
    // rows hold only 80, so the rows become (10 + 127) / 10 = 13.
    if (c * r <= 127) r = (c + 127) / c;

    GlyphAtlas atlas;
    atlas.size = s;
    // A first value, used if 'H' cannot be rendered; otherwise the loop below replaces it.
    atlas.baseline = std::clamp(pad + TTF_FontAscent(font), 0, ch);
    atlas.cellWidth = cw;
    atlas.cellHeight = ch;
    atlas.columns = c;
    atlas.rows = r;
    atlas.textureWidth = cw * c;
    atlas.textureHeight = ch * r;
    atlas.margin = pad;
    const int texW = atlas.textureWidth, texH = atlas.textureHeight;
    std::vector<unsigned char> coverage(static_cast<std::size_t>(texW) * texH, 0);
    const int ascent = TTF_FontAscent(font);
    const double xScale = referenceSize < 1 ? 1.0 : static_cast<double>(ch) / referenceSize;
    // Texture coordinates stop half a texel inside the cell, at the centres of its outer texels,
    // so smoothing does not read across the edge.
    const float inset = smooth ? 0.5f : 0.0f;
    const SDL_Color white{255, 255, 255, 255};

    for (int k = 0; k < 128; ++k) {
        const int X = (k % c) * cw, Y = (k / c) * ch;
        atlas.left[k] = (X + inset) / texW;
        atlas.right[k] = (X + cw - inset) / texW;
        atlas.top[k] = (Y + inset) / texH;
        atlas.bottom[k] = (Y + ch - inset) / texH;
        // All 128 codes have coordinates, but control codes get no picture. Cell 0 therefore
        // serves as the empty cell for codes that cannot be shown.
        if (k < 32 || k > 126) continue;
        SDL_Surface* rendered = TTF_RenderGlyph_Blended(font, static_cast<Uint16>(k), white);
        if (!rendered) continue;
        SDL_Surface* glyph = SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ABGR8888, 0);
        SDL_FreeSurface(rendered);
        if (!glyph) continue;
        const int gw = glyph->w, gh = glyph->h;
        if (gw <= 0 || gh <= 0) {
            SDL_FreeSurface(glyph);
            continue;
        }
        int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
        const bool metrics =
            TTF_GlyphMetrics(font, static_cast<Uint16>(k), &minx, &maxx, &miny, &maxy, &advance) == 0;
        // Centres the picture between the paddings: with a cell of 12, padding 1 and a picture 8
        // wide, gx is 1 + (10 - 8) / 2 = 2 before the offset. The clamp keeps a picture that fits
        // inside its cell and starts a wider one at 0.
        int gx = pad + (std::max(cw - 2 * pad, 1) - gw) / 2 +
                 static_cast<int>(std::lround(glyphXOffset * xScale));
        gx = std::clamp(gx, 0, std::max(cw - gw, 0));
        int gy = metrics ? pad + ascent - maxy : pad + (std::max(ch - 2 * pad, 1) - gh) / 2;
        gy = std::clamp(gy, 0, std::max(ch - gh, 0));
        // The glyph's picture has the baseline at the font's ascent.
        if (k == 'H') atlas.baseline = gy + ascent;
        if (SDL_MUSTLOCK(glyph)) SDL_LockSurface(glyph);
        const auto* pixels = static_cast<const unsigned char*>(glyph->pixels);
        for (int j = 0; j < gh; ++j) {
            // A glyph larger than its cell is cut at the cell's edge.
            if (gy + j >= ch) break;
            // Rows are stepped by pitch because SDL may pad them beyond 4 * gw bytes.
            const unsigned char* row = pixels + static_cast<std::size_t>(j) * glyph->pitch;
            for (int i = 0; i < gw; ++i) {
                if (gx + i >= cw) break;
                const unsigned char alpha = row[4 * i + 3];
                if (alpha == 0) continue;
                const std::size_t at = static_cast<std::size_t>(Y + gy + j) * texW + (X + gx + i);
                if (at >= coverage.size()) continue;
                coverage[at] = std::max(coverage[at], alpha);
            }
        }
        if (SDL_MUSTLOCK(glyph)) SDL_UnlockSurface(glyph);
        SDL_FreeSurface(glyph);
    }

    // Each cell's ink, grown by two pixels on every side: a pixel further
    // out blends texels that are all empty (the smoothing's filter reaches
    // one texel, the cell's half-texel inset less than one more).
    constexpr int kInkMargin = 2;
    for (int k = 0; k < 128; ++k) {
        const int X = (k % c) * cw, Y = (k / c) * ch;
        // The bounds start inside out, so an empty cell still has x1 <= x0 after the scan. x1 and
        // y1 lie one past the last inked texel.
        int x0 = cw, x1 = 0, y0 = ch, y1 = 0;
        for (int j = 0; j < ch; ++j)
            for (int i = 0; i < cw; ++i)
                if (coverage[static_cast<std::size_t>(Y + j) * texW + (X + i)] != 0) {
                    x0 = std::min(x0, i);
                    x1 = std::max(x1, i + 1);
                    y0 = std::min(y0, j);
                    y1 = std::max(y1, j + 1);
                }
        if (x1 <= x0) continue;  // empty: the part stays (0, 0, 0, 0)
        // Stored as fractions of the cell so that they fit any drawn size. Ink in columns 3 to 8
        // of a cell 12 wide gives 1/12 to 11/12 with the margin.
        atlas.inkLeft[k] = static_cast<float>(std::max(x0 - kInkMargin, 0)) / cw;
        atlas.inkRight[k] = static_cast<float>(std::min(x1 + kInkMargin, cw)) / cw;
        atlas.inkTop[k] = static_cast<float>(std::max(y0 - kInkMargin, 0)) / ch;
        atlas.inkBottom[k] = static_cast<float>(std::min(y1 + kInkMargin, ch)) / ch;
    }

    // The colour is white everywhere and the coverage goes into alpha, so the edges of letters
    // differ only in how opaque they are.
    std::vector<unsigned char> rgba(coverage.size() * 4);
    for (std::size_t i = 0; i < coverage.size(); ++i) {
        rgba[4 * i + 0] = 255;
        rgba[4 * i + 1] = 255;
        rgba[4 * i + 2] = 255;
        rgba[4 * i + 3] = coverage[i];
    }
    GLuint tex = UploadTexture(texW, texH, rgba.data(), smooth, false);
    // UploadTexture leaves the texture bound, so it is released here.
    glBindTexture(GL_TEXTURE_2D, 0);
    atlas.texture = tex;
    return cache->atlases.emplace(s, atlas).first->second;
}

// Always at least 1, so layout code can divide by it. If the atlas fails, the width is estimated
// from the reference cell: a ratio of 0.5 at size 20 gives 10.
int TTF::GetCellWidth(int size) {
    try {
        return std::max(1, GetAtlas(size).cellWidth);
    } catch (const std::exception& e) {
        ReportError("<Error> TTF::GetCellWidth() - %s\n", size, e.what());
        double r = referenceSize < 1 ? 0.5 : static_cast<double>(referenceCellWidth) / referenceSize;
        r = std::clamp(r, 0.2, 1.5);
        return std::max(1, static_cast<int>(std::lround(r * std::max(size, 1))));
    }
}

int TTF::GetCellHeight(int size) {
    try {
        return std::max(1, GetAtlas(size).cellHeight);
    } catch (const std::exception& e) {
        ReportError("<Error> TTF::GetCellHeight() - %s\n", size, e.what());
        // Without an atlas, the requested size stands in for the height.
        return std::max(size, 1);
    }
}

// Zero means there is no atlas, with the error already reported. Draw methods call this first, and
// the GetAtlas call after it then finds the finished atlas and does not throw.
unsigned TTF::GetAtlasTexture(int size) {
    try {
        return GetAtlas(size).texture;
    } catch (const std::exception& e) {
        ReportError("<Error> TTF::GetAtlasTexture() - %s\n", size, e.what());
        return 0;
    }
}

void TTF::GetGlyphUV(int code, int size, float* left, float* top, float* right, float* bottom) {
    try {
        const GlyphAtlas& a = GetAtlas(size);
        // Codes outside the atlas get the empty cell of code 0.
        const int k = code >= 0 && code < 128 ? code : 0;
        *left = a.left[k];
        *top = a.top[k];
        *right = a.right[k];
        *bottom = a.bottom[k];
    } catch (const std::exception& e) {
        ReportError("<Error> TTF::GetGlyphUV() - %s\n", size, e.what());
        *left = *top = *right = *bottom = 0.0f;
    }
}

// ---- glyph pages ----

namespace {

constexpr int kPageSide = 2048;  // the largest page, in texels

// The size fills the upper 32 bits and the code point the lower, so one character at two sizes has
// two entries.
std::uint64_t GlyphKey(int size, char32_t codePoint) {
    return (static_cast<std::uint64_t>(size) << 32) | static_cast<std::uint64_t>(codePoint);
}

std::uint64_t CurrentFrame() {
    Rend* r = CoreRend();
    return r ? r->frameCounter : 0;
}

// Coverage (0..1) of a picture, shrunk by f (0 < f <= 1) with a box filter:
// each texel of the result averages the part of the picture it covers.
std::vector<float> Shrink(const std::vector<float>& src, int w, int h, double f, int* outW, int* outH) {
    // Rounded up so that a partly covered last texel is kept: 31 wide at a factor of 0.5 gives 16.
    const int tw = std::max(1, static_cast<int>(std::ceil(w * f))), th = std::max(1, static_cast<int>(std::ceil(h * f)));
    // One axis at a time: n source texels into m, weights by overlap.
    const auto axis = [f](int n, int m) {
        // For each result texel, the source texels it covers and their weights. At a factor of
        // 0.5, texel 0 covers sources 0 and 1 with weight 0.5 each. A last texel that reaches past
        // the picture has a smaller sum, as if empty space followed.
        std::vector<std::vector<std::pair<int, double>>> taps(static_cast<std::size_t>(m));
        for (int i = 0; i < m; ++i) {
            const double a = i / f, b = std::min((i + 1) / f, static_cast<double>(n));
            for (int k = static_cast<int>(std::floor(a)); k < b && k < n; ++k) {
                const double overlap = std::min(b, k + 1.0) - std::max(a, static_cast<double>(k));
                if (overlap > 0) taps[static_cast<std::size_t>(i)].push_back({k, overlap * f});
            }
        }
        return taps;
    };
    const auto tx = axis(w, tw), ty = axis(h, th);
    // The width is reduced first into rows, then the height into out; this needs far fewer steps
    // than weighting whole rectangles.
    std::vector<float> rows(static_cast<std::size_t>(tw) * h, 0.0f), out(static_cast<std::size_t>(tw) * th, 0.0f);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < tw; ++i) {
            double v = 0;
            for (const auto& [k, wgt] : tx[static_cast<std::size_t>(i)]) v += src[static_cast<std::size_t>(y) * w + k] * wgt;
            rows[static_cast<std::size_t>(y) * tw + i] = static_cast<float>(v);
        }
    for (int j = 0; j < th; ++j)
        for (int i = 0; i < tw; ++i) {
            double v = 0;
            for (const auto& [k, wgt] : ty[static_cast<std::size_t>(j)]) v += rows[static_cast<std::size_t>(k) * tw + i] * wgt;
            // Rounding in the weights can push full coverage slightly above 1.
            out[static_cast<std::size_t>(j) * tw + i] = static_cast<float>(std::min(v, 1.0));
        }
    *outW = tw;
    *outH = th;
    return out;
}

// Columns from .. to - 1 of a picture w texels wide (h high) stretched or
// squeezed to width texels, linearly between neighbouring columns.
std::vector<float> FitColumns(const std::vector<float>& src, int w, int h, int from, int to, int width) {
    std::vector<float> out(static_cast<std::size_t>(width) * h, 0.0f);
    const double scale = static_cast<double>(to - from) / width;
    for (int x = 0; x < width; ++x) {
        // Maps the centre of a result texel back to a source column and keeps it within the range.
        // Stretching columns 2 to 5 over 8 texels, x = 3 lands on 2 + 1.75 - 0.5 = 3.25: three
        // quarters of column 3 and one quarter of column 4.
        const double at = std::clamp(from + (x + 0.5) * scale - 0.5, static_cast<double>(from), to - 1.0);
        const int k0 = static_cast<int>(std::floor(at)), k1 = std::min(k0 + 1, to - 1);
        const double t = at - k0;
        for (int y = 0; y < h; ++y) {
            const std::size_t row = static_cast<std::size_t>(y) * w;
            out[static_cast<std::size_t>(y) * width + x] =
                static_cast<float>(src[row + k0] * (1 - t) + src[row + k1] * t);
        }
    }
    return out;
}

// A hollow box in a slot of w x h texels, from the capitals' top to the
// baseline: the picture of a character no font has.
void DrawMissingBox(std::vector<unsigned char>& slot, int w, int h, int pad, int baseline, int size) {
    // The line's thickness grows with the size: 1 texel at 14, 2 at 28.
    const int t = std::max(1, size / 14);
    const int x0 = pad + std::max(1, w / 8), x1 = w - pad - std::max(1, w / 8);
    const int y1 = std::clamp(baseline, t + 1, h - pad);
    // The box rises 0.72 of the size above the baseline, 14 texels at size 20. The limits keep it
    // below the padding and leave it taller than its line is thick.
    const int y0 = std::clamp(y1 - static_cast<int>(std::lround(size * 0.72)), pad, y1 - t - 1);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (y < y0 + t || y >= y1 - t || x < x0 + t || x >= x1 - t)
                slot[static_cast<std::size_t>(y) * w + x] = 255;
}

}  // namespace

std::size_t TTF::GlyphPageBytes() const { return cache ? cache->pageBytes : 0; }

// Dropped pages stay in the list as slots of width 0, so they must not be counted.
int TTF::GlyphPageCount() const {
    if (!cache) return 0;
    return static_cast<int>(std::count_if(cache->pages.begin(), cache->pages.end(),
                                          [](const GlyphPage& p) { return p.width > 0; }));
}

// Pages touched since the last call carry the current useClock and cannot be dropped. Advancing it
// starts a new draw and gives up that protection for the pages of the previous one.
void TTF::NextTextDraw() {
    if (cache) ++cache->useClock;
}

// Tries the main font, then the fallback fonts in their order. Returns null if none has the
// character, and MakePageGlyph then uses the missing box. The fonts belong to the cache.
TTF_Font* TTF::FontForCodePoint(char32_t codePoint, int size) {
    TTF_Font* main = GetFont(size);
    if (main && TTF_GlyphIsProvided32(main, codePoint)) return main;
    if (!cache->fallback) {
        // Created even if loading fails, so the search for fallback fonts runs once and not for
        // each unknown character. Shutdown resets it.
        cache->fallback = std::make_unique<FontFallback>();
        std::string error;
        if (!cache->fallback->Load(&error)) UtilLog("(WW) TTF: no fallback fonts: %s\n", error.c_str());
    }
    const FontFallback& fonts = *cache->fallback;
    const int even = (size + 1) & ~1;
    // Each round asks for the next candidate after the last one; a negative index ends the search.
    for (int i = fonts.FontFor(codePoint, 0); i >= 0; i = fonts.FontFor(codePoint, i + 1)) {
        const auto key = std::make_pair(i, even);
        auto it = cache->fallbackFonts.find(key);
        if (it == cache->fallbackFonts.end()) {
            TTF_Font* font = TTF_OpenFontIndex(fonts.Face(i).file.c_str(), even, fonts.Face(i).index);
            if (font) {
                TTF_SetFontHinting(font, TTF_HINTING_NORMAL);
                TTF_SetFontStyle(font, TTF_STYLE_NORMAL);
            }
            it = cache->fallbackFonts.emplace(key, font).first;  // null: not tried again
        }
        // The opened font is asked itself, since being listed for a character does not prove that
        // this file has the glyph.
        if (it->second && TTF_GlyphIsProvided32(it->second, codePoint)) return it->second;
    }
    return nullptr;
}

// Runs the same search as drawing, then finds the file by comparing font pointers. The answer is
// empty if no font has the character or an error occurred.
std::string TTF::GlyphFontFile(char32_t codePoint) {
    try {
        const int s = AtlasSize(referenceSize);
        TTF_Font* font = FontForCodePoint(codePoint, s);
        if (!font) return std::string();
        if (font == GetFont(s)) return fontFile;
        for (const auto& [key, f] : cache->fallbackFonts)
            if (f == font) return cache->fallback->Face(key.first).file;
    } catch (const std::exception& e) {
        ReportError("<Error> TTF::GlyphFontFile() - %s\n", referenceSize, e.what());
    }
    return std::string();
}

// Forgets the page's characters, so their next use renders them anew. The slot stays in the list
// because pageGlyphs refers to pages by index, and removing one would shift the rest. The byte
// count has to be reduced before the page's size is cleared.
void TTF::DropPage(std::size_t index) {
    GlyphPage& page = cache->pages[index];
    for (std::uint64_t key : page.keys) cache->pageGlyphs.erase(key);
    if (page.texture && SDL_GL_GetCurrentContext()) glDeleteTextures(1, &page.texture);
    cache->pageBytes -= static_cast<std::size_t>(page.width) * page.height;
    page = GlyphPage{};
}

// Finds or makes a page on which the next cells are free in one row, and returns its index. The
// pen does not move past those cells here; MakePageGlyph does that after writing. Returns -1 if
// the budget is taken up by pages that the current text uses.
int TTF::PageWithRoom(const GlyphAtlas& a, int cells) {
    const int need = cells * a.cellWidth;
    for (std::size_t i = 0; i < cache->pages.size(); ++i) {
        GlyphPage& p = cache->pages[i];
        // A page serves a single font size, so all its rows have the same height.
        if (p.size != a.size || p.width == 0) continue;
        if (p.penX + need > p.width) {
            // A new row needs its own height below the current one. With rows of 20 on a page 60
            // high, penY 20 leaves room for one more (20 + 40 = 60), and penY 40 does not.
            if (p.penY + 2 * a.cellHeight > p.height) continue;
            p.penX = 0;
            p.penY += a.cellHeight;
        }
        return static_cast<int>(i);
    }
    // At least two cells wide (a wide character) and one high.
    const int width = a.cellWidth * std::max(2, std::min(glyphPageColumns, kPageSide / a.cellWidth));
    // The configured count is cut to what fits in kPageSide: cells 30 high allow at most 68 rows.
    const int height = a.cellHeight * std::max(1, std::min(glyphPageRows, kPageSide / a.cellHeight));
    const std::size_t bytes = static_cast<std::size_t>(width) * height;
    // The least recently used pages go, but none that the text draw under
    // way already used; a page drawn earlier in this frame goes only after
    // the renderer has drawn what it queued.
    while (cache->pageBytes > 0 && cache->pageBytes + bytes > glyphPageBudget) {
        // The list's size stands for no victim found. Since the loop stops at zero bytes, a page
        // larger than the whole budget is still made once all others are gone.
        std::size_t victim = cache->pages.size();
        for (std::size_t i = 0; i < cache->pages.size(); ++i) {
            const GlyphPage& p = cache->pages[i];
            if (p.width == 0 || p.lastUse == cache->useClock) continue;
            if (victim == cache->pages.size() || p.lastUse < cache->pages[victim].lastUse) victim = i;
        }
        if (victim == cache->pages.size()) return -1;
        if (cache->pages[victim].lastFrame == CurrentFrame())
            if (Rend* r = CoreRend()) r->Flush();
        DropPage(victim);
    }
    // An emptied slot is used again before the list grows.
    std::size_t slot = 0;
    while (slot < cache->pages.size() && cache->pages[slot].width != 0) ++slot;
    if (slot == cache->pages.size()) cache->pages.emplace_back();
    GlyphPage& page = cache->pages[slot];
    page.size = a.size;
    page.width = width;
    page.height = height;
    // One byte a texel, read as white with that coverage, like the atlas.
    const std::vector<unsigned char> zeros(bytes, 0);
    page.texture = UploadTexture(width, height, zeros.data(), smooth, true);
    glBindTexture(GL_TEXTURE_2D, 0);
    cache->pageBytes += bytes;
    return static_cast<int>(slot);
}

// Renders one character, writes it to a page and records it under its code point. Codes from
// kMissingGlyph on are not characters but boxes: the first is one cell wide, the next two. Returns
// false if no page has room, and then the caller may start a new draw and try again.
bool TTF::MakePageGlyph(char32_t codePoint, const GlyphAtlas& a, GlyphCell* out) {
    const int s = a.size;
    const bool box = codePoint >= kMissingGlyph;
    const int cells = box ? static_cast<int>(codePoint - kMissingGlyph) + 1 : CodePointCells(codePoint);
    TTF_Font* font = box ? nullptr : FontForCodePoint(codePoint, s);
    SDL_Surface* glyph = nullptr;
    if (font) {
        const SDL_Color white{255, 255, 255, 255};
        if (SDL_Surface* rendered = TTF_RenderGlyph32_Blended(font, codePoint, white)) {
            glyph = SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ABGR8888, 0);
            SDL_FreeSurface(rendered);
        }
    }
    if (!box && !glyph) {
        // No font has it: the character is the replacement box of its cells,
        // kept under its own code point as well.
        if (!PageGlyph(kMissingGlyph + static_cast<char32_t>(cells - 1), s, out)) return false;
        const std::uint64_t boxKey = GlyphKey(s, kMissingGlyph + static_cast<char32_t>(cells - 1));
        const std::size_t page = cache->pageGlyphs.at(boxKey).first;
        cache->pageGlyphs[GlyphKey(s, codePoint)] = {page, *out};
        // The page has to list this key too; otherwise DropPage would leave an entry that points
        // to a deleted texture.
        cache->pages[page].keys.push_back(GlyphKey(s, codePoint));
        return true;
    }
    // Settled before the picture is worked on, so a full cache costs no scaling.
    const int index = PageWithRoom(a, cells);
    if (index < 0) {
        if (glyph) SDL_FreeSurface(glyph);
        return false;
    }
    const int pad = a.margin, w = cells * a.cellWidth, h = a.cellHeight;
    std::vector<unsigned char> slot(static_cast<std::size_t>(w) * h, 0);
    if (box) {
        DrawMissingBox(slot, w, h, pad, a.baseline, s);
    } else {
        // The picture's coverage and the rows and columns that hold ink.
        const int sw = glyph->w, sh = glyph->h;
        std::vector<float> cover(static_cast<std::size_t>(std::max(sw, 0)) * std::max(sh, 0), 0.0f);
        // These bounds start reversed. A picture without ink leaves inkBottom at -1, and the
        // character becomes an empty cell.
        int inkTop = sh, inkBottom = -1;
        if (SDL_MUSTLOCK(glyph)) SDL_LockSurface(glyph);
        for (int y = 0; y < sh; ++y) {
            const auto* row = static_cast<const unsigned char*>(glyph->pixels) + static_cast<std::size_t>(y) * glyph->pitch;
            for (int x = 0; x < sw; ++x) {
                const unsigned char alpha = row[4 * x + 3];
                if (!alpha) continue;
                cover[static_cast<std::size_t>(y) * sw + x] = alpha / 255.0f;
                inkTop = std::min(inkTop, y);
                inkBottom = std::max(inkBottom, y);
            }
        }
        if (SDL_MUSTLOCK(glyph)) SDL_UnlockSurface(glyph);
        const int ascent = TTF_FontAscent(font);
        SDL_FreeSurface(glyph);
        if (inkBottom >= 0) {
            // Shrunk (never enlarged) to fit its cells, centred across them,
            // its baseline on the atlas's baseline, moved up or down only
            // where its ink would leave the cells.
            const int availW = std::max(w - 2 * pad, 1), availH = std::max(h - 2 * pad, 1);
            // One factor serves both directions, so the shape keeps its proportions. A picture 30
            // wide in 20 texels gives 0.667; if the ink is still too high at that scale, the
            // height sets a smaller factor.
            double f = 1.0;
            if (sw > availW) f = static_cast<double>(availW) / sw;
            const int inkH = inkBottom - inkTop + 1;
            if (inkH * f > availH) f = static_cast<double>(availH) / inkH;
            int tw = sw, th = sh;
            if (f < 1.0) cover = Shrink(cover, sw, sh, f, &tw, &th);
            int x0 = pad + (availW - tw) / 2;
            // A joined form of an Arabic letter reaches the edge of its cells
            // on each side where it joins, so that its stroke meets its
            // neighbour's: moved to that edge, or, joined on both sides,
            // stretched from edge to edge.
            if (const int sides = JoinedFormSides(codePoint)) {
                // Looks for the inked columns of the scaled picture, because its empty side
                // bearings would leave a gap between joined letters.
                int inkLeft = tw, inkRight = -1;
                for (int y = 0; y < th; ++y)
                    for (int x = 0; x < tw; ++x)
                        if (cover[static_cast<std::size_t>(y) * tw + x] > 0.02f) {
                            inkLeft = std::min(inkLeft, x);
                            inkRight = std::max(inkRight, x);
                        }
                if (inkRight >= inkLeft) {
                    if (sides == (kJoinsLeft | kJoinsRight)) {
                        // The stretched picture is exactly the slot's width, padding included, so
                        // both strokes reach the edges.
                        cover = FitColumns(cover, tw, th, inkLeft, inkRight + 1, w);
                        tw = w;
                        x0 = 0;
                    } else if (sides == kJoinsRight) {
                        // Puts the last inked column on the slot's last texel: a slot 12 wide with
                        // ink up to column 7 starts at 12 - 1 - 7 = 4. The other branch puts the
                        // first inked column on texel 0.
                        x0 = w - 1 - inkRight;
                    } else {
                        x0 = -inkLeft;
                    }
                }
            }
            // The ascent shrinks with the picture, so the baseline still meets the atlas's
            // baseline.
            int y0 = a.baseline - static_cast<int>(std::lround(ascent * f));
            const int top = y0 + static_cast<int>(std::floor(inkTop * f));
            const int bottom = y0 + static_cast<int>(std::ceil((inkBottom + 1) * f));
            int shift = 0;
            // The bottom is corrected first and the top last, so the top wins if both stick out.
            // With h = 24 and padding 1, a bottom of 25 gives a shift of -2; if the top was at 1,
            // the next line sets the shift back to 0.
            if (bottom > h - pad) shift = (h - pad) - bottom;
            if (top + shift < pad) shift = pad - top;
            y0 += shift;
            for (int y = 0; y < th; ++y) {
                const int ty = y0 + y;
                // Blank rows of the picture may lie outside the slot even when its ink fits, so
                // they are skipped here.
                if (ty < 0 || ty >= h) continue;
                for (int x = 0; x < tw; ++x) {
                    const int tx = x0 + x;
                    if (tx < 0 || tx >= w) continue;
                    const float v = cover[static_cast<std::size_t>(y) * tw + x];
                    auto& texel = slot[static_cast<std::size_t>(ty) * w + tx];
                    texel = std::max<unsigned char>(texel, static_cast<unsigned char>(std::lround(v * 255.0f)));
                }
            }
        }
    }
    // Taken by index only now: PageWithRoom may have added a page, which can move the whole list
    // in memory.
    GlyphPage& page = cache->pages[static_cast<std::size_t>(index)];
    // Queued drawing has to be finished before the texture binding and a page's contents change.
    if (Rend* r = CoreRend()) r->Flush();
    glBindTexture(GL_TEXTURE_2D, page.texture);
    // Rows are w bytes long with no padding. At GL's default alignment of 4, a width such as 10
    // would be read with two extra bytes per row and the picture would slant.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, page.penX, page.penY, w, h, GL_RED, GL_UNSIGNED_BYTE, slot.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    const float inset = smooth ? 0.5f : 0.0f;
    GlyphCell cell;
    cell.texture = page.texture;
    cell.cells = cells;
    cell.left = (page.penX + inset) / page.width;
    cell.right = (page.penX + w - inset) / page.width;
    cell.top = (page.penY + inset) / page.height;
    cell.bottom = (page.penY + h - inset) / page.height;
    // Moving the pen takes the cells, so the next character goes to their right.
    page.penX += w;
    page.lastUse = cache->useClock;
    page.lastFrame = CurrentFrame();
    const std::uint64_t key = GlyphKey(s, codePoint);
    page.keys.push_back(key);
    cache->pageGlyphs[key] = {static_cast<std::size_t>(index), cell};
    *out = cell;
    return true;
}

// Looks the character up and makes it on a miss. A hit also marks its page as used by this draw
// and frame, which protects the page while the text's quads are still being collected. Throws if
// the atlas cannot be built.
bool TTF::PageGlyph(char32_t codePoint, int size, GlyphCell* out) {
    const GlyphAtlas& a = GetAtlas(size);
    auto it = cache->pageGlyphs.find(GlyphKey(a.size, codePoint));
    if (it != cache->pageGlyphs.end()) {
        GlyphPage& page = cache->pages[it->second.first];
        page.lastUse = cache->useClock;
        page.lastFrame = CurrentFrame();
        *out = it->second.second;
        return true;
    }
    return MakePageGlyph(codePoint, a, out);
}

// Gives the texture and coordinates for one character, for callers that draw it themselves. The
// result is a default cell if the character cannot be made.
GlyphCell TTF::GetGlyph(char32_t codePoint, int size) {
    GlyphCell cell;
    // Surrogates and values above 0x10FFFF are not characters. Replacing them here also keeps
    // callers from reaching the codes of the missing boxes.
    if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) codePoint = kReplacementCharacter;
    try {
        const GlyphAtlas& a = GetAtlas(size);
        // Control characters (C0, DEL and C1) are empty cells.
        if (codePoint < 0xA0) {
            const int k = codePoint < 128 ? static_cast<int>(codePoint) : 0;
            return GlyphCell{a.texture, a.left[k], a.top[k], a.right[k], a.bottom[k], 1};
        }
        if (!PageGlyph(codePoint, size, &cell)) {
            // All the pages were in use, so a new draw is begun to let old ones go. Cells returned
            // by earlier calls may then name a texture that has been deleted.
            NextTextDraw();
            if (!PageGlyph(codePoint, size, &cell)) return GlyphCell{};
        }
    } catch (const std::exception& e) {
        ReportError("<Error> TTF::GetGlyph() - %s\n", size, e.what());
        return GlyphCell{};
    }
    return cell;
}

// ---- drawing ----

namespace {

std::vector<GlyphQuad>& QuadList() {
    // Kept between draws so that its memory is used again; callers have to clear it before filling
    // it.
    thread_local std::vector<GlyphQuad> quads;
    return quads;
}

// The quads grouped by texture, each group in the order of its first quad:
// one draw per texture rather than one per run of characters from the same
// texture. (The quads of one text share their colour, so the order in which
// they blend changes no pixel.)
std::vector<GlyphQuad>& GroupedByTexture(std::vector<GlyphQuad>& quads) {
    std::size_t k = 1;
    while (k < quads.size() && quads[k].texture == quads[0].texture) ++k;
    // With a single texture the list is already one group, and nothing is copied.
    if (k == quads.size()) return quads;
    thread_local std::vector<GlyphQuad> grouped;
    thread_local std::vector<unsigned> textures;
    grouped.clear();
    textures.clear();
    // The first quad of each new texture collects all later quads that share it, so textures A B A
    // C become A A B C. The loop ends when every quad has been taken.
    for (std::size_t first = 0; grouped.size() < quads.size(); ++first) {
        const unsigned texture = quads[first].texture;
        if (std::find(textures.begin(), textures.end(), texture) != textures.end()) continue;
        textures.push_back(texture);
        for (std::size_t j = first; j < quads.size(); ++j)
            if (quads[j].texture == texture) grouped.push_back(quads[j]);
    }
    return grouped;
}

void DrawQuadList(std::vector<GlyphQuad>& quads, const GLColor* colour) {
    Rend* rend = CoreRend();
    if (rend && !quads.empty() && rend->Begin()) {
        rend->DrawTexturedQuads(0, GroupedByTexture(quads), colour);
        rend->End();
    }
    // Cleared even when nothing could be drawn, so that quads of one text do not turn up in the
    // next.
    quads.clear();
}

}  // namespace

// Draws one line of text whose cells start at x (NDC) and run dx apart,
// between yBottom and yTop: one quad per character, as wide as its cells, in
// one batch (two where the glyph pages had to make room in between). Text
// written from right to left goes into the cells in the order they show it
// (the line's cells stay the same).
static void DrawCells(TTF& ttf, std::string_view text, int size, const GLColor* colour, const GlyphAtlas& a,
                      float x, float dx, float yBottom, float yTop) {
    std::vector<GlyphQuad>& quads = QuadList();
    quads.clear();
    quads.reserve(text.size());
    // From here on, pages this text touches stay in place until its quads have been handed over.
    ttf.NextTextDraw();
    // Right-to-left stretches in the order the cells show them.
    thread_local std::string shown;
    if (HasRightToLeft(text)) {
        DisplayOrderInto(text, shown);
        // The view now points into shown, which must stay unchanged until the loop has finished.
        text = shown;
    }
    float pen = x;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto b = static_cast<unsigned char>(text[pos]);
        GlyphCell g;
        std::size_t length = 1;
        if (b < 0x80) {
            // ASCII comes straight from the atlas, without a lookup in the glyph pages.
            g = GlyphCell{a.texture, a.left[b], a.top[b], a.right[b], a.bottom[b], 1};
        } else {
            const Utf8Character c = DecodeUtf8(text, pos);
            length = c.length;
            if (c.codePoint < 0xA0) {
                g = GlyphCell{a.texture, a.left[0], a.top[0], a.right[0], a.bottom[0], 1};
            } else {
                try {
                    if (!ttf.PageGlyph(c.codePoint, size, &g)) {
                        // The pages are full of this text's characters: draw
                        // what is done and make room.
                        DrawQuadList(quads, colour);
                        // The quads so far have been handed over, so their pages may now be
                        // dropped. If the second attempt also fails, the character stays blank.
                        ttf.NextTextDraw();
                        if (!ttf.PageGlyph(c.codePoint, size, &g)) g = GlyphCell{};
                    }
                } catch (const std::exception&) {
                    g = GlyphCell{};
                }
                // The width comes from the decoded character, even if its glyph failed, so the
                // rest of the line stays in its columns.
                g.cells = CharacterCells(c);
            }
        }
        const float right = pen + dx * static_cast<float>(g.cells);
        if (b < 0x80) {
            // Only the part of the cell with ink, at the texture coordinates
            // the whole cell gives it; a blank draws nothing.
            const float l = a.inkLeft[b], r = a.inkRight[b], t = a.inkTop[b], d = a.inkBottom[b];
            if (r > l)
                quads.push_back(GlyphQuad{pen + (right - pen) * l, yTop - (yTop - yBottom) * d,
                                          pen + (right - pen) * r, yTop - (yTop - yBottom) * t,
                                          g.left + (g.right - g.left) * l, g.top + (g.bottom - g.top) * d,
                                          g.left + (g.right - g.left) * r, g.top + (g.bottom - g.top) * t, g.texture});
        } else if (g.texture) {
            // Page glyphs have no stored ink bounds, so the whole cell is drawn. A blank cell has
            // texture 0 and adds no quad, but the pen still moves.
            quads.push_back(GlyphQuad{pen, yBottom, right, yTop, g.left, g.bottom, g.right, g.top, g.texture});
        }
        pen = right;
        pos += length;
    }
    DrawQuadList(quads, colour);
}

// One line of text whose vertical centre is y and whose cells start at
// x - anchor x its width: anchor 0 puts the left edge at x, 0.5 the middle,
// 1 the right edge (the last character's cells end at x).
static void DrawAnchoredText(TTF& ttf, const char* text, int size, const GLColor* colour, float x, float y,
                             float anchor) {
    if (!text || !*text) return;
    // Builds the atlas if needed and stops on failure; the GetAtlas call below then finds it
    // ready.
    if (!ttf.GetAtlasTexture(size)) return;
    const GlyphAtlas& a = ttf.GetAtlas(size);
    int W = 0, H = 0;
    WindowSize(&W, &H);
    // NDC spans 2 across the window, so a cell of 10 pixels in a window of 800 is 0.025 wide.
    const float dx = a.cellWidth * 2.0f / W, dh = a.cellHeight * 2.0f / H;
    const std::string_view view(text);
    // Counts cells and not bytes, so wide characters take their full share. Four cells of 0.025
    // centred at x start at x - 0.05.
    const float left = anchor == 0.0f ? x : x - anchor * static_cast<float>(TextCells(view)) * dx;
    DrawCells(ttf, view, size, colour, a, left, dx, y - dh / 2, y + dh / 2);
}

void TTF::DrawText(const char* text, int size, const GLColor* colour, float x, float y) {
    DrawAnchoredText(*this, text, size, colour, x, y, 0.0f);
}

void TTF::DrawTextCentered(const char* text, int size, const GLColor* colour, float x, float y) {
    DrawAnchoredText(*this, text, size, colour, x, y, 0.5f);
}

void TTF::DrawTextRight(const char* text, int size, const GLColor* colour, float x, float y) {
    DrawAnchoredText(*this, text, size, colour, x, y, 1.0f);
}

// x is the left edge and y the top edge of the text, in pixels with y counted from the window's
// bottom. The text therefore fills y - cell height up to y.
void TTF::DrawTextPx(const char* text, int size, const GLColor* colour, float x, float y) {
    if (!text || !*text) return;
    if (!GetAtlasTexture(size)) return;
    const GlyphAtlas& a = GetAtlas(size);
    int W = 0, H = 0;
    WindowSize(&W, &H);
    W = std::max(W, 1);
    H = std::max(H, 1);
    const float cw = static_cast<float>(a.cellWidth), ch = static_cast<float>(a.cellHeight);
    DrawCells(*this, text, size, colour, a, 2.0f * x / W - 1.0f, 2.0f * cw / W, 2.0f * (y - ch) / H - 1.0f,
              2.0f * y / H - 1.0f);
}

// Draws one whole atlas cell, placed in pixels like DrawTextPx. The code is cut to one byte, and
// values from 128 to 255 show the empty cell.
void TTF::DrawGlyph(int code, int size, const GLColor* colour, float x, float y) {
    const unsigned t = GetAtlasTexture(size);
    if (!t) return;
    const GlyphAtlas& a = GetAtlas(size);
    int W = 0, H = 0;
    WindowSize(&W, &H);
    W = std::max(W, 1);
    H = std::max(H, 1);
    float l = 0, tp = 0, r = 0, b = 0;
    GetGlyphUV(static_cast<unsigned char>(code), size, &l, &tp, &r, &b);
    const float x1 = 2.0f * x / W - 1.0f, x2 = 2.0f * (x + a.cellWidth) / W - 1.0f;
    const float y1 = 2.0f * (y - a.cellHeight) / H - 1.0f, y2 = 2.0f * y / H - 1.0f;
    Rend* rend = CoreRend();
    if (rend && rend->Begin()) {
        rend->DrawTexturedQuad(t, colour, false, x1, y1, x2, y2, l, b, r, tp, 0.0f);
        rend->End();
    }
}

// Here x is the cell's left edge and y its vertical centre, both in NDC, as in DrawText.
void TTF::DrawGlyphNdc(int code, int size, const GLColor* colour, float x, float y) {
    const unsigned t = GetAtlasTexture(size);
    if (!t) return;
    const GlyphAtlas& a = GetAtlas(size);
    int W = 0, H = 0;
    WindowSize(&W, &H);
    const float dx = a.cellWidth * 2.0f / W, dh = a.cellHeight * 2.0f / H;
    float l = 0, tp = 0, r = 0, b = 0;
    GetGlyphUV(static_cast<unsigned char>(code), size, &l, &tp, &r, &b);
    Rend* rend = CoreRend();
    if (rend && rend->Begin()) {
        rend->DrawTexturedQuad(t, colour, false, x, y - dh / 2, x + dx, y + dh / 2, l, b, r, tp,
                               0.0f);
        rend->End();
    }
}

// Codes below 128 are single atlas cells. Anything else is turned into UTF-8 and drawn as text,
// which goes through the glyph pages and fallback fonts.
void TTF::Codepoint3D(unsigned codePoint, int size, const GLColor* colour, float x, float y) {
    if (codePoint < 128) {
        DrawGlyphNdc(static_cast<int>(codePoint), size, colour, x, y);
        return;
    }
    const std::string character = EncodeUtf8(static_cast<char32_t>(codePoint));
    DrawText(character.c_str(), size, colour, x, y);
}

// The overloads without a colour draw in white.
void TTF::DrawText(const char* text, int size, float x, float y) { DrawText(text, size, &White(), x, y); }
void TTF::DrawTextCentered(const char* text, int size, float x, float y) {
    DrawTextCentered(text, size, &White(), x, y);
}
void TTF::DrawTextRight(const char* text, int size, float x, float y) {
    DrawTextRight(text, size, &White(), x, y);
}
void TTF::DrawTextPx(const char* text, int size, float x, float y) {
    DrawTextPx(text, size, &White(), x, y);
}
void TTF::DrawGlyph(int code, int size, float x, float y) { DrawGlyph(code, size, &White(), x, y); }
void TTF::DrawGlyphNdc(int code, int size, float x, float y) {
    DrawGlyphNdc(code, size, &White(), x, y);
}
void TTF::Codepoint3D(unsigned codePoint, int size, float x, float y) {
    Codepoint3D(codePoint, size, &White(), x, y);
}

// Releases everything but the cache object itself, so Init can be called again and a second
// Shutdown does no harm. Without a current GL context the textures are only forgotten, because GL
// calls need one.
void TTF::Shutdown() {
    if (!cache) return;
    const bool haveContext = SDL_GL_GetCurrentContext() != nullptr;
    // Drawing still in the queue may use these textures, so it has to finish before they are
    // deleted.
    if (Rend* r = CoreRend(); r && haveContext) r->Flush();
    for (auto& [size, atlas] : cache->atlases)
        if (atlas.texture && haveContext) glDeleteTextures(1, &atlas.texture);
    cache->atlases.clear();
    for (GlyphPage& page : cache->pages)
        if (page.texture && haveContext) glDeleteTextures(1, &page.texture);
    cache->pages.clear();
    cache->pageGlyphs.clear();
    cache->pageBytes = 0;
    for (auto& [key, font] : cache->fallbackFonts)
        if (font) TTF_CloseFont(font);
    cache->fallbackFonts.clear();
    cache->fallback.reset();
    // Fonts have to be closed while SDL_ttf is still running, so this comes before TTF_Quit.
    for (auto& [size, font] : cache->fonts)
        if (font) TTF_CloseFont(font);
    cache->fonts.clear();
    // Stops the library only if Init started it, so other users of SDL_ttf keep theirs.
    if (cache->ownsSdlTtf && TTF_WasInit() != 0) TTF_Quit();
    cache->initialised = false;
    cache->ownsSdlTtf = false;
    cache->failedSizes.clear();
    cache->reportedSizes.clear();
    if (haveContext) glBindTexture(GL_TEXTURE_2D, 0);
}
