// Gives every test case a user environment of its own: HOME, the XDG folders,
// TMPDIR and the sandbox root point into a fresh folder made when the case
// starts and removed when it ends, the layout sandbox.sh makes for a whole
// test program. A test program run whole therefore gives each case the same
// empty start as ctest, which runs one case per process. Linked into every
// test program; it registers itself before main runs.
//
// A case ends only when the work it left on threads nobody joins (the content
// library's start, which cannot be interrupted) has ended: that work still
// reads the case's folders, and the program's exit handlers would tear down
// what it uses (the program itself ends without them while such work runs).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/util/JobSystem.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kCaseVars[] = {"HOME",           "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                     "XDG_RUNTIME_DIR", "TMPDIR",        "QUENMAR_SANDBOX_ROOT"};

class CaseFolders : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        const char* base = std::getenv("QUENMAR_SANDBOX_ROOT");
        if (!base || !*base) base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/case.XXXXXX";
        if (!::mkdtemp(pattern.data())) return;  // the case keeps the program's folders
        root_ = pattern;
        saved_.clear();
        for (const char* name : kCaseVars) {
            const char* old = std::getenv(name);
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        }
        const fs::path root(root_);
        std::error_code ec;
        for (const char* sub : {"home", "data", "config", "cache", "run", "tmp"}) fs::create_directory(root / sub, ec);
        ::chmod((root / "run").c_str(), 0700);
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
        ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
        ::setenv("QUENMAR_SANDBOX_ROOT", root_.c_str(), 1);
    }

    void OnTestEnd(const ::testing::TestInfo&) override {
        // A loaded machine may take minutes over it.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (DetachedWorkRunning() > 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (root_.empty()) return;
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name, value->c_str(), 1);
            else ::unsetenv(name);
        }
        // A case may leave folders it made unreadable; open them up first.
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root_, ec);
        root_.clear();
    }

    std::string root_;
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new CaseFolders);
    return true;
}();

}  // namespace
