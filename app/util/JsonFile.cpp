#include "app/util/JsonFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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

bool WriteAtomic(const std::string& target, const nlohmann::json& document, unsigned permissions) {
    if (target.empty()) return false;
    fs::path targetPath(target);
    fs::path parent = targetPath.parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) return false;
    }

    // Serialise first: a document that cannot be written as strict UTF-8
    // fails before anything touches the disk.
    std::string text = document.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
    text += '\n';

    std::string temp = target + ".tmp." + std::to_string(::getpid()) + "." +
                       std::to_string(static_cast<std::uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()))) +
                       "." + std::to_string(g_tempCounter.fetch_add(1));

    const mode_t mode = permissions != 0 ? static_cast<mode_t>(permissions & 07777) : 0666;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return false;
    if (permissions != 0 && ::fchmod(fd, mode) != 0) {
        ::close(fd);
        std::remove(temp.c_str());
        return false;
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        std::remove(temp.c_str());
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = std::fflush(file) == 0 && ok;
    ok = !std::ferror(file) && ok;
    if (!ok) {
        std::remove(temp.c_str());
        std::fclose(file);
        return false;
    }
    if (std::fclose(file) != 0 || !SyncPath(temp, O_RDONLY)) {
        std::remove(temp.c_str());
        return false;
    }
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    SyncPath(parent.empty() ? std::string(".") : parent.string(), O_RDONLY | O_DIRECTORY);
    return true;
}

}  // namespace

bool WriteJsonFileAtomic(const std::string& target, const nlohmann::json& document,
                         unsigned permissions) {
    try {
        return WriteAtomic(target, document, permissions);
    } catch (...) {
        // Serialisation (invalid UTF-8) or allocation failed before the
        // temporary file was made; nothing to clean up.
        return false;
    }
}
