// Colour markup of the text area: tags in braces that colour the text after
// them ({red}, {#RRGGBB}, {-} back to the text colour), invisible and
// column-less while the area's markup mode is on.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "app/util/GLColor.h"
#include "app/util/Utf8.h"
#include "widgets/GLTextArea.h"

namespace {

struct NamedColour {
    const char* name;
    float r, g, b;
};

// The names must stay in lower case, because ColorTagColor lowers a tag's text before it compares.
// A name of more than seven characters would never match: the size check there and kLongestTag
// both stop it.
constexpr NamedColour kNamedColours[] = {
    {"red", 1.0f, 0.24f, 0.24f},    {"blue", 0.34f, 0.66f, 1.0f},     {"cyan", 0.24f, 0.96f, 1.0f},
    {"lime", 0.7f, 1.0f, 0.2f},     {"gray", 0.72f, 0.74f, 0.78f},    {"grey", 0.72f, 0.74f, 0.78f},
    {"green", 0.28f, 0.96f, 0.4f},  {"white", 1.0f, 1.0f, 1.0f},      {"black", 0.05f, 0.05f, 0.05f},
    {"yellow", 1.0f, 0.88f, 0.2f},  {"orange", 1.0f, 0.62f, 0.16f},   {"magenta", 0.96f, 0.36f, 0.9f},
};

// The longest recognised inner text ("magenta", "#RRGGBB") plus both braces:
// a closing brace further from its opening one never ends a tag.
constexpr int kLongestTag = 9;

// Returns 0 to 15 for a hex digit of either case and -1 for other characters, which is how
// ColorTagColor detects a malformed colour.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Length of the tag that starts at text[p] when the first "}" after it lies
// before end and closes a recognised tag; 0 otherwise.
int TagLengthAt(const std::string& text, int p, int end) {
    if (p < 0 || p >= end || text[p] != '{') return 0;
    // The search window covers the longest tag and no more, so a lone "{" in a long text costs at
    // most eight bytes of search. For "{magenta}" at p = 0 the limit is 9, and the bytes 1 to 8
    // are searched, the last being the brace.
    const int limit = std::min(end, p + kLongestTag);
    const void* close = std::memchr(text.data() + p + 1, '}', static_cast<std::size_t>(std::max(limit - p - 1, 0)));
    if (!close) return 0;
    const int q = static_cast<int>(static_cast<const char*>(close) - text.data());
    // The length counts both braces, 5 for "{red}". In "{{red}" the first brace gives 0, since
    // "{red" is no colour, and the tag is then found from the second brace.
    return IsColorTag(text, p, q + 1) ? q + 1 - p : 0;
}

}  // namespace

// With a null out this is a pure test, as IsColorTag uses it. The output is written only when the
// result is true, so a caller's colour survives a failed call.
bool ColorTagColor(const std::string& inner, const GLColor& fallback, GLColor* out) {
    if (inner == "-") {
        if (out) *out = fallback;
        return true;
    }
    if (inner.size() == 7 && inner[0] == '#') {
        int v[6];
        for (int i = 0; i < 6; ++i)
            if ((v[i] = HexDigit(inner[i + 1])) < 0) return false;
        // Two hex digits make one channel: "#FF8000" gives 255, 128 and 0, which become 1.0, about
        // 0.5 and 0.0. Alpha is fixed at 1.
        if (out) *out = GLColor((v[0] * 16 + v[1]) / 255.0f, (v[2] * 16 + v[3]) / 255.0f,
                                (v[4] * 16 + v[5]) / 255.0f, 1.0f);
        return true;
    }
    if (inner.empty() || inner.size() > 7) return false;
    std::string lower = inner;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes of UTF-8 text can be where char is signed.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const NamedColour& n : kNamedColours) {
        if (lower != n.name) continue;
        if (out) *out = GLColor(n.r, n.g, n.b, 1.0f);
        return true;
    }
    return false;
}

bool IsColorTag(const std::string& text, int start, int end) {
    const int length = static_cast<int>(text.size());
    if (start < 0 || start >= end || end > length) return false;
    // The minimum of three bytes leaves at least one byte between the braces, so "{}" remains
    // ordinary visible text.
    if (text[start] != '{' || text[end - 1] != '}' || end - start < 3) return false;
    return ColorTagColor(text.substr(start + 1, end - start - 2), GLColor(), nullptr);
}

