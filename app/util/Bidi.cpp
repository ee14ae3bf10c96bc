#include "app/util/Bidi.h"

#include <fribidi.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "app/util/Utf8.h"

namespace {

bool StartsRightToLeft(FriBidiCharType type) {
    return type == FRIBIDI_TYPE_RTL || type == FRIBIDI_TYPE_AL;
}

// Embeddings, overrides and isolates come from other people's text (chat,
// names, titles): obeyed, they would show "invoice_<RLO>gpj.exe" as
// "invoice_exe.jpg". Only the letters' own direction orders a line; the
// controls stand where they are, as nothing.
void IgnoreDirectionControls(std::vector<FriBidiCharType>& types) {
    for (FriBidiCharType& type : types) {
        switch (type) {
        case FRIBIDI_TYPE_LRE:
        case FRIBIDI_TYPE_RLE:
        case FRIBIDI_TYPE_LRO:
        case FRIBIDI_TYPE_RLO:
        case FRIBIDI_TYPE_PDF:
        case FRIBIDI_TYPE_LRI:
        case FRIBIDI_TYPE_RLI:
        case FRIBIDI_TYPE_FSI:
        case FRIBIDI_TYPE_PDI:
            type = FRIBIDI_TYPE_BN;
            break;
        default:
            break;
        }
    }
}

// Longer lines are drawn in the order they came (the grid cuts them long
// before this anyway).
constexpr std::size_t kLongestLine = 1 << 16;

}  // namespace

bool HasRightToLeft(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const Utf8Character c = DecodeUtf8(text, pos);
        if (c.valid && StartsRightToLeft(fribidi_get_bidi_type(c.codePoint))) return true;
        pos += c.length;
    }
    return false;
}

namespace {

// A line taken apart: its characters (a bad byte one U+FFFD), their bytes,
// their levels (odd: right to left) and, after Lay, the characters in the
// order the cells show them (joined forms and mirrored brackets in place of
// the letters) with, for each cell position, the character shown there.
struct BidiLine {
    std::vector<FriBidiChar> chars;
    std::vector<std::size_t> bytes;
    std::vector<FriBidiCharType> types;
    std::vector<FriBidiBracketType> brackets;
    std::vector<FriBidiLevel> levels;
    std::vector<FriBidiArabicProp> joins;
    std::vector<FriBidiStrIndex> shownFrom;  // the character shown k-th
};

// A cut ends in "...": where the text before it reads from right to left,
// the dots are part of that stretch and stand at its end, on its left.
void DotsFollowTheirStretch(BidiLine& line) {
    const std::size_t n = line.chars.size();
    if (n < 4 || line.chars[n - 1] != '.' || line.chars[n - 2] != '.' || line.chars[n - 3] != '.') return;
    const FriBidiLevel before = line.levels[n - 4];
    if ((before & 1) == 0) return;
    for (std::size_t k = n - 3; k < n; ++k) line.levels[k] = std::max(line.levels[k], before);
}

// Fills line from text; false for a text drawn as it is.
bool Lay(std::string_view text, BidiLine& line) {
    if (text.size() > kLongestLine || !HasRightToLeft(text)) return false;
    line.chars.clear();
    line.bytes.clear();
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Character c = DecodeUtf8(text, pos);
        line.chars.push_back(c.codePoint);
        line.bytes.push_back(pos);
        pos += c.length;
    }
    const std::size_t size = line.chars.size();
    const auto n = static_cast<FriBidiStrIndex>(size);
    line.types.resize(size);
    line.brackets.resize(size);
    line.levels.resize(size);
    line.joins.resize(size);
    line.shownFrom.resize(size);
    fribidi_get_bidi_types(line.chars.data(), n, line.types.data());
    IgnoreDirectionControls(line.types);
    fribidi_get_bracket_types(line.chars.data(), n, line.types.data(), line.brackets.data());
    FriBidiParType base = FRIBIDI_PAR_LTR;
    if (fribidi_get_par_embedding_levels_ex(line.types.data(), line.brackets.data(), n, &base, line.levels.data()) == 0)
        return false;
    DotsFollowTheirStretch(line);
    // The joined forms one for one (no ligatures: each letter keeps its
    // cell), then the stretches turned round.
    fribidi_get_joining_types(line.chars.data(), n, line.joins.data());
    fribidi_join_arabic(line.types.data(), n, line.levels.data(), line.joins.data());
    fribidi_shape(FRIBIDI_FLAG_SHAPE_MIRRORING | FRIBIDI_FLAG_SHAPE_ARAB_PRES, line.levels.data(), n,
                  line.joins.data(), line.chars.data());
    for (std::size_t k = 0; k < size; ++k) line.shownFrom[k] = static_cast<FriBidiStrIndex>(k);
    // The levels are turned round with the characters: keep the reading
    // order's own for the caller.
    std::vector<FriBidiLevel> levels = line.levels;
    if (fribidi_reorder_line(0, line.types.data(), n, 0, base, levels.data(), line.chars.data(),
                             line.shownFrom.data()) == 0)
        return false;
    return true;
}

