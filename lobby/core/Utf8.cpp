/*
 * Finds character borders in byte strings that may hold broken UTF-8. The lead byte gives a
 * sequence's expected length, and the full check then accepts or rejects its bytes. The stepping
 * functions build on both and fall back to a single byte where no valid character stands, so a
 * walk over damaged text still moves on and ends.
 */
#include "lobby/core/Utf8.h"

namespace springlobby {

// Returns 0 for a byte that cannot begin a character: a continuation byte (80 to BF), C0 and C1,
// which could begin overlong forms only, and F5 upwards, which would lie above U+10FFFF.
std::size_t Utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

bool IsUtf8Character(const char* bytes, std::size_t length) {
    if (length == 0) return false;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    if (Utf8SequenceLength(b[0]) != length) return false;
    for (std::size_t i = 1; i < length; ++i)
        if ((b[i] & 0xC0) != 0x80) return false;
    // The second byte's range rules out overlong forms, surrogates and code
    // points above U+10FFFF.
    if (length >= 3) {
        if (b[0] == 0xE0 && b[1] < 0xA0) return false;
        if (b[0] == 0xED && b[1] > 0x9F) return false;
        if (b[0] == 0xF0 && b[1] < 0x90) return false;
        if (b[0] == 0xF4 && b[1] > 0x8F) return false;
    }
    return true;
}

// Looks back over at most four bytes for one that is not a continuation byte. For "a\xC3\xA9" and
// pos 3, n = 2 finds C3, the two bytes form a character, and the result is 1.
std::size_t Utf8PreviousBoundary(const std::string& text, std::size_t pos) {
    if (pos > text.size()) pos = text.size();
    if (pos == 0) return 0;
    for (std::size_t n = 1; n <= 4 && n <= pos; ++n) {
        const unsigned char c = static_cast<unsigned char>(text[pos - n]);
        if ((c & 0xC0) != 0x80) return IsUtf8Character(text.data() + pos - n, n) ? pos - n : pos - 1;
    }
    return pos - 1;
}

std::size_t Utf8NextBoundary(const std::string& text, std::size_t pos) {
    if (pos >= text.size()) return text.size();
    const std::size_t n = Utf8SequenceLength(static_cast<unsigned char>(text[pos]));
    if (n > 1 && pos + n <= text.size() && IsUtf8Character(text.data() + pos, n)) return pos + n;
    return pos + 1;
}

// The cut never splits a valid character: for "a\xC3\xA9" and limit 2 the borders are 1 and 3, so
// the result is 1.
std::size_t Utf8PrefixWithin(const std::string& text, std::size_t limit) {
    if (limit >= text.size()) return text.size();
    std::size_t pos = 0;
    for (;;) {
        const std::size_t next = Utf8NextBoundary(text, pos);
        if (next > limit || next == pos) return pos;
        pos = next;
    }
}

std::size_t Utf8CharacterCount(const std::string& text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); pos = Utf8NextBoundary(text, pos)) ++count;
    return count;
}

}  // namespace springlobby