void VisibleScan(const std::string& text, int start, int end, std::string* visible, std::vector<int>* offsets) {
    const int length = static_cast<int>(text.size());
    start = std::clamp(start, 0, length);
    // Clamping end against start turns a reversed range into an empty one, and nothing is appended
    // to either output.
    end = std::clamp(end, start, length);
    for (int p = start; p < end;) {
        // Only a tag that closes before the range's end is skipped. One cut off by the end counts
        // as visible characters.
        if (const int tag = TagLengthAt(text, p, end)) {
            p += tag;
            continue;
        }
        // A whole character, not past the end of the range.
        const int length = std::min(static_cast<int>(Utf8NextBoundary(text, static_cast<std::size_t>(p))) - p, end - p);
        if (visible) visible->append(text, static_cast<std::size_t>(p), static_cast<std::size_t>(length));
        if (offsets) offsets->push_back(p);
        p += length;
    }
}

std::string StripColorTags(const std::string& text, int start, int end) {
    std::string out;
    VisibleScan(text, start, end, &out, nullptr);
    return out;
}

std::vector<ColorSpan> BuildColorSpans(const std::string& line, const GLColor& textColor) {
    std::vector<ColorSpan> spans;
    GLColor current = textColor;
    std::string pending;
    // Ends the run collected so far in the colour that was valid for it, so it has to run before a
    // tag changes that colour. An empty run gives no span, which is why adjacent tags leave none
    // between them.
    auto close = [&] {
        if (pending.empty()) return;
        spans.push_back(ColorSpan{std::move(pending), current.r, current.g, current.b, current.a});
        pending.clear();
    };
    const int end = static_cast<int>(line.size());
    for (int p = 0; p < end;) {
        if (const int tag = TagLengthAt(line, p, end)) {
            close();
            // The text colour is passed as the fallback, so {-} returns to it and not to the
            // previous tag's colour: "a{red}b{-}c" gives a in the text colour, b in red and c in
            // the text colour.
            ColorTagColor(line.substr(p + 1, tag - 2), textColor, &current);
            p += tag;
            continue;
        }
        const int length = static_cast<int>(Utf8NextBoundary(line, static_cast<std::size_t>(p))) - p;
        pending.append(line, static_cast<std::size_t>(p), static_cast<std::size_t>(length));
        p += length;
    }
    close();
    return spans;
}

// ---- the text model in markup mode ----

GLTextArea::LineChars GLTextArea::CharsOfLine(int line) const {
    LineChars chars;
    const int ls = LineStart(line), le = LineEnd(line);
    if (Markup()) {
        VisibleScan(Text, ls, le, nullptr, &chars.index);
    } else {
        for (int p = ls; p < le; p = static_cast<int>(Utf8NextBoundary(Text, static_cast<std::size_t>(p))))
            chars.index.push_back(p);
    }
    chars.column.reserve(chars.index.size());
    // Each column is the sum of the cells before it. A narrow, a wide and a narrow character get
    // the columns 0, 1 and 3, and the line has 4.
    for (const int p : chars.index) {
        chars.column.push_back(chars.columns);
        chars.columns += CharacterCells(DecodeUtf8(Text, static_cast<std::size_t>(p)));
    }
    return chars;
}

int GLTextArea::ColumnOfIndex(const LineChars& chars, int index) {
    // An index inside a tag takes the column of the next visible character. In "a{red}b" the
    // visible indices are 0 and 6, so index 3 finds 6 and gives column 1; past the last character
    // the result is the line's total.
    const auto it = std::lower_bound(chars.index.begin(), chars.index.end(), index);
    const std::size_t k = static_cast<std::size_t>(it - chars.index.begin());
    return k < chars.column.size() ? chars.column[k] : chars.columns;
}

void GLTextArea::EraseRangeKeepTags(int start, int end, bool notify) {
    const int length = Length();
    start = std::clamp(start, 0, length);
    end = std::clamp(end, start, length);
    if (start == end) return;
    std::string kept;
    kept.reserve(Text.size() - static_cast<std::size_t>(end - start));
    // The scan starts at 0 and not at start, so that a tag reaching across the edge of the range
    // is still seen whole and kept. Erasing 1..8 of "ab{red}cd" leaves "a{red}d".
    for (int p = 0; p < length;) {
        if (const int tag = TagLengthAt(Text, p, length)) {
            kept.append(Text, static_cast<std::size_t>(p), static_cast<std::size_t>(tag));
            p += tag;
            continue;
        }
        // Single byte steps are enough here, since a brace never occurs inside a multi-byte UTF-8
        // character.
        if (p < start || p >= end) kept.push_back(Text[static_cast<std::size_t>(p)]);
        ++p;
    }
    Text = std::move(kept);
    // The bytes before start all survive, so it is still a valid index. The caret lands in front
    // of any tags kept from the range.
    Caret = SelectionAnchor = SelectionEnd = std::min(start, Length());
    // Erased line breaks make the old line starts wrong, so the index is rebuilt before listeners
    // can ask for lines.
    RebuildLineIndex();
    if (notify) NotifyTextChanged();
}
