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

// The text with every control byte (below 0x20 except TAB, which separates
// the fields of protocol lines, and 0x7F), every UTF-8 encoded C1 control
// (U+0080 to U+009F) and every byte of no well-formed UTF-8 character
// written as "\xNN" per byte, so that a line, name or path from outside
// cannot break a log line, drive a terminal or make the log other than UTF-8.
std::string EscapeControlBytes(const std::string& text);
// The same appended to out, up to maxOut bytes of out: stops before the
// character (or escape) that would pass it. Returns the bytes of text taken.
std::size_t EscapeControlBytesInto(std::string_view text, std::string& out, std::size_t maxOut);
// A name from outside (a user, channel, battle title, map or game) as every
// page draws it: whole, with each byte that would not show as itself written
// "\xNN": control bytes (TAB too), DEL, UTF-8 encoded C1 controls, the
// invisible format characters (zero-width spaces and joiners, direction
// marks, embeddings, overrides and isolates), bytes of no well-formed UTF-8
// character, and the backslash itself, so that no name can pass for another.
// A plain text transform: fit, cut and measure its result.
std::string ShownName(std::string_view name);

// A text's words (parted by white space) placed greedily into lines of at
// most capacity cells, a word longer than that cut into lines of its own;
// at most maxLines lines, the last one ending in "..." when the limit cut the
// text short. The lines go into lines[0 .. count), reusing the strings
// already there (those past the count are left as spare storage); returns
// the count.
std::size_t WrapLabelLinesInto(std::string_view text, std::size_t capacity, int maxLines,
                               std::vector<std::string>& lines);
// The same as a list of its own.
std::vector<std::string> WrapLabelLines(std::string_view text, std::size_t capacity, int maxLines);
