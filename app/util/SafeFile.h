// Reading files that may be anything, and replacing files crash-safely.
#pragma once

#include <cstddef>
#include <string>

// Opens path for reading when it is a regular file, never waiting on a pipe
// or device: it is opened non-blocking and checked with fstat before anything
// is read. followLinks false refuses a link as the last part of the path.
// Returns a (blocking) descriptor, or -1.
int OpenRegularFile(const std::string& path, bool followLinks = true);

// Keeps fd when it is an open regular file (made blocking again), else
// closes it; returns fd or -1. For descriptors opened non-blocking by the
// caller (openat beneath a folder).
int KeepIfRegularFile(int fd);

// Reads a regular file (links followed), at most maxBytes of it. A path that
// names anything else (a pipe, a device, a folder, a socket) is refused at
// once: it is opened non-blocking and checked with fstat before any read, so
// a pipe without a writer never stalls the caller and a device never feeds
// it without end. cut, when given, tells whether the file holds more than
// was read. False when the file is missing, not regular or unreadable; out
// is then empty.
bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& out, bool* cut = nullptr);

// Writes the bytes to a temporary file beside the target, checks every
// write, flushes it to disk and renames it over the target, so readers find
// either the whole old file or the whole new one. Creates missing parent
// folders. False on any failure: the old file is then untouched and no
// temporary file is left. permissions, when not 0, is the file's mode from
// the moment it is created (0600 for files that hold secrets); 0 keeps the
// usual 0666 less umask. Never throws; callable from any thread.
bool WriteFileAtomic(const std::string& target, const std::string& bytes, unsigned permissions = 0);
