#include "lobby/downloads/LoggedMapDownload.h"

#include <utility>

#include "lobby/downloads/ProcessRunner.h"
#include "lobby/downloads/ProgressText.h"
#include "lobby/downloads/TransferTools.h"

namespace springlobby {

bool RunLoggedMapDownload(const std::vector<std::string>& args, const std::string& mapName,
                          std::vector<std::string>& log,
                          const std::function<void(const std::string&)>& progress,
                          const std::filesystem::path& guardedFile) {
    log.push_back("sync running: " + ShellQuoteCommand(args));
    int lastPercent = -1;
    std::string output;
    int exitCode = -1;

    auto onPiece = [&](const std::string& piece) {
        // wget names the URL it fetches, whose "%20" escapes are no progress.
        if (piece.find("://") != std::string::npos) return;
        int p = ParseProgressPercent(piece);
        if (p == -1 || p == lastPercent) return;
        lastPercent = p;
        if (progress) progress("map download " + mapName + ": " + std::to_string(p) + "%");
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
    output = run.end == ChildRun::End::NotStarted ? std::move(run.error) : std::move(run.output);

    if (!output.empty()) {
        size_t start = 0;
        for (int taken = 0; taken < 20 && start <= output.size(); ++taken) {
            size_t end = output.find('\n', start);
            size_t stop = end == std::string::npos ? output.size() : end;
            std::string line = CleanProgressLine(output.substr(start, stop - start));
            if (!line.empty()) log.push_back("sync: " + line.substr(0, 180));
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    if (exitCode != 0) {
        if (!guardedFile.empty() && run.end != ChildRun::End::NotStarted && DownloadOverSizeCap(guardedFile, exitCode))
            log.push_back("sync: " + mapName + ": " + DownloadSizeRefusal());
        log.push_back("sync command failed with exit " + std::to_string(exitCode));
        return false;
    }
    if (lastPercent < 100 && progress) progress("map download " + mapName + ": 100%");
    return true;
}

}  // namespace springlobby
