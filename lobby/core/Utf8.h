// Whole UTF-8 characters in byte strings: the lobby's texts are bytes, and
// the lobby server closes the connection on a line that is not UTF-8.
#pragma once

#include <cstddef>
#include <string>

namespace springlobby {

// The length of the character that a byte begins: 1 to 4, or 0 for a byte
// that begins none (a continuation byte, 0xC0, 0xC1, 0xF5 and above).
std::size_t Utf8SequenceLength(unsigned char lead);

// Whether the bytes are exactly one well-formed character (no overlong form,
// no surrogate, nothing above U+10FFFF).
bool IsUtf8Character(const char* bytes, std::size_t length);

// The start of the character that ends at pos: one whole character back, or
// one byte back where the bytes before pos are not a well-formed character.
std::size_t Utf8PreviousBoundary(const std::string& text, std::size_t pos);

// The end of the character that begins at pos, or pos + 1 where no
// well-formed character begins there; the length of the text at most.
std::size_t Utf8NextBoundary(const std::string& text, std::size_t pos);

// The length of the longest start of the text, at most limit bytes, that does
// not end inside a character.
std::size_t Utf8PrefixWithin(const std::string& text, std::size_t limit);

// The number of characters (each byte of a malformed sequence counts as one).
std::size_t Utf8CharacterCount(const std::string& text);

}  // namespace springlobby
