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
#include "app/util/UtilLog.h"
#include "render/GlLoader.h"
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

Rend* CoreRend() { return g_Core ? g_Core->rend : nullptr; }

// The window's pixel size for turning cells into NDC.
void WindowSize(int* w, int* h) {
    *w = 0;
    *h = 0;
    if (Rend* r = CoreRend()) r->WindowPixelSize(w, h);
}

const GLColor& White() {
    static const GLColor white(1, 1, 1, 1);
    return white;
}

}  // namespace

TTF::TTF() {
    fontFile = ConfiguredFontFile();
    cache = new TTFCache();
}

TTF::~TTF() {
    Shutdown();
    delete cache;
    cache = nullptr;
}

int TTF::AtlasSize(int size) {
    const int s = std::clamp(size, 8, 256);
    return (s + 1) & ~1;
}

std::string TTF::FallbackFontPath() const { return ConfiguredAssetsDir() + "/JetBrainsMono-Medium.ttf"; }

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

bool TTF::Init() {
    if (!cache) cache = new TTFCache();
    cache->failedSizes.clear();
    cache->reportedSizes.clear();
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
        fontFile = fallback;
    }
    try {
        GetAtlas(referenceSize);
        return true;
    } catch (const std::exception& e) {
        UtilLog("<Error> TTF::Init() - %s\n", e.what());
        return false;
    }
}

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

// A clamped RGBA texture from tightly packed rows, left bound to the
// 2D target (callers unbind it); linear filtering when smooth.
static GLuint UploadRgbaTexture(int width, int height, const void* rgba, bool smooth) {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const GLint filter = smooth ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return tex;
}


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

    const int pad = smooth ? 1 : 0;
    int advanceMax = 0, widthMax = 0, heightMax = 0;
    for (Uint16 k = 32; k <= 126; ++k) {
        int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
        if (TTF_GlyphMetrics(font, k, &minx, &maxx, &miny, &maxy, &advance) != 0) continue;
        advanceMax = std::max(advanceMax, advance);
        widthMax = std::max(widthMax, maxx - minx);
        heightMax = std::max(heightMax, maxy - miny);
    }
    const int ch = std::max(
        1, std::max({s, heightMax, TTF_FontHeight(font), TTF_FontLineSkip(font)}) + 2 * pad);
    const double ratio =
        referenceSize < 1 ? 0.5 : static_cast<double>(referenceCellWidth) / referenceSize;
    const int cw = std::max(std::max(1, std::max(advanceMax, widthMax) + 2 * pad),
                            static_cast<int>(std::lround(ratio * ch)));
    const int c = columns < 1 ? 16 : columns;
    int r = rows < 1 ? 8 : rows;
    if (c * r <= 127) r = (c + 127) / c;

    GlyphAtlas atlas;
    atlas.size = s;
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
    const float inset = smooth ? 0.5f : 0.0f;
    const SDL_Color white{255, 255, 255, 255};

    for (int k = 0; k < 128; ++k) {
        const int X = (k % c) * cw, Y = (k / c) * ch;
        atlas.left[k] = (X + inset) / texW;
        atlas.right[k] = (X + cw - inset) / texW;
        atlas.top[k] = (Y + inset) / texH;
        atlas.bottom[k] = (Y + ch - inset) / texH;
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
        int gx = pad + (std::max(cw - 2 * pad, 1) - gw) / 2 +
                 static_cast<int>(std::lround(glyphXOffset * xScale));
        gx = std::clamp(gx, 0, std::max(cw - gw, 0));
        int gy = metrics ? pad + ascent - maxy : pad + (std::max(ch - 2 * pad, 1) - gh) / 2;
        gy = std::clamp(gy, 0, std::max(ch - gh, 0));
        if (SDL_MUSTLOCK(glyph)) SDL_LockSurface(glyph);
        const auto* pixels = static_cast<const unsigned char*>(glyph->pixels);
        for (int j = 0; j < gh; ++j) {
            // A glyph larger than its cell is cut at the cell's edge.
            if (gy + j >= ch) break;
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

    std::vector<unsigned char> rgba(coverage.size() * 4);
    for (std::size_t i = 0; i < coverage.size(); ++i) {
        rgba[4 * i + 0] = 255;
        rgba[4 * i + 1] = 255;
        rgba[4 * i + 2] = 255;
        rgba[4 * i + 3] = coverage[i];
    }
    GLuint tex = UploadRgbaTexture(texW, texH, rgba.data(), smooth);
    glBindTexture(GL_TEXTURE_2D, 0);
    atlas.texture = tex;
    return cache->atlases.emplace(s, atlas).first->second;
}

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
        return std::max(size, 1);
    }
}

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

