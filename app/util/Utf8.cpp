/*
 * Splits byte strings into UTF-8 characters and measures them in grid cells. The lead byte gives a
 * length, IsUtf8Character checks the bytes against it, and DecodeUtf8 builds on both; the forward
 * walks advance by the length it returns. A bad byte has length one, so a walk inside the text
 * moves on and ends. No state is kept between calls: GatherUtf8Byte holds its unfinished bytes in
 * the caller's string.
 */
#include "app/util/Utf8.h"

#include <algorithm>
#include <iterator>

namespace {

// Both ends are inclusive. The binary search in CodePointCells needs the ranges in ascending order
// and without overlap.
struct CodePointRange {
    char32_t first, last;
};

// East Asian wide (W) and fullwidth (F) code points, with the
// blocks and planes whose unassigned code points are wide by default (CJK
// ideographs, planes 2 and 3). Made by scripts/make-wide-table.py.
constexpr CodePointRange kWide[] = {
#include "app/util/Utf8WideTable.inc"
};

}  // namespace

std::size_t Utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII; leads
    // above 0xF4 would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

bool IsUtf8Character(const char* bytes, std::size_t length) {
    if (length == 0) return false;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    // Also turns away a byte that begins nothing: its length 0 cannot equal the nonzero length
    // here.
    if (Utf8SequenceLength(b[0]) != length) return false;
    for (std::size_t i = 1; i < length; ++i)
        if ((b[i] & 0xC0) != 0x80) return false;
    // The second byte's range rules out overlong forms, surrogates and code
    // points above U+10FFFF.
    if (length >= 3) {
        // For example, E0 9F BF would give U+07FF, which fits two bytes, and ED A0 80 would give
        // the surrogate U+D800.
        if (b[0] == 0xE0 && b[1] < 0xA0) return false;
        if (b[0] == 0xED && b[1] > 0x9F) return false;
        if (b[0] == 0xF0 && b[1] < 0x90) return false;
        if (b[0] == 0xF4 && b[1] > 0x8F) return false;
    }
    return true;
}

Utf8Character DecodeUtf8(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return {};
    const auto* b = reinterpret_cast<const unsigned char*>(text.data()) + pos;
    const std::size_t n = Utf8SequenceLength(b[0]);
    if (n == 1) return {b[0], 1, true};
    // The bounds test must come before IsUtf8Character, which reads n bytes without knowing where
    // the text ends. A character cut off by the end therefore counts as a bad byte.
    if (n == 0 || pos + n > text.size() || !IsUtf8Character(text.data() + pos, n))
        return {kReplacementCharacter, 1, false};
    // The mask keeps the lead's payload bits; each further byte adds six. E2 82 AC goes 0x2, 0x82,
    // 0x20AC.
    char32_t cp = b[0] & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (std::size_t i = 1; i < n; ++i) cp = (cp << 6) | (b[i] & 0x3F);
    return {cp, n, true};
}

std::string EncodeUtf8(char32_t cp) {
    // Replaced before the length is chosen, so a bad value takes the three-byte branch and gives
    // EF BF BD.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacementCharacter;
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

std::size_t Utf8PreviousBoundary(std::string_view text, std::size_t pos) {
    if (pos > text.size()) pos = text.size();
    if (pos == 0) return 0;
    for (std::size_t n = 1; n <= 4 && n <= pos; ++n) {
        const unsigned char c = static_cast<unsigned char>(text[pos - n]);
        // The nearest byte that is not a continuation decides. Its character must end exactly at
        // pos: after C3 A9 80, the lead is three bytes back but begins a two-byte character, so
        // only the stray 80 is stepped over.
        if ((c & 0xC0) != 0x80) return IsUtf8Character(text.data() + pos - n, n) ? pos - n : pos - 1;
    }
    // Reached when four continuation bytes, or nothing but continuation bytes back to the start,
    // precede pos.
    return pos - 1;
}

std::size_t Utf8NextBoundary(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return text.size();
    return pos + DecodeUtf8(text, pos).length;
}

std::size_t Utf8CharacterStart(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return text.size();
    if ((static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80) return pos;
    // A continuation byte lies inside a character only where a well-formed
    // one begins at most three bytes before and reaches past it.
    for (std::size_t n = 1; n <= 3 && n <= pos; ++n) {
        if ((static_cast<unsigned char>(text[pos - n]) & 0xC0) == 0x80) continue;
        const Utf8Character c = DecodeUtf8(text, pos - n);
        // In E2 82 AC with pos 2, the lead is found two bytes back and 0 + 3 > 2, so the answer is
        // 0. A character that ends at or before pos leaves the byte on its own.
        return c.valid && pos - n + c.length > pos ? pos - n : pos;
    }
    return pos;
}

std::size_t Utf8PrefixWithin(std::string_view text, std::size_t limit) {
    if (limit >= text.size()) return text.size();
    // The byte at limit is the first one left out, so the start of its character is the cut. For
    // 'a' followed by E2 82 AC, limit 2 gives 1.
    return Utf8CharacterStart(text, limit);
}

std::size_t Utf8CharacterCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); pos = Utf8NextBoundary(text, pos)) ++count;
    return count;
}

