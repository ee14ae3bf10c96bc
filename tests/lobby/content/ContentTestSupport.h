// Small helpers for the local-content tests: files of a given size and mode,
// gzip'd version lists, Windows-engine mode for one scope.
#pragma once

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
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

// A real archive made by the zip or 7z tool, holding one stored file: a
// zip of exactly size bytes (at least 101), a 7z of a little more than size.
inline void WriteArchive(const fs::path& path, std::size_t size, bool sevenZip = false) {
    const fs::path pad = path.string() + ".pad.d";
    fs::create_directories(pad);
    testsupport::WriteFile(pad / "p", std::string(size > 100 ? size - 100 : 1, 'x'));
    const std::string out = testsupport::ShellQuote(fs::absolute(path).string());
    testsupport::RunShell("cd " + testsupport::ShellQuote(pad.string()) +
                          (sevenZip ? " && 7z a -t7z -mx0 " + out + " p >/dev/null" : " && zip -X -0 -q " + out + " p"));
    std::error_code ec;
    fs::remove_all(pad, ec);
}

// A file with the given permission bits (folders are created).
inline void WriteMode(const fs::path& path, const std::string& bytes, mode_t mode) {
    testsupport::WriteFile(path, bytes);
    ::chmod(path.c_str(), mode);
}

// A sparse file of size bytes that begins with head: it takes no room, but
// reading all of it takes far longer than any test may.
inline void WriteSparse(const fs::path& path, const std::string& head, std::uintmax_t size) {
    testsupport::WriteFile(path, head);
    fs::resize_file(path, size);
}

// Whether this process has the file open (one of its descriptors names it).
inline bool OpenedHere(const fs::path& file) {
    std::error_code ec;
    const fs::path target = fs::canonical(file, ec);
    for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code linkError;
        if (fs::read_symlink(it->path(), linkError) == target && !linkError) return true;
    }
    return false;
}

// Waits up to the seconds for OpenedHere.
inline bool OpenedWithin(const fs::path& file, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!OpenedHere(file)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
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
