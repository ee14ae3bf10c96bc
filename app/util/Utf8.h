// Whole UTF-8 characters in byte strings, and the cells they take in the
// monospaced text grid. Texts are bytes as received (server lines, files,
// typed and pasted text); they may hold malformed sequences, whose bytes
// count as one character each (drawn as one replacement character each).
//
// Every character takes one cell, except East Asian wide and fullwidth
// characters, which take two.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

constexpr char32_t kReplacementCharacter = 0xFFFD;

// The length of the character that a byte begins: 1 to 4, or 0 for a byte
// that begins none (a continuation byte, 0xC0, 0xC1, 0xF5 and above).
std::size_t Utf8SequenceLength(unsigned char lead);

// Whether the bytes are exactly one well-formed character (no overlong form,
// no surrogate, nothing above U+10FFFF).
bool IsUtf8Character(const char* bytes, std::size_t length);

// One character of a text: its code point and length in bytes. A byte that
// begins no well-formed character is one character of its own: U+FFFD, one
// byte long, not valid.
struct Utf8Character {
    char32_t codePoint = 0;
    std::size_t length = 0;
    bool valid = false;
};
// The character that begins at pos (length 0 at or past the end).
Utf8Character DecodeUtf8(std::string_view text, std::size_t pos);
// The UTF-8 bytes of a code point (U+FFFD for a surrogate or a value above
// U+10FFFF).
std::string EncodeUtf8(char32_t codePoint);

// The start of the character that ends at pos: one whole character back, or
// one byte back where the bytes before pos are not a well-formed character.
std::size_t Utf8PreviousBoundary(std::string_view text, std::size_t pos);
// The end of the character that begins at pos, or pos + 1 where no
// well-formed character begins there; the length of the text at most.
std::size_t Utf8NextBoundary(std::string_view text, std::size_t pos);
// The start of the character that holds the byte at pos: pos itself where a
// character (or a bad byte) begins there; the text's length past its end.
std::size_t Utf8CharacterStart(std::string_view text, std::size_t pos);
// The length of the longest start of the text, at most limit bytes, that does
// not end inside a character.
std::size_t Utf8PrefixWithin(std::string_view text, std::size_t limit);
// The number of characters (each byte of a malformed sequence counts as one).
std::size_t Utf8CharacterCount(std::string_view text);
// The first count characters of the text (all of it when it has fewer).
std::string FirstCharacters(std::string_view text, std::size_t count);
// The same as a view into text.
std::string_view FirstCharactersView(std::string_view text, std::size_t count);
// Gathers typed bytes (text input arrives a byte at a time) into whole
// characters: true with the character once its last byte came. A byte that
// does not continue the pending character starts afresh (the unfinished one
// is dropped); a byte that begins no character is dropped.
bool GatherUtf8Byte(std::string& pending, unsigned char byte, std::string* character);

// ---- cells of the monospaced grid ----

// 2 for an East Asian wide or fullwidth code point, else 1.
int CodePointCells(char32_t codePoint);
// The cells of a decoded character (a malformed byte takes one).
int CharacterCells(const Utf8Character& c);
// The cells of a whole text.
std::size_t TextCells(std::string_view text);
// The cells of text, or more than limit once it takes more than limit: the
// text is read no further than that, so that a word of a megabyte costs no
// more than the line it is measured against.
std::size_t CellsUpTo(std::string_view text, std::size_t limit);
// The length in bytes of the longest start of the text that takes at most
// cells cells, ending at a character boundary.
std::size_t PrefixWithinCells(std::string_view text, std::size_t cells);
// The byte index where the longest end of the text that takes at most cells
// cells begins (a character boundary).
std::size_t SuffixWithinCells(std::string_view text, std::size_t cells);
// The cells taken by the characters that begin before a byte index.
std::size_t CellsBefore(std::string_view text, std::size_t index);
// The character boundary nearest to a cell column (column 0 at the text's
// start): the start of the character under the column, or its end where the
// column lies in its right half or beyond; the text's length past its end.
std::size_t IndexNearestCell(std::string_view text, double column);