BidiLine& ThreadLine() {
    thread_local BidiLine line;
    return line;
}

}  // namespace

void DisplayOrderInto(std::string_view text, std::string& out) {
    out.clear();
    BidiLine& line = ThreadLine();
    if (!Lay(text, line)) {
        out.assign(text);
        return;
    }
    out.reserve(text.size() + 8);
    for (FriBidiChar c : line.chars) out += EncodeUtf8(c);
}

std::vector<ShownCharacter> ShownCharacters(std::string_view text) {
    std::vector<ShownCharacter> out;
    BidiLine& line = ThreadLine();
    if (!Lay(text, line)) {
        std::size_t cell = 0;
        for (std::size_t pos = 0; pos < text.size();) {
            const Utf8Character c = DecodeUtf8(text, pos);
            const auto cells = static_cast<std::size_t>(CharacterCells(c));
            out.push_back({pos, c.length, cell, cells, false});
            cell += cells;
            pos += c.length;
        }
        return out;
    }
    const std::size_t n = line.chars.size();
    out.resize(n);
    std::size_t cell = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const auto i = static_cast<std::size_t>(line.shownFrom[k]);
        const Utf8Character c = DecodeUtf8(text, line.bytes[i]);
        const auto cells = static_cast<std::size_t>(CharacterCells(c));
        out[i] = {line.bytes[i], c.length, cell, cells, (line.levels[i] & 1) != 0};
        cell += cells;
    }
    return out;
}

std::size_t CaretCell(std::string_view text, std::size_t index) {
    if (!HasRightToLeft(text)) return CellsBefore(text, index);
    const std::vector<ShownCharacter> shown = ShownCharacters(text);
    if (shown.empty()) return 0;
    // After the character that ends at or before the index, on the side its
    // reading goes on to; at the start, before the first one.
    const ShownCharacter* before = nullptr;
    for (const ShownCharacter& c : shown)
        if (c.index + c.length <= index) before = &c;
    if (!before) {
        const ShownCharacter& first = shown.front();
        return first.rightToLeft ? first.cell + first.cells : first.cell;
    }
    return before->rightToLeft ? before->cell : before->cell + before->cells;
}

std::vector<CellSpan> ShownCellSpans(std::string_view text, std::size_t start, std::size_t end) {
    std::vector<CellSpan> spans;
    if (start >= end) return spans;
    if (!HasRightToLeft(text)) {
        spans.push_back({CellsBefore(text, start), CellsBefore(text, end)});
        return spans;
    }
    std::vector<CellSpan> cells;
    for (const ShownCharacter& c : ShownCharacters(text))
        if (c.index >= start && c.index < end) cells.push_back({c.cell, c.cell + c.cells});
    std::sort(cells.begin(), cells.end(), [](const CellSpan& a, const CellSpan& b) { return a.from < b.from; });
    for (const CellSpan& c : cells) {
        if (!spans.empty() && spans.back().to == c.from)
            spans.back().to = c.to;
        else
            spans.push_back(c);
    }
    return spans;
}

std::size_t IndexAtShownCell(std::string_view text, double column) {
    if (!HasRightToLeft(text)) return IndexNearestCell(text, column);
    const std::vector<ShownCharacter> shown = ShownCharacters(text);
    for (const ShownCharacter& c : shown) {
        const double from = static_cast<double>(c.cell), to = from + static_cast<double>(c.cells);
        if (column < from || column >= to) continue;
        // The half nearer the character's reading start gives its start.
        const bool leftHalf = column < (from + to) / 2;
        return leftHalf != c.rightToLeft ? c.index : c.index + c.length;
    }
    // Before the line its start, past it its end, as in reading order.
    return column < 0 ? 0 : text.size();
}

std::string DisplayOrder(std::string_view text) {
    std::string out;
    DisplayOrderInto(text, out);
    return out;
}

int JoinedFormSides(char32_t codePoint) {
    // Every Arabic letter shaped in its three joined forms, once.
    static const std::unordered_map<char32_t, int> sides = [] {
        std::unordered_map<char32_t, int> m;
        for (char32_t letter = 0x0600; letter <= 0x06FF; ++letter) {
            for (int joined : {kJoinsRight, kJoinsLeft, kJoinsRight | kJoinsLeft}) {
                FriBidiChar c = letter;
                const FriBidiLevel level = 1;
                FriBidiArabicProp prop = FRIBIDI_MASK_ARAB_SHAPES |
                                         ((joined & kJoinsRight) ? FRIBIDI_MASK_JOINS_RIGHT : 0) |
                                         ((joined & kJoinsLeft) ? FRIBIDI_MASK_JOINS_LEFT : 0);
                fribidi_shape_arabic(FRIBIDI_FLAG_SHAPE_ARAB_PRES, &level, 1, &prop, &c);
                if (c != letter) m.emplace(static_cast<char32_t>(c), joined);
            }
        }
        return m;
    }();
    if (codePoint < 0xFB50 || codePoint > 0xFEFC) return 0;
    const auto it = sides.find(codePoint);
    return it == sides.end() ? 0 : it->second;
}
