// Small text and file helpers shared by the lobby.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Lower-case copy, byte by byte (ASCII letters only change).
std::string ToLower(const std::string& text);
// The same into out, reusing its storage.
void ToLowerInto(std::string_view text, std::string& out);
// The ASCII letters and digits of a name, lower-cased, in order; everything
// else dropped.
std::string NormalizeContentName(const std::string& name);
// Whether NormalizeContentName gives the same for both, without making either.
bool SameContentName(std::string_view a, std::string_view b);
// The lines joined with "\n", none after the last.
std::string JoinWithNewlines(const std::vector<std::string>& lines);
// Drops one final ".0" when the text has at least two characters.
std::string StripTrailingDotZero(const std::string& text);

// A size as a player reads it, in decimal units with one decimal where it
// tells something: "740 bytes", "1.2 MB", "5 MB", "3.2 GB".
std::string SizeText(std::uint64_t bytes);
// A limit's exact size: in whole binary units where it is one ("2 GiB",
// "16 MiB", "64 KiB"), else in bytes.
std::string ExactSizeText(std::uint64_t bytes);

// A regular file (links followed) that the user may execute.
bool IsExecutableFile(const std::filesystem::path& path);
// IsExecutableFile, except in Windows-engine mode: a regular file whose
// lower-cased extension is ".exe".
bool IsEngineExecutable(const std::filesystem::path& path);

// Texts from outside (server lines, names, mirror pages, tool output, file
// names) are shown and logged one way: what would not show as itself is
// written "\xNN" per byte: control bytes, DEL, UTF-8 encoded C1 controls
// (U+0080 to U+009F), the invisible format characters (zero-width spaces and
// joiners, direction marks, embeddings, overrides and isolates, the BOM and
// the soft hyphen) and every byte of no well-formed UTF-8 character. So a NUL,
// an escape byte or a broken byte looks the same wherever it is drawn or
// logged, a NUL never ends a text on screen, and nothing from outside can
// break a log line or drive a terminal. Both forms below are that one
// function, and plain text transforms: fit, cut and measure their results.
//
// A running text (a message, a status, a log line): TAB (which separates the
// fields of protocol lines) and the backslash stay as they are. Escaping it
// again changes nothing.
std::string EscapeControlBytes(const std::string& text);
// The same appended to out, up to maxOut bytes of out: stops before the
// character (or escape) that would pass it. Returns the bytes of text taken.
std::size_t EscapeControlBytesInto(std::string_view text, std::string& out, std::size_t maxOut);
// A running text of several lines (a download's status, a tool's words) for
// one line of its own: each of its lines escaped as above, joined by a
// blank; empty lines left out.
std::string OneLineText(std::string_view text);
// A name or a short field (a user, channel, battle title, map, game, engine
// version, script tag value) as every page draws it: whole, TAB and the
// backslash escaped too, so that no name can pass for another.
std::string ShownName(std::string_view name);

// Whether a word is only marks (punctuation such as "...", "-", "!", "?"):
// it never starts a line alone.
bool IsMarkWord(std::string_view word);
// Whether a word is a web address: it starts "http://" or "https://".
bool IsLinkWord(std::string_view word);

// The cells of the text's longest word (words parted by white space), at
// most limit: a word is read no further than that.
std::size_t LongestWordCells(std::string_view text, std::size_t limit);

// The one layout of words into lines by the cells of the text grid, for
// every wrapped text (labels, dialogs, notices, chat): the words (parted by
// white space, joined by one blank) placed greedily, the first line holding
// firstCapacity cells (the room beside what opens it; a word that fits a
// line but not there leaves the first line empty) and the others capacity.
// A word longer than a line is broken into pieces, each a line of its own:
// after a separator (/ . - _ ? = & \ ] : ,) in the second half of the piece
// where there is one, else at the line's end, never leaving a lone mark for
// the next line; a link's every piece, its last too, is a line of its own.
// A mark (IsMarkWord) that would start a line takes the word before it
// along. At most maxLines lines; cut tells whether the limit stopped the
// layout before the text's end. The cost grows with the lines made, not with
// the text: a word of a megabyte is read only as far as the lines it fills.
// The lines go into lines[0 .. count), reusing the strings already there
// (those past the count are left as spare storage); links, when given,
// receives for each line the whole link it is a piece of (a view into text)
// or an empty view. Returns the count.
std::size_t WrapWordsInto(std::string_view text, std::size_t firstCapacity, std::size_t capacity, int maxLines,
                          std::vector<std::string>& lines, std::vector<std::string_view>* links, bool* cut);
// The last line of a text that goes on beyond it ends in "...", within
// capacity cells: the mark follows the line where it has room, else takes
// the place of its last cells. A capacity of 3 cells or fewer leaves it.
void MarkLineCut(std::string& line, std::size_t capacity);

// A text's words wrapped as above into lines of at most capacity cells, at
// most maxLines lines, the last one ending in "..." (MarkLineCut) when the
// limit cut the text short. The lines go into lines[0 .. count), reusing the
// strings already there; returns the count.
std::size_t WrapLabelLinesInto(std::string_view text, std::size_t capacity, int maxLines,
                               std::vector<std::string>& lines);
// The same as a list of its own.
std::vector<std::string> WrapLabelLines(std::string_view text, std::size_t capacity, int maxLines);
