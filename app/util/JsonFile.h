// Reading JSON files that may be anything, and crash-safe replacement of a
// JSON file.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// How deep every JSON document the program reads may nest its arrays and
// objects: its own files nest a few levels, and a document nested deeper
// is refused before anything recurses over it.
inline constexpr int kMaxJsonDepth = 64;

// Whether the text nests arrays and objects at most maxDepth deep (brackets
// inside strings do not count). Reads the text once, without recursion.
bool JsonNestingWithin(std::string_view text, int maxDepth = kMaxJsonDepth);

// The text parsed as one strict JSON document, or a discarded value when it
// is not one or nests deeper than maxDepth (tooDeep, when given, tells
// which). Never throws.
nlohmann::json ParseJsonText(std::string_view text, bool* tooDeep = nullptr, int maxDepth = kMaxJsonDepth);

// How reading a JSON file went.
enum class JsonFileRead {
    Parsed,       // the document is there
    Missing,      // no such file, or one that may not be read
    NotUsable,    // something that is no regular file, or larger than the limit
    NotJson,      // not one JSON document
    TooDeep,      // nested deeper than kMaxJsonDepth
};
// Reads a regular file (links followed, never waiting on a pipe or device)
// of at most maxBytes and parses it as ParseJsonText does; bytes, when
// given, receives what was read.
JsonFileRead ReadJsonFile(const std::string& path, std::size_t maxBytes, nlohmann::json& document,
                          std::string* bytes = nullptr);

// Writes the document (2-space indent, UTF-8, one final newline) to a
// temporary file beside the target, flushes it to disk and renames it over
// the target, so readers find either the whole old file or the whole new one.
// Creates missing parent folders. False on any failure (including a document
// that is not valid UTF-8): the old file is then untouched and no temporary
// file is left. Never throws; callable from any thread.
// permissions, when not 0, is the file's mode from the moment it is created
// (for files that hold secrets, 0600); 0 keeps the usual 0666 less umask.
bool WriteJsonFileAtomic(const std::string& target, const nlohmann::json& document,
                         unsigned permissions = 0);
