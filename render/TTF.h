// The monospaced glyph atlas: one TrueType font through SDL_ttf, the
// printable ASCII characters of each pixel size in one texture, and text
// drawn as one batch of textured quads through the renderer. Every byte of a
// text takes one cell of the same width.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>

struct GLColor;
typedef struct _TTF_Font TTF_Font;

// The atlas of one pixel size.
struct GlyphAtlas {
    int size = 0;
    int cellWidth = 0, cellHeight = 0;
    int columns = 0, rows = 0;
    int textureWidth = 0, textureHeight = 0;
    int margin = 0;
    unsigned texture = 0;
    float left[128] = {}, top[128] = {}, right[128] = {}, bottom[128] = {};
};

// The picture of one code point of 128 or above at one size.
struct GlyphTexture {
    unsigned texture = 0;
    int width = 1, height = 1;
};

struct TTFCache {
    bool initialised = false;
    bool ownsSdlTtf = false;
    std::map<int, TTF_Font*> fonts;
    std::map<int, GlyphAtlas> atlases;
    std::map<std::pair<int, unsigned>, GlyphTexture> glyphTextures;
    // Sizes whose atlas could not be built, with the reason: not retried and
    // reported once until the next Init.
    std::map<int, std::string> failedSizes;
    std::set<int> reportedSizes;
};

class TTF {
public:
    TTF();
    ~TTF();
    TTF(const TTF&) = delete;
    TTF& operator=(const TTF&) = delete;

    bool Init();
    void Shutdown();

    // Text; sizes are pixel sizes (clamped to 8..256, made even).
    void DrawText(const char* text, int size, const GLColor* colour, float x, float y);
    void DrawTextCentered(const char* text, int size, const GLColor* colour, float x, float y);
    void DrawTextRight(const char* text, int size, const GLColor* colour, float x, float y);
    void DrawTextPx(const char* text, int size, const GLColor* colour, float x, float y);
    void DrawGlyph(int code, int size, const GLColor* colour, float x, float y);
    void DrawGlyphNdc(int code, int size, const GLColor* colour, float x, float y);
    void Codepoint3D(unsigned codePoint, int size, const GLColor* colour, float x, float y);
    // The same in opaque white.
    void DrawText(const char* text, int size, float x, float y);
    void DrawTextCentered(const char* text, int size, float x, float y);
    void DrawTextRight(const char* text, int size, float x, float y);
    void DrawTextPx(const char* text, int size, float x, float y);
    void DrawGlyph(int code, int size, float x, float y);
    void DrawGlyphNdc(int code, int size, float x, float y);
    void Codepoint3D(unsigned codePoint, int size, float x, float y);

    // Metrics and atlas access.
    int GetCellWidth(int size);
    int GetCellHeight(int size);
    unsigned GetAtlasTexture(int size);
    void GetGlyphUV(int code, int size, float* left, float* top, float* right, float* bottom);
    const GlyphAtlas& GetAtlas(int size);  // throws std::runtime_error
    TTF_Font* GetFont(int size);           // throws std::runtime_error

    // The size an atlas of the given size is built at: clamped to 8..256,
    // then made even.
    static int AtlasSize(int size);

    // Fields, in the order of the data model.
    int referenceSize = 64;
    int referenceCellWidth = 32;
    int glyphXOffset = 0;
    std::string fontFile;
    int columns = 16, rows = 8;
    bool smooth = true;
    TTFCache* cache = nullptr;

private:
    std::string FallbackFontPath() const;
    void ReportError(const char* format, int size, const char* what);
};
