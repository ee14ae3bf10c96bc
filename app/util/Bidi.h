// Text written from right to left (Hebrew, Arabic and the other scripts of
// that direction) in the order the monospaced grid shows it. Texts are kept
// and cut in reading order; only drawing turns a line into the order its
// cells go from left to right.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Whether the text holds a character written from right to left, or a mark
// that starts a right-to-left stretch. Texts without one are drawn as they
// are.
bool HasRightToLeft(std::string_view text);

// A line's characters in the order its cells show them from left to right,
// on a line that reads from left to right (the lobby's own direction):
// each stretch written from right to left turned round (numbers in it kept
// in their order, brackets mirrored), Arabic letters in the forms that join
// them to their neighbours, the rest as it was; a line that ends in "..."
// after right-to-left text shows the dots at that stretch's end, on its
// left, where the text was cut. Every character keeps its cells; a byte of
// no character becomes U+FFFD, as it is drawn anyway.
std::string DisplayOrder(std::string_view text);
// The same into out, whose storage is kept from call to call.
void DisplayOrderInto(std::string_view text, std::string& out);

// One character of a line and where its cells show it: its bytes
// [index, index + length), its cells [cell, cell + cells) counted from the
// line's left, and whether it is read from right to left.
struct ShownCharacter {
    std::size_t index = 0, length = 0, cell = 0, cells = 0;
    bool rightToLeft = false;
};
// The line's characters in reading order, each with its shown cells.
std::vector<ShownCharacter> ShownCharacters(std::string_view text);

// The cell edge where a caret at a byte index (a character boundary) is
// shown: after the character before it on the side its reading goes on
// (its left for a character read from right to left), or before the first
// character at the start. Without right-to-left text, the cells before the
// index.
std::size_t CaretCell(std::string_view text, std::size_t index);

// The cells [from, to) that show the characters of bytes [start, end), as
// few spans as they make from left to right (one without right-to-left
// text; a selection across the edge of a right-to-left stretch may take
// two or more).
struct CellSpan {
    std::size_t from = 0, to = 0;
};
std::vector<CellSpan> ShownCellSpans(std::string_view text, std::size_t start, std::size_t end);

// The character boundary nearest to a cell column as the line is shown:
// the boundary on that side of the character under the column that the
// column is nearer to (the character's end lies on its left when it is
// read from right to left); 0 left of the line, the text's length right of
// it.
std::size_t IndexAtShownCell(std::string_view text, double column);

// Which sides a joined form of an Arabic letter (as DisplayOrder gives
// them) reaches to its neighbours: kJoinsRight (the letter before it in
// reading order, on its right), kJoinsLeft (the one after it, on its left),
// both, or neither (0, also for any other character).
constexpr int kJoinsRight = 1, kJoinsLeft = 2;
int JoinedFormSides(char32_t codePoint);
