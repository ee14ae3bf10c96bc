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
