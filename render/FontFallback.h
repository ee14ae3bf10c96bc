// The fonts that draw what the main font lacks: the system's fonts as
// fontconfig sorts them for monospaced text, best first, each with the set of
// characters it has.
#pragma once

#include <string>
#include <vector>

struct FontFace {
    std::string file;
    int index = 0;  // the face in a font collection (.ttc)
};

class FontFallback {
public:
    FontFallback() = default;
    ~FontFallback();
    FontFallback(const FontFallback&) = delete;
    FontFallback& operator=(const FontFallback&) = delete;

    // Asks fontconfig once; false (with the reason) when it has no fonts.
    // Later calls return the first answer.
    bool Load(std::string* error);
    // The first font from the one numbered from on that has the code point;
    // -1 when none has it.
    int FontFor(char32_t codePoint, int from = 0) const;
    const FontFace& Face(int i) const { return faces_[static_cast<std::size_t>(i)]; }
    int Count() const { return static_cast<int>(faces_.size()); }

private:
    bool loaded_ = false;
    bool ok_ = false;
    std::string error_;
    std::vector<FontFace> faces_;
    std::vector<void*> charsets_;  // FcCharSet*, one per face, owned
    void* config_ = nullptr;      // FcConfig*, owned
};
