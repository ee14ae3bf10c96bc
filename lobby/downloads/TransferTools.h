// The command lines of the transfer tools (curl, else wget) and the
// temporary files they write into.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace springlobby {

// A transfer that receives nothing for this many seconds is given up by the
// tool (curl: also the limit for connecting; wget tries three times in all,
// as curl retries twice). 30 by default.
int TransferStallSeconds();
// For tests, which cannot wait that long for a stalled server.
void SetTransferStallSeconds(int seconds);

// Each builder uses curl when its path is not empty, else wget; with neither
// the vector is empty.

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
// target's name.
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
    std::filesystem::path target_;
    std::filesystem::path temp_;
};

}  // namespace springlobby
