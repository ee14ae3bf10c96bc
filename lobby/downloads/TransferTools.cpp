#include "lobby/downloads/TransferTools.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

namespace springlobby {

namespace {

std::atomic<int> g_stallSeconds{30};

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

std::vector<std::string> PageFetchCommand(const std::string& curl, const std::string& wget, const std::string& url) {
    std::vector<std::string> args;
    if (!curl.empty()) {
        args = {curl, "-fsSL"};
        AddStallGuard(args, true);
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
    if (temp_.empty()) return;
    std::error_code ec;
    fs::remove(temp_, ec);
}

bool StagedFile::Create(const fs::path& target, std::string& error) {
    target_ = target;
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::string pattern = (folder / ".quenmar-XXXXXX.part").string();
    int fd = mkstemps(pattern.data(), 5);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // mkstemps makes the file private; a download gets the mode that the
    // tool would have given it.
    fchmod(fd, 0666 & ~CurrentUmask());
    close(fd);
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
    return true;
}

}  // namespace springlobby