namespace {

std::vector<GlyphQuad>& QuadList() {
    thread_local std::vector<GlyphQuad> quads;
    return quads;
}

}  // namespace

// Builds the quads of a text whose k-th byte spans [left(k), left(k) + dx]
// and draws them as one batch.
template <class LeftEdge>
static void DrawCells(TTF& ttf, const char* text, std::size_t n, int size, const GLColor* colour,
                      unsigned texture, float dx, float yBottom, float yTop, LeftEdge left) {
    std::vector<GlyphQuad>& quads = QuadList();
    quads.clear();
    quads.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        float l = 0, t = 0, r = 0, b = 0;
        ttf.GetGlyphUV(static_cast<unsigned char>(text[k]), size, &l, &t, &r, &b);
        const float x = left(k);
        quads.push_back(GlyphQuad{x, yBottom, x + dx, yTop, l, b, r, t});
    }
    Rend* rend = CoreRend();
    if (rend && !quads.empty() && rend->Begin()) {
        rend->DrawTexturedQuads(texture, quads, colour);
        rend->End();
    }
}

// One line of text whose vertical centre is y and whose cells start at
// x - anchor x its width: anchor 0 puts the left edge at x, 0.5 the middle,
// 1 the right edge (the last byte's cell ends at x).
static void DrawAnchoredText(TTF& ttf, const char* text, int size, const GLColor* colour, float x, float y,
                             float anchor) {
    if (!text || !*text) return;
    const unsigned t = ttf.GetAtlasTexture(size);
    if (!t) return;
    const GlyphAtlas& a = ttf.GetAtlas(size);
    int W = 0, H = 0;
    WindowSize(&W, &H);
    const float dx = a.cellWidth * 2.0f / W, dh = a.cellHeight * 2.0f / H;
    const std::size_t n = std::strlen(text);
    const float left = x - anchor * static_cast<float>(n) * dx;
    DrawCells(ttf, text, n, size, colour, t, dx, y - dh / 2, y + dh / 2,
              [&](std::size_t k) { return left + static_cast<float>(k) * dx; });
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

void TTF::DrawTextPx(const char* text, int size, const GLColor* colour, float x, float y) {
    if (!text || !*text) return;
    const unsigned t = GetAtlasTexture(size);
    if (!t) return;
    const GlyphAtlas& a = GetAtlas(size);
    int W = 0, H = 0;
    WindowSize(&W, &H);
    W = std::max(W, 1);
    H = std::max(H, 1);
    const float cw = static_cast<float>(a.cellWidth), ch = static_cast<float>(a.cellHeight);
    const float dx = 2.0f * cw / W;
    DrawCells(*this, text, std::strlen(text), size, colour, t, dx, 2.0f * (y - ch) / H - 1.0f,
              2.0f * y / H - 1.0f,
              [&](std::size_t k) { return 2.0f * (x + static_cast<float>(k) * cw) / W - 1.0f; });
}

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

void TTF::Codepoint3D(unsigned codePoint, int size, const GLColor* colour, float x, float y) {
    if (codePoint < 128) {
        DrawGlyphNdc(static_cast<int>(codePoint), size, colour, x, y);
        return;
    }
    try {
        const GlyphAtlas& a = GetAtlas(size);
        const int s = AtlasSize(size);
        const auto key = std::make_pair(s, codePoint);
        auto it = cache->glyphTextures.find(key);
        if (it == cache->glyphTextures.end()) {
            TTF_Font* font = GetFont(s);
            if (!font) throw std::runtime_error("No TTF font available");
            const SDL_Color white{255, 255, 255, 255};
            SDL_Surface* rendered = TTF_RenderGlyph32_Blended(font, codePoint, white);
            if (!rendered) rendered = TTF_RenderGlyph32_Blended(font, 63, white);
            if (!rendered) throw std::runtime_error("TTF_RenderGlyph32_Blended failed");
            SDL_Surface* glyph = SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ABGR8888, 0);
            SDL_FreeSurface(rendered);
            if (!glyph) throw std::runtime_error("SDL_ConvertSurfaceFormat failed");
            GlyphTexture g;
            g.width = std::max(glyph->w, 1);
            g.height = std::max(glyph->h, 1);
            // Rows tightly packed for the upload.
            std::vector<unsigned char> pixels(static_cast<std::size_t>(g.width) * g.height * 4, 0);
            if (SDL_MUSTLOCK(glyph)) SDL_LockSurface(glyph);
            for (int j = 0; j < glyph->h; ++j)
                std::memcpy(pixels.data() + static_cast<std::size_t>(j) * g.width * 4,
                            static_cast<const unsigned char*>(glyph->pixels) +
                                static_cast<std::size_t>(j) * glyph->pitch,
                            static_cast<std::size_t>(glyph->w) * 4);
            if (SDL_MUSTLOCK(glyph)) SDL_UnlockSurface(glyph);
            SDL_FreeSurface(glyph);
            GLuint tex = UploadRgbaTexture(g.width, g.height, pixels.data(), smooth);
            glBindTexture(GL_TEXTURE_2D, 0);
            g.texture = tex;
            it = cache->glyphTextures.emplace(key, g).first;
        }
        const GlyphTexture& g = it->second;
        Rend* rend = CoreRend();
        if (g.texture && rend && rend->Begin()) {
            int W = 0, H = 0;
            WindowSize(&W, &H);
            const float cwN = a.cellWidth * 2.0f / W, chN = a.cellHeight * 2.0f / H;
            const float qw = cwN * std::min(static_cast<float>(g.width) / a.cellWidth, 1.0f);
            const float left = x + (cwN - qw) / 2;
            const float hh = chN * std::min(static_cast<float>(g.height) / a.cellHeight, 1.0f) / 2;
            rend->DrawTexturedQuad(g.texture, colour, false, left, y - hh, left + qw, y + hh, 0, 1,
                                   1, 0, 0.0f);
            rend->End();
        }
    } catch (const std::exception& e) {
        ReportError("<Error> TTF::Codepoint3D() - %s\n", size, e.what());
    }
}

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

void TTF::Shutdown() {
    if (!cache) return;
    const bool haveContext = SDL_GL_GetCurrentContext() != nullptr;
    for (auto& [size, atlas] : cache->atlases)
        if (atlas.texture && haveContext) glDeleteTextures(1, &atlas.texture);
    cache->atlases.clear();
    for (auto& [key, glyph] : cache->glyphTextures)
        if (glyph.texture && haveContext) glDeleteTextures(1, &glyph.texture);
    cache->glyphTextures.clear();
    for (auto& [size, font] : cache->fonts)
        if (font) TTF_CloseFont(font);
    cache->fonts.clear();
    if (cache->ownsSdlTtf && TTF_WasInit() != 0) TTF_Quit();
    cache->initialised = false;
    cache->ownsSdlTtf = false;
    cache->failedSizes.clear();
    cache->reportedSizes.clear();
    if (haveContext) glBindTexture(GL_TEXTURE_2D, 0);
}
