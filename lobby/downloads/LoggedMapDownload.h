// Runs one map download tool (curl or wget) and reports its progress bar.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace springlobby {

// Reports a download's progress: the text for the log and the job, and the
// percentage it reached.
using MapProgress = std::function<void(const std::string& text, int percent)>;

// Runs the tool and waits for it. Every new whole percentage of its
// progress bar is reported as "map download <map>: <p>%" while it runs (and
// 100% once at a successful end when that was not the last report). Log
// lines: the command, at most 20 lines of its output (ToolOutputLines: an
// error line that shares its line with the progress bar is a line of its
// own), and a failure line. True exactly when the tool's exit code is 0.
//
// With a guarded file (the file the tool writes) the download is bounded by
// DownloadSizeCap() (GuardDownloadSize); a run that the cap ends adds the
// line "sync: <file>: refused: larger than the download limit of ..." before
// its failure line, and a transfer that the server cut short adds "sync:
// <file>: the transfer was cut short: <got> of <declared>" (CutTransferText);
// <file> is fileName, else mapName.
bool RunLoggedMapDownload(const std::vector<std::string>& args, const std::string& mapName,
                          std::vector<std::string>& log, const MapProgress& progress,
                          const std::filesystem::path& guardedFile = {}, const std::string& fileName = {});

}  // namespace springlobby
