#include "lobby/downloads/TransferTools.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "app/util/Text.h"

namespace fs = std::filesystem;

namespace springlobby {

namespace {

std::atomic<int> g_stallSeconds{30};
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
std::atomic<std::uint64_t> g_sizeCap{2 * kGiB};
std::atomic<int> g_pageSeconds{120};

// curl's exit code for a body declared larger than --max-filesize.
constexpr int kCurlFileTooLarge = 63;

// ".quenmar-" + six letters or digits (mkstemps' XXXXXX) + ".part".
bool IsPartFileName(const std::string& name) {
    static const std::string head = ".quenmar-", tail = ".part";
    if (name.size() != head.size() + 6 + tail.size()) return false;
    if (name.compare(0, head.size(), head) != 0 || name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    for (std::size_t i = head.size(); i < head.size() + 6; ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// The process's file mode creation mask, read without changing it (umask()
// would change it for every thread for a moment); 022 when unknown.
mode_t CurrentUmask() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 022;
    char line[256];
    mode_t mask = 022;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "Umask:", 6) == 0) {
            mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8)) & 0777;
            break;
        }
    }
    std::fclose(f);
    return mask;
}

// Inserted after the program: stop on a stalled connection instead of
// waiting for ever.
void AddStallGuard(std::vector<std::string>& args, bool curl) {
    const std::string s = std::to_string(TransferStallSeconds());
    if (curl) {
        args.insert(args.end(), {"--connect-timeout", s, "--speed-limit", "1", "--speed-time", s});
    } else {
        args.insert(args.end(), {"--timeout=" + s, "--tries=3"});
    }
}

}  // namespace

int TransferStallSeconds() { return g_stallSeconds.load(); }

void SetTransferStallSeconds(int seconds) { g_stallSeconds.store(seconds > 0 ? seconds : 1); }

std::uint64_t DownloadSizeCap() { return g_sizeCap.load(); }

void SetDownloadSizeCap(std::uint64_t bytes) { g_sizeCap.store(std::max<std::uint64_t>(bytes, 1)); }

std::string DownloadSizeRefusal() { return "refused: larger than the download limit of " + ExactSizeText(DownloadSizeCap()); }

void GuardDownloadSize(const fs::path& file, ChildOptions& options, ChildRunLimits& limits) {
    const std::uint64_t cap = DownloadSizeCap();
    // The kernel's cut lies an eighth further on (at least 1 MiB, at most
    // 256 MiB), so that the check, which looks ten times a second, normally
    // ends the tool first: a tool that the kernel cuts dies of a signal.
    options.fileBytes = cap + std::clamp<std::uint64_t>(cap / 8, kMiB, 256 * kMiB);
    limits.withinLimits = [file, cap] {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(file, ec);
        return ec || size <= cap;
    };
}

bool DownloadOverSizeCap(const fs::path& file, int exitCode) {
    if (exitCode == kCurlFileTooLarge) return true;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    return !ec && size > DownloadSizeCap();
}

int PageFetchSeconds() { return g_pageSeconds.load(); }

void SetPageFetchSeconds(int seconds) { g_pageSeconds.store(seconds > 0 ? seconds : 1); }

PageFetchResult FetchPage(const std::vector<std::string>& args) {
    ChildOptions options;
    options.args = args;
    options.nullInput = true;
    ChildRunLimits limits;
    limits.seconds = PageFetchSeconds();
    limits.outputBytes = static_cast<std::size_t>(kMaxPageBytes);
    limits.stopPastOutput = true;
    ChildRun run = RunChild(options, limits);
    PageFetchResult result;
    result.exitCode = run.exitCode;
    result.output = run.end == ChildRun::End::NotStarted ? std::move(run.error) : std::move(run.output);
    // wget never ends with curl's code for a body declared too large.
    result.tooLarge = run.outputCut || run.exitCode == kCurlFileTooLarge;
    result.tooSlow = run.end == ChildRun::End::TimedOut;
    if (result.tooLarge || result.tooSlow) result.output.clear();
    return result;
}

std::string PageLimitReason(const PageFetchResult& result, const std::string& what) {
    if (result.tooLarge) return what + " is larger than " + ExactSizeText(kMaxPageBytes);
    if (result.tooSlow) return what + " took longer than " + std::to_string(PageFetchSeconds()) + " s";
    return {};
}

namespace {

// The decimal number that begins at the text's position; false when none.
bool NumberAt(const std::string& text, std::size_t at, std::uint64_t& value) {
    std::size_t end = at;
    value = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9' && end - at < 19)
        value = value * 10 + static_cast<std::uint64_t>(text[end++] - '0');
    return end > at;
}

// The number right after the marker in the line; false when none.
bool NumberAfter(const std::string& line, const std::string& marker, std::uint64_t& value) {
    const std::size_t at = line.find(marker);
    return at != std::string::npos && NumberAt(line, at + marker.size(), value);
}

}  // namespace

