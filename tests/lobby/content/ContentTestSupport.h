// Small helpers for the local-content tests: files of a given size and mode,
// gzip'd version lists, Windows-engine mode for one scope.
#pragma once

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/util/RuntimeConfig.h"
#include "tests/support/TestSupport.h"

namespace contenttest {

namespace fs = std::filesystem;

// A file of exactly size bytes that begins with head.
inline void WriteSized(const fs::path& path, const std::string& head, std::size_t size) {
    std::string bytes = head.substr(0, std::min(head.size(), size));
    bytes.resize(size, 'x');
    testsupport::WriteFile(path, bytes);
}

// A file with the given permission bits (folders are created).
inline void WriteMode(const fs::path& path, const std::string& bytes, mode_t mode) {
    testsupport::WriteFile(path, bytes);
    ::chmod(path.c_str(), mode);
}

inline void Symlink(const fs::path& target, const fs::path& link) {
    fs::create_directories(link.parent_path());
    fs::create_symlink(target, link);
}

// Writes text gzip-compressed through zlib.
inline void WriteGzip(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    gzFile gz = gzopen(path.c_str(), "wb");
    if (!gz) return;
    if (!text.empty()) gzwrite(gz, text.data(), static_cast<unsigned>(text.size()));
    gzclose(gz);
}

class ScopedWindowsMode {
public:
    explicit ScopedWindowsMode(bool on) : old_(IsWindowsEngineMode()) { SetWindowsEngineMode(on); }
    ~ScopedWindowsMode() { SetWindowsEngineMode(old_); }
    ScopedWindowsMode(const ScopedWindowsMode&) = delete;
    ScopedWindowsMode& operator=(const ScopedWindowsMode&) = delete;

private:
    bool old_;
};

// Runs the test body with another current folder.
class ScopedCurrentDir {
public:
    explicit ScopedCurrentDir(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~ScopedCurrentDir() {
        std::error_code ec;
        fs::current_path(old_, ec);
    }
    ScopedCurrentDir(const ScopedCurrentDir&) = delete;
    ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

private:
    fs::path old_;
};

inline std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace contenttest
