// The program's own log files (the info log, the engine log): private,
// opened without following a link, the previous run's kept beside, and
// rolled over past a size so that no log grows without end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Logs roll over at this size: the lines so far move to the log's "old"
// file (which replaces the one before) and the log starts anew.
inline constexpr std::uint64_t kLogRollBytes = std::uint64_t{16} << 20;

// The path with a word put before its extension: infolog.txt ->
// infolog.<word>.txt, engine.log -> engine.<word>.log.
std::string LogFileBeside(const std::string& path, const char* word);
// Where a link or pipe found in a log's place is moved: the path + ".bad".
std::string LogFileSetAside(const std::string& path);

// Opens a log for writing, created (0600) or emptied: never through a link
// as its last part, never waiting on a pipe or device in its place (which
// is refused), close-on-exec. append: every write goes to the file's end
// (for a log another process writes while it may be cut). Returns the
// descriptor or -1.
int OpenLogFile(const std::string& path, bool append = false);

// What StartLogFile did.
struct LogFileStart {
    int fd = -1;              // the new log, or -1
    bool keptPrevious = false;  // the log that was there is now LogFileBeside(path, "previous")
    bool setAside = false;      // something not a regular file was there and is now LogFileSetAside(path)
};
// A log for a new run: the one before is kept as the "previous" file (a
// link or pipe in its place is moved aside, its target untouched), then
// OpenLogFile.
LogFileStart StartLogFile(const std::string& path, bool append = false);

// A log that a process of its own writes for another program (the
// engine), so that nothing of what the program writes is lost when the log
// rolls over and no frame of ours does the work.
struct LogWriterProcess {
    int pid = -1;        // the writer, our child; -1 when it could not be started
    int programFd = -1;  // the pipe's end the program is to write to; ours to close once it has it
    int reportFd = -1;   // where the writer tells when it stopped writing (ReadLogWriterReports); ours to close
};
// Starts the writer on an open log (logFd stays ours to close): it appends
// what comes through the pipe to the log, and once the log holds limit
// bytes it moves it to its "old" file (replacing the one before; a link
// there is replaced, never written through) at the end of a line and goes
// on in a new private log of the same name. A line longer than the limit is
// cut: what came of it goes into the log, which rolls over anyway, and the
// rest of it into the next one, so that no file grows much past the limit.
// When the log cannot be moved to its "old" file (a folder in its place) it
// is kept as it is: the writer ends it with a line saying so and keeps no
// more; when a new log cannot be opened after the move, it keeps no more.
// Either is told once through reportFd. It never stops reading, so the
// program never blocks on the pipe nor dies of a closed one. It ends when
// every writer of the pipe has closed it, runs in a session of its own (a
// terminal's interrupt to us does not reach it) and outlives us, as the
// program may.
LogWriterProcess StartLogWriterProcess(int logFd, const std::string& path, std::uint64_t limit = kLogRollBytes);

// What a log writer told since the last call, read from its reportFd
// without waiting: for each time it stopped writing, a line for the lobby's
// log. ended tells whether the writer has closed its end (the descriptor
// can then be closed).
std::vector<std::string> ReadLogWriterReports(int reportFd, const std::string& path, bool* ended = nullptr);
