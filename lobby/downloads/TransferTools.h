// The command lines of the transfer tools (curl, else wget) and the
// temporary files they write into.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/util/ChildProcess.h"

namespace springlobby {

// A transfer that receives nothing for this many seconds is given up by the
// tool (curl: also the limit for connecting; wget tries three times in all,
// as curl retries twice). 30 by default.
int TransferStallSeconds();
// For tests, which cannot wait that long for a stalled server.
void SetTransferStallSeconds(int seconds);

// The largest map or engine archive that is downloaded: 2 GiB by default.
// A mirror that sends more (or a body without end) is cut off and the
// download refused.
std::uint64_t DownloadSizeCap();
// For tests, which cannot fill gigabytes.
void SetDownloadSizeCap(std::uint64_t bytes);
// Why a download over the cap was refused: "refused: larger than the
// download limit of 2 GiB".
std::string DownloadSizeRefusal();
// Bounds the tool that writes file: the runner stops it (the limits' check)
// once the file has grown past the cap, and the kernel cuts every file it
// writes a little further on, should the check come too late.
void GuardDownloadSize(const std::filesystem::path& file, ChildOptions& options, ChildRunLimits& limits);
// After a failed run of a guarded tool: whether the size cap ended it (the
// file grew past it, or curl refused a body whose declared size was over it).
bool DownloadOverSizeCap(const std::filesystem::path& file, int exitCode);

// The largest page that is read (the map mirror's index, the engine release
// metadata): 64 MiB. curl is asked to refuse a body declared larger, and a
// body that grows past it is stopped there.
inline constexpr std::uint64_t kMaxPageBytes = std::uint64_t{64} << 20;
// How long a page fetch may take in all, however steadily the page comes:
// 120 seconds by default.
int PageFetchSeconds();
// For tests, which cannot wait that long.
void SetPageFetchSeconds(int seconds);

// What a page fetch (FetchPage) gave.
struct PageFetchResult {
    int exitCode = -1;        // as RunCommand's
    std::string output;       // the body, or the tool's messages; at most kMaxPageBytes
    bool tooLarge = false;    // the body passed kMaxPageBytes (or curl refused its declared size)
    bool tooSlow = false;     // PageFetchSeconds() passed first
};
// Runs a command of PageFetchCommand or ReleaseMetadataCommand within the
// page limits above.
PageFetchResult FetchPage(const std::vector<std::string>& args);
// Why a page was not read, when a limit stopped it: "the index is larger
// than 64 MiB", "the index took longer than 120 s" (what: "the index");
// empty when no limit did.
std::string PageLimitReason(const PageFetchResult& result, const std::string& what);

// Why a transfer ended early when the server cut it short, for example
// "the transfer was cut short: 1.2 MB of 5 MB": from the log lines from
// index from on, curl's "curl: (18) ... with N bytes remaining to read" (or
// "... N bytes missing") with what the file holds, or wget's "Length: M"
// and "Connection closed at byte N". Empty when they tell of no cut.
std::string CutTransferText(const std::vector<std::string>& log, std::size_t from, const std::filesystem::path& file);

// Removes the temporary files (".quenmar-XXXXXX.part") that downloads of an
// earlier run left in the folder when it was killed, passing by those that
// a running download holds. Returns how many were removed.
int RemoveLeftoverPartFiles(const std::filesystem::path& folder);

// Each builder uses curl when its path is not empty, else wget; with neither
// the vector is empty. The map and engine archive downloads ask curl to
// refuse a body declared larger than DownloadSizeCap(), the page fetches one
// declared larger than kMaxPageBytes.

// A page whose body the tool writes to standard output.
std::vector<std::string> PageFetchCommand(const std::string& curl, const std::string& wget, const std::string& url);
// A map archive into target, with a progress bar on the merged output.
std::vector<std::string> MapDownloadCommand(const std::string& curl, const std::string& wget,
                                            const std::string& target, const std::string& url);
// An engine archive into file.
std::vector<std::string> ArchiveDownloadCommand(const std::string& curl, const std::string& wget,
                                                const std::string& file, const std::string& url);
// The engine release metadata (JSON) to standard output.
std::vector<std::string> ReleaseMetadataCommand(const std::string& curl, const std::string& wget,
                                                const std::string& url);

// A download's temporary file: made next to its target under a name that no
// content scan lists (".quenmar-XXXXXX.part"), renamed over the target by
// Commit once the tool has succeeded, and removed otherwise. An interrupted
// or failed transfer therefore never leaves a partial file under the
// target's name. While it lives the file is locked (flock), which tells a
// later run's clean-up that a download still writes it.
class StagedFile {
public:
    StagedFile() = default;
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Makes the temporary file (with the mode that the umask gives a new
    // file) in the target's folder, which must exist. On failure error
    // holds the system's message.
    bool Create(const std::filesystem::path& target, std::string& error);
    const std::filesystem::path& Path() const { return temp_; }
    // Renames the temporary file to the target (replacing a file of that
    // name). On failure the temporary file is removed.
    bool Commit(std::string& error);

private:
    void Unlock();

    std::filesystem::path target_;
    std::filesystem::path temp_;
    int lockFd_ = -1;
};

}  // namespace springlobby
