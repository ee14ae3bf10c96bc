// Crash-safe replacement of a JSON file.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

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