std::string_view FirstCharactersView(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t k = 0; k < count && pos < text.size(); ++k) pos = Utf8NextBoundary(text, pos);
    return text.substr(0, pos);
}

std::string FirstCharacters(std::string_view text, std::size_t count) {
    return std::string(FirstCharactersView(text, count));
}

bool GatherUtf8Byte(std::string& pending, unsigned char b, std::string* character) {
    // After the clear, the same byte goes on below as a possible new lead, so it is not lost with
    // the unfinished character.
    if (!pending.empty() && (b & 0xC0) != 0x80) pending.clear();
    if (pending.empty()) {
        const std::size_t length = Utf8SequenceLength(b);
        if (length == 0) return false;
        pending.push_back(static_cast<char>(b));
        if (length > 1) return false;
    } else {
        pending.push_back(static_cast<char>(b));
        if (pending.size() < Utf8SequenceLength(static_cast<unsigned char>(pending[0]))) return false;
    }
    std::string done;
    // Empties pending before the check, so a sequence of full length that proves malformed, such
    // as ED A0 80, is not carried into the next character.
    done.swap(pending);
    if (!IsUtf8Character(done.data(), done.size())) return false;
    if (character) *character = std::move(done);
    return true;
}

int CodePointCells(char32_t cp) {
    // Quick exit for text below the first wide range, without a search.
    if (cp < kWide[0].first) return 1;
    const auto* end = std::end(kWide);
    // Finds the first range that begins after cp; only the range just before it can contain cp.
    const auto* it = std::upper_bound(std::begin(kWide), end, cp,
                                      [](char32_t v, const CodePointRange& r) { return v < r.first; });
    return it != std::begin(kWide) && cp <= std::prev(it)->last ? 2 : 1;
}

int CharacterCells(const Utf8Character& c) { return c.valid ? CodePointCells(c.codePoint) : 1; }

// The largest size_t as limit keeps the loop's limit test true, so the whole text is read.
std::size_t TextCells(std::string_view text) { return CellsUpTo(text, static_cast<std::size_t>(-1)); }

std::size_t CellsUpTo(std::string_view text, std::size_t limit) {
    std::size_t cells = 0;
    // The limit is tested before each character, so the result can pass it by one or two: with
    // limit 3, two wide characters return 4.
    for (std::size_t pos = 0; pos < text.size() && cells <= limit;) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c < 0x80) {  // the common case, without decoding
            ++cells;
            ++pos;
            continue;
        }
        const Utf8Character ch = DecodeUtf8(text, pos);
        cells += static_cast<std::size_t>(CharacterCells(ch));
        pos += ch.length;
    }
    return cells;
}

std::size_t PrefixWithinCells(std::string_view text, std::size_t cells) {
    std::size_t used = 0, pos = 0;
    while (pos < text.size()) {
        const Utf8Character ch = DecodeUtf8(text, pos);
        const std::size_t w = static_cast<std::size_t>(CharacterCells(ch));
        // A wide character is never split: with 3 cells and two wide characters, only the first is
        // taken and one cell stays unused.
        if (used + w > cells) break;
        used += w;
        pos += ch.length;
    }
    return pos;
}

std::size_t SuffixWithinCells(std::string_view text, std::size_t cells) {
    std::size_t used = 0, pos = text.size();
    while (pos > 0) {
        const std::size_t start = Utf8PreviousBoundary(text, pos);
        const std::size_t w = static_cast<std::size_t>(CharacterCells(DecodeUtf8(text, start)));
        if (used + w > cells) break;
        used += w;
        pos = start;
    }
    return pos;
}

std::size_t CellsBefore(std::string_view text, std::size_t index) {
    std::size_t cells = 0;
    // A character that begins before index counts in full even when index falls inside it.
    for (std::size_t pos = 0; pos < text.size() && pos < index;) {
        const Utf8Character ch = DecodeUtf8(text, pos);
        cells += static_cast<std::size_t>(CharacterCells(ch));
        pos += ch.length;
    }
    return cells;
}

std::size_t IndexNearestCell(std::string_view text, double column) {
    double at = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Character ch = DecodeUtf8(text, pos);
        const int w = CharacterCells(ch);
        // Compares with the character's middle. For a wide character at column 0, 0.9 returns its
        // start, while 1.2 moves on to the boundary after it.
        if (column < at + w / 2.0) return pos;
        at += w;
        pos += ch.length;
    }
    return text.size();
}
