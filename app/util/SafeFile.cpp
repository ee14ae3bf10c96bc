/*
 * Reads files under a byte cap and replaces files through a temporary copy. On the read side, a
 * path is opened non-blocking, its descriptor is checked to be a regular file, and the bytes are
 * then gathered into the caller's string. On the write side, the bytes go to a uniquely named file
 * beside the target, are flushed, and are renamed into place. The two sides share no state; the
 * writer's name counter is atomic, so threads can write at once.
 */
#include "app/util/SafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::atomic<std::uint64_t> g_tempCounter{0};

bool SyncPath(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// One write may take only part of the bytes, so this goes on from where the last one stopped. A
// result of 0 counts as failure, which keeps the loop from spinning without progress.
bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAtomic(const std::string& target, const std::string& bytes, unsigned permissions) {
    if (target.empty()) return false;
    fs::path targetPath(target);
    fs::path parent = targetPath.parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) return false;
    }

    // The name lies in the target's own folder, because rename can't cross file systems. Process,
    // thread and counter keep concurrent writers of one target apart, and O_EXCL refuses a name
    // that exists already.
    const std::string temp =
        target + ".tmp." + std::to_string(::getpid()) + "." +
        std::to_string(static_cast<std::uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()))) + "." +
        std::to_string(g_tempCounter.fetch_add(1));

    const mode_t mode = permissions != 0 ? static_cast<mode_t>(permissions & 07777) : 0666;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return false;
    // The umask may strip bits from the mode given to open, so fchmod sets the requested ones
    // exactly: under umask 022, 0666 would otherwise end as 0644. The flush comes before the
    // rename, so that the new name never points at unwritten data after a crash.
    bool ok = (permissions == 0 || ::fchmod(fd, mode) == 0) && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // close stands first so that it runs even when a step before it failed.
    ok = ::close(fd) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), target.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    // Flushing the folder makes the rename itself durable. The new file is already in place here,
    // so the outcome doesn't alter the result.
    SyncPath(parent.empty() ? std::string(".") : parent.string(), O_RDONLY | O_DIRECTORY);
    return true;
}

}  // namespace

// Takes over the descriptor: on failure it is closed here. A negative one passes through as -1, so
// the result of open can be handed in unchecked.
int KeepIfRegularFile(int fd) {
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    // Opened non-blocking so that a pipe could not stall the open; reads of
    // the regular file block as usual.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

int OpenRegularFile(const std::string& path, bool followLinks) {
    if (path.empty()) return -1;
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    return KeepIfRegularFile(::open(path.c_str(), flags));
}

bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& out, bool* cut) {
    out.clear();
    if (cut) *cut = false;
    const int fd = OpenRegularFile(path);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    try {
        const auto size = static_cast<std::uint64_t>(st.st_size > 0 ? st.st_size : 0);
        // The size is only a first guess. A file that reports 0 is still read, in steps of 4096
        // bytes, and the string is trimmed to the bytes read at the end.
        out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, maxBytes)));
        std::size_t done = 0;
        // The file may have grown since fstat: read on up to the cap.
        while (ok) {
            if (done == out.size()) {
                if (out.size() >= maxBytes) break;
                out.resize(std::min(maxBytes, out.size() + 4096));
            }
            const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ok = false;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        out.resize(done);
        // Only a full buffer leaves the question open, so one more byte is tried. With maxBytes
        // 4096, a file of 4096 bytes gives cut false and one of 4097 gives true.
        if (ok && cut && done == maxBytes) {
            char more = 0;
            ssize_t n;
            while ((n = ::read(fd, &more, 1)) < 0 && errno == EINTR) {
            }
            *cut = n > 0;
        }
    } catch (...) {
        // A failed allocation ends here, so that the descriptor is still closed below.
        ok = false;
    }
    ::close(fd);
    if (!ok) out.clear();
    return ok;
}

bool WriteFileAtomic(const std::string& target, const std::string& bytes, unsigned permissions) {
    try {
        return WriteAtomic(target, bytes, permissions);
    } catch (...) {
        // Only allocation can throw, before the temporary file exists.
        return false;
    }
}
