// The monospaced glyph atlas: one TrueType font through SDL_ttf, the
// printable ASCII characters of each pixel size in one texture, every other
// character made on demand into glyph pages (from a fallback font where the
// main font lacks it), and text drawn as one batch of textured quads through
// the renderer. Texts are UTF-8: every character takes one cell of the same
// width, an East Asian wide character two, and each byte that begins no
// well-formed character one cell with a replacement character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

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
    // The part of each cell that text draws, as fractions of the cell from
    // its left and top edges: the character's ink and the pixels around it
    // that its smoothing reaches; the rest of the cell is empty and left
    // undrawn. A part with inkRight <= inkLeft is empty (a blank, a control
    // character): nothing is drawn for it.
    float inkLeft[128] = {}, inkTop[128] = {}, inkRight[128] = {}, inkBottom[128] = {};
    // The row of the cell that the font's baseline runs along, counted from
    // the cell's top.
    int baseline = 0;
};

// Where one character's picture is: a texture and the texture coordinates of
// its cells there, and how many cells the character takes.
struct GlyphCell {
    unsigned texture = 0;
    float left = 0, top = 0, right = 0, bottom = 0;
    int cells = 1;
};

// A texture of one pixel size's characters beyond ASCII, filled row by row
// as characters are first drawn; each character takes as many cells as it
// takes in text. The least recently used page goes when the pages would
// outgrow their budget.
struct GlyphPage {
    unsigned texture = 0;
    int size = 0;
    int width = 0, height = 0;
    int penX = 0, penY = 0;      // where the next character goes
    std::uint64_t lastUse = 0;    // the text draw that last used the page
    std::uint64_t lastFrame = 0;  // the renderer's frame that last used it
    std::vector<std::uint64_t> keys;  // the characters it holds
};

class FontFallback;

struct TTFCache {
    bool initialised = false;
    bool ownsSdlTtf = false;
    std::map<int, TTF_Font*> fonts;
    std::map<int, GlyphAtlas> atlases;
    // Sizes whose atlas could not be built, with the reason: not retried and
    // reported once until the next Init.
    std::map<int, std::string> failedSizes;
    std::set<int> reportedSizes;
    // Glyph pages and where each character (size and code point) lies in
    // them.
    std::vector<GlyphPage> pages;
    std::unordered_map<std::uint64_t, std::pair<std::size_t, GlyphCell>> pageGlyphs;
    std::size_t pageBytes = 0;
    std::uint64_t useClock = 0;
    // Fonts for the characters the main font lacks, and their opened sizes
    // (by face and even pixel size).
    std::unique_ptr<FontFallback> fallback;
    std::map<std::pair<int, int>, TTF_Font*> fallbackFonts;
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

    // The picture of any character at a size (ASCII from the atlas, others
    // from the glyph pages, made when first asked for); a texture of 0 when
    // no atlas can be had.
    GlyphCell GetGlyph(char32_t codePoint, int size);
    // The file of the font that draws a code point: the main font, a
    // fallback font, or empty when no font has it (a replacement box is
    // drawn).
    std::string GlyphFontFile(char32_t codePoint);
    // The bytes of texture memory the glyph pages hold (one byte a texel).
    std::size_t GlyphPageBytes() const;
    int GlyphPageCount() const;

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
    // Most bytes of texture memory the glyph pages may hold, and a page's
    // grid of cells (made smaller where a page would pass 2048 texels).
    std::size_t glyphPageBudget = std::size_t(8) << 20;
    int glyphPageColumns = 32, glyphPageRows = 16;

    // The code point that stands for a character no font has: drawn as a
    // hollow box.
    static constexpr char32_t kMissingGlyph = 0x110000;

    // A glyph from the pages; false, changing nothing, when making it would
    // take a page used by the text draw under way (the caller draws what it
    // has and asks again).
    bool PageGlyph(char32_t codePoint, int size, GlyphCell* out);
    // Starts a new text draw: pages used by the ones before may go.
    void NextTextDraw();

private:
    std::string FallbackFontPath() const;
    void ReportError(const char* format, int size, const char* what);
    // The font and face for a code point at an even size: the main font, a
    // fallback, or null when none has it.
    TTF_Font* FontForCodePoint(char32_t codePoint, int size);
    bool MakePageGlyph(char32_t codePoint, const GlyphAtlas& atlas, GlyphCell* out);
    // A page of the size with room for a glyph of that many cells, made or
    // taken from the least recently used one; -1 when every page that could
    // go is in use by the text draw under way.
    int PageWithRoom(const GlyphAtlas& atlas, int cells);
    void DropPage(std::size_t page);
};
