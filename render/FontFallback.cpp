#include "render/FontFallback.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>

FontFallback::~FontFallback() {
    for (void* c : charsets_) FcCharSetDestroy(static_cast<FcCharSet*>(c));
    if (config_) FcConfigDestroy(static_cast<FcConfig*>(config_));
}

bool FontFallback::Load(std::string* error) {
    if (loaded_) {
        if (!ok_ && error) *error = error_;
        return ok_;
    }
    loaded_ = true;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) {
        error_ = "fontconfig could not load its configuration";
        if (error) *error = error_;
        return false;
    }
    config_ = config;
    // The heavier faces first: the lobby's own font is of medium weight, and
    // a regular fallback face beside it (FreeMono's Hebrew) reads as thin,
    // dimmed text.
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("monospace:weight=demibold"));
    if (!pattern) {
        error_ = "fontconfig could not parse a font name";
        if (error) *error = error_;
        return false;
    }
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // Trimmed: each font in the list adds characters that the ones before it
    // lack.
    FcFontSet* set = FcFontSort(config, pattern, FcTrue, nullptr, &result);
    FcPatternDestroy(pattern);
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcPattern* font = set->fonts[i];
            FcChar8* file = nullptr;
            FcCharSet* chars = nullptr;
            if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
            if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch || !chars) continue;
            // Only outline fonts scale to every size; colour (emoji) fonts
            // do not draw as the coverage the text is made of.
            FcBool outline = FcTrue, colour = FcFalse;
            FcPatternGetBool(font, FC_OUTLINE, 0, &outline);
            FcPatternGetBool(font, FC_COLOR, 0, &colour);
            if (!outline || colour) continue;
            int index = 0;
            FcPatternGetInteger(font, FC_INDEX, 0, &index);
            faces_.push_back(FontFace{reinterpret_cast<const char*>(file), index});
            charsets_.push_back(FcCharSetCopy(chars));
        }
        FcFontSetDestroy(set);
    }
    ok_ = !faces_.empty();
    if (!ok_) error_ = "fontconfig offers no fonts";
    if (!ok_ && error) *error = error_;
    return ok_;
}

int FontFallback::FontFor(char32_t codePoint, int from) const {
    for (std::size_t i = static_cast<std::size_t>(std::max(from, 0)); i < charsets_.size(); ++i)
        if (FcCharSetHasChar(static_cast<const FcCharSet*>(charsets_[i]), codePoint)) return static_cast<int>(i);
    return -1;
}