std::string CutTransferText(const std::vector<std::string>& log, std::size_t from, const fs::path& file) {
    std::uint64_t got = 0, declared = 0, missing = 0;
    bool cut = false;
    for (std::size_t i = from; i < log.size(); ++i) {
        const std::string& line = log[i];
        std::uint64_t n = 0;
        // curl: "(18) transfer closed with N bytes remaining to read", or
        // "(18) end of response with N bytes missing".
        const std::size_t curl = line.find("curl: (18) ");
        if (curl != std::string::npos && NumberAfter(line.substr(curl), " with ", n)) {
            std::error_code ec;
            const std::uintmax_t size = file.empty() ? 0 : fs::file_size(file, ec);
            if (file.empty() || ec) {
                missing = n;
            } else {
                got = size;
                declared = got + n;
            }
            cut = true;
        }
        // wget: "Length: 5000000 (4.8M) [...]", then "Connection closed at
        // byte 1200000. Retrying." (or "Giving up.").
        if (line.find("Length: ") != std::string::npos && NumberAfter(line, "Length: ", n)) declared = n;
        if (NumberAfter(line, "Connection closed at byte ", n)) {
            got = n;
            cut = true;
        }
    }
    if (!cut) return {};
    // What came is not known (no file to look at): what did not.
    if (missing > 0) return "the transfer was cut short: " + SizeText(missing) + " did not come";
    if (declared <= got) return {};
    return "the transfer was cut short: " + SizeText(got) + " of " + SizeText(declared);
}

int RemoveLeftoverPartFiles(const fs::path& folder) {
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path path = it->path();
        if (!IsPartFileName(path.filename().string())) continue;
        std::error_code statusError;
        if (!fs::is_regular_file(it->symlink_status(statusError)) || statusError) continue;
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        // A download of a running lobby holds its file locked.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && unlink(path.c_str()) == 0) ++removed;
        close(fd);
    }
    return removed;
}

std::vector<std::string> PageFetchCommand(const std::string& curl, const std::string& wget, const std::string& url) {
    std::vector<std::string> args;
    if (!curl.empty()) {
        args = {curl, "-fsSL"};
        AddStallGuard(args, true);
        args.insert(args.end(), {"--max-filesize", std::to_string(kMaxPageBytes)});
    } else if (!wget.empty()) {
        args = {wget, "-qO-"};
        AddStallGuard(args, false);
    } else {
        return args;
    }
    args.push_back(url);
    return args;
}

std::vector<std::string> MapDownloadCommand(const std::string& curl, const std::string& wget,
                                            const std::string& target, const std::string& url) {
    std::vector<std::string> args;
    if (!curl.empty()) {
        args = {curl, "-fL", "--retry", "2", "--progress-bar", "--create-dirs"};
        AddStallGuard(args, true);
        args.insert(args.end(), {"--max-filesize", std::to_string(DownloadSizeCap())});
        args.insert(args.end(), {"-o", target, url});
    } else if (!wget.empty()) {
        args = {wget, "--show-progress", "--progress=bar:force:noscroll"};
        AddStallGuard(args, false);
        args.insert(args.end(), {"-O", target, url});
    }
    return args;
}

std::vector<std::string> ArchiveDownloadCommand(const std::string& curl, const std::string& wget,
                                                const std::string& file, const std::string& url) {
    std::vector<std::string> args;
    if (!curl.empty()) {
        args = {curl, "-fL", "--retry", "2"};
        AddStallGuard(args, true);
        args.insert(args.end(), {"--max-filesize", std::to_string(DownloadSizeCap())});
        args.insert(args.end(), {"-o", file, url});
    } else if (!wget.empty()) {
        args = {wget};
        AddStallGuard(args, false);
        args.insert(args.end(), {"-O", file, url});
    }
    return args;
}

std::vector<std::string> ReleaseMetadataCommand(const std::string& curl, const std::string& wget,
                                                const std::string& url) {
    std::vector<std::string> args;
    if (!curl.empty()) {
        args = {curl, "-fsSL", "-H", "Accept: application/vnd.github+json", "-H", "User-Agent: Quenmar"};
        AddStallGuard(args, true);
        args.insert(args.end(), {"--max-filesize", std::to_string(kMaxPageBytes)});
    } else if (!wget.empty()) {
        args = {wget, "-qO-", "--header=Accept: application/vnd.github+json", "--header=User-Agent: Quenmar"};
        AddStallGuard(args, false);
    } else {
        return args;
    }
    args.push_back(url);
    return args;
}

StagedFile::~StagedFile() {
    if (!temp_.empty()) {
        std::error_code ec;
        fs::remove(temp_, ec);
    }
    Unlock();
}

void StagedFile::Unlock() {
    if (lockFd_ >= 0) close(lockFd_);
    lockFd_ = -1;
}

bool StagedFile::Create(const fs::path& target, std::string& error) {
    target_ = target;
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::string pattern = (folder / ".quenmar-XXXXXX.part").string();
    int fd = mkostemps(pattern.data(), 5, O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // mkstemps makes the file private; a download gets the mode that the
    // tool would have given it.
    fchmod(fd, 0666 & ~CurrentUmask());
    // Held until the file is committed or removed (see RemoveLeftoverPartFiles).
    flock(fd, LOCK_EX | LOCK_NB);
    Unlock();
    lockFd_ = fd;
    temp_ = pattern;
    return true;
}

bool StagedFile::Commit(std::string& error) {
    std::error_code ec;
    fs::rename(temp_, target_, ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    temp_.clear();
    Unlock();
    return true;
}

}  // namespace springlobby
