/*
 * Runs one map download command, turns its live output into progress calls and records the
 * command, its output and any failure in the log. Pieces of output reach the callback while the
 * tool runs, whereas its log lines are added after it has ended. The "sync running: " line goes
 * first, since FailureReasons groups reasons by it.
 */
#include "lobby/downloads/LoggedMapDownload.h"

#include <utility>

#include "lobby/downloads/ProcessRunner.h"
#include "lobby/downloads/ProgressText.h"
#include "lobby/downloads/TransferTools.h"

namespace springlobby {

bool RunLoggedMapDownload(const std::vector<std::string>& args, const std::string& mapName,
                          std::vector<std::string>& log,
                          const MapProgress& progress, const std::filesystem::path& guardedFile,
                          const std::string& fileName) {
    log.push_back("sync running: " + ShellQuoteCommand(args));
    int lastPercent = -1;
    std::string output;
    int exitCode = -1;

    auto onPiece = [&](const std::string& piece) {
        // wget names the URL it fetches, whose "%20" escapes are no progress.
        if (piece.find("://") != std::string::npos) return;
        int p = ParseProgressPercent(piece);
        // Only changes are reported: 12%, 12% and 13% give two calls.
        if (p == -1 || p == lastPercent) return;
        lastPercent = p;
        if (progress) progress("map download " + mapName + ": " + std::to_string(p) + "%", p);
    };

    ChildOptions options;
    options.args = args;
    ChildRunLimits limits;
    if (!guardedFile.empty()) GuardDownloadSize(guardedFile, options, limits);
    ProgressPieceSplitter splitter;
    ChildRun run =
        RunChild(options, limits, [&](const char* bytes, std::size_t n) { splitter.Feed(bytes, n, onPiece); });
    if (run.end != ChildRun::End::NotStarted) splitter.Finish(onPiece);
    exitCode = run.exitCode;
    // A tool that never started has no output, so the start error is logged in its place.
    output = run.end == ChildRun::End::NotStarted ? std::move(run.error) : std::move(run.output);

    // Start of this run's output, which lets CutTransferText tell it from earlier runs.
    const std::size_t from = log.size();
    for (const std::string& line : ToolOutputLines(output, 20, 180)) log.push_back("sync: " + line);
    if (exitCode != 0) {
        const std::string& shown = fileName.empty() ? mapName : fileName;
        // At most one of the two reasons is logged, the size refusal before a cut transfer.
        if (!guardedFile.empty() && run.end != ChildRun::End::NotStarted && DownloadOverSizeCap(guardedFile, exitCode))
            log.push_back("sync: " + shown + ": " + DownloadSizeRefusal());
        else if (const std::string cut = CutTransferText(log, from, guardedFile); !cut.empty())
            log.push_back("sync: " + shown + ": " + cut);
        log.push_back("sync command failed with exit " + std::to_string(exitCode));
        return false;
    }
    // A successful run that last showed 97%, or no percentage, still ends at 100.
    if (lastPercent < 100 && progress) progress("map download " + mapName + ": 100%", 100);
    return true;
}

}  // namespace springlobby
