// User folders: the paths from the environment in both modes, and the
// private cache folder in the shared temporary folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/util/RuntimeConfig.h"
#include "lobby/core/UserFolders.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

// Every name here is set or cleared by FolderEnv, so values from the machine running the tests
// cannot leak into a case. A variable the folder lookup reads but this list lacks would keep its
// outside value. TMPDIR is not listed, so it stays as it is under FolderEnv.
const char* const kFolderVars[] = {"HOME", "USERPROFILE", "LOCALAPPDATA", "APPDATA",
                                   "WINEPREFIX", "USERNAME", "USER"};

// Sets exactly the given variables of kFolderVars for the scope.
class FolderEnv {
public:
    // Walks kFolderVars rather than vars: a listed name without a pair gets a null value, which
    // clears it, and a pair whose name is not in kFolderVars has no effect. If a name is given
    // twice, the last pair wins.
    explicit FolderEnv(const std::vector<std::pair<const char*, const char*>>& vars) {
        for (const char* name : kFolderVars) {
            const char* value = nullptr;
            for (const auto& [n, v] : vars) {
                if (std::string(n) == name) value = v;
            }
            scoped_.push_back(std::make_unique<ScopedEnv>(name, value));
        }
    }

private:
    // Holding pointers keeps each ScopedEnv in place while the vector grows. Each one covers a
    // different variable, so the order in which they are destroyed does not matter.
    std::vector<std::unique_ptr<ScopedEnv>> scoped_;
};

// The destructor switches the mode off instead of restoring the earlier value, so native mode is
// taken as the resting state and scopes must not be nested.
struct WindowsMode {
    explicit WindowsMode(bool on) { SetWindowsEngineMode(on); }
    ~WindowsMode() { SetWindowsEngineMode(false); }
};

struct FolderCase {
    const char* what;
    bool windows;
    // Variables left out are cleared, not inherited.
    std::vector<std::pair<const char*, const char*>> vars;
    std::string profile, settingsFile, cache;  // cache empty: not checked
};

TEST(UserFolders, PathsFollowTheEnvironmentInBothModes) {
    // Computed at run time because the native cache path follows the temporary folder of the
    // environment.
    const std::string tmp = fs::temp_directory_path().string();
    // Each row pins one precedence rule. With APPDATA=/r and LOCALAPPDATA=/l the settings go under
    // /r, but profile and cache under /l; with only one of them set, it serves for all three.
    // WINEPREFIX replaces HOME/.wine, and USERNAME wins over USER, giving /p/drive_c/users/ann.
    const std::vector<FolderCase> cases = {
        {"native home", false, {{"HOME", "/home/a"}}, "/home/a", "/home/a/.config/velloc/quenmar.json",
         tmp + "/velloc-spring-lobby"},
        {"native no home", false, {}, ".", "./.config/velloc/quenmar.json", ""},
        {"native empty home", false, {{"HOME", ""}}, ".", "./.config/velloc/quenmar.json", ""},
        {"wine from home and user", true, {{"HOME", "/h"}, {"USER", "bob"}}, "/h/.wine/drive_c/users/bob",
         "/h/.wine/drive_c/users/bob/AppData/Roaming/Quenmar/quenmar.json",
         "/h/.wine/drive_c/users/bob/AppData/Local/Quenmar"},
        {"wine prefix and USERNAME first", true,
         {{"HOME", "/h"}, {"WINEPREFIX", "/p"}, {"USERNAME", "ann"}, {"USER", "bob"}},
         "/p/drive_c/users/ann", "/p/drive_c/users/ann/AppData/Roaming/Quenmar/quenmar.json",
         "/p/drive_c/users/ann/AppData/Local/Quenmar"},
        {"wine without home", true, {{"USER", "bob"}}, ".wine/drive_c/users/bob",
         ".wine/drive_c/users/bob/AppData/Roaming/Quenmar/quenmar.json", ""},
        {"appdata and localappdata", true, {{"APPDATA", "/r"}, {"LOCALAPPDATA", "/l"}}, "/l",
         "/r/Quenmar/quenmar.json", "/l/Quenmar"},
        {"only appdata", true, {{"APPDATA", "/r"}}, "/r", "/r/Quenmar/quenmar.json", "/r/Quenmar"},
        {"only localappdata", true, {{"LOCALAPPDATA", "/l"}}, "/l", "/l/Quenmar/quenmar.json", "/l/Quenmar"},
        {"userprofile first", true, {{"USERPROFILE", "C:\\Users\\x"}, {"USER", "bob"}}, "C:\\Users\\x",
         "C:\\Users\\x/AppData/Roaming/Quenmar/quenmar.json", "C:\\Users\\x/AppData/Local/Quenmar"},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.what);
        FolderEnv env(c.vars);
        WindowsMode mode(c.windows);
        EXPECT_EQ(springlobby::UserProfileDir().string(), c.profile);
        EXPECT_EQ(springlobby::SettingsFilePath().string(), c.settingsFile);
        EXPECT_EQ(springlobby::SettingsDir(), springlobby::SettingsFilePath().parent_path());
        EXPECT_EQ(springlobby::LegacySettingsFilePath(),
                  springlobby::SettingsDir() / "spring_lobby.json");
        if (!c.cache.empty()) {
            EXPECT_EQ(springlobby::CacheDir().string(), c.cache);
        }
    }
}

TEST(UserFolders, WineUserNameHasAFallback) {
    // USER and USERNAME are both cleared here, so the last path component has to come from
    // somewhere else.
    FolderEnv env(std::vector<std::pair<const char*, const char*>>{{"HOME", "/h"}});
    WindowsMode mode(true);
    const fs::path profile = springlobby::UserProfileDir();
    EXPECT_EQ(profile.parent_path().string(), "/h/.wine/drive_c/users");
    // The fallback name is not fixed, so only its presence is checked. An empty name would give
    // ".../users/", whose parent is still ".../users", and the check above would pass.
    EXPECT_FALSE(profile.filename().empty());
}

TEST(UserFolders, CacheDirWhenTheTemporaryFolderIsNotAFolder) {
    TempDir dir;
    testsupport::WriteFile(dir / "file", "x");
    // TMPDIR names an existing regular file, which temp_directory_path() reports as an error, so
    // CacheDir() has to settle on /tmp. Only the path is computed; no folder is prepared here.
    ScopedEnv tmp("TMPDIR", (dir / "file").c_str());
    EXPECT_EQ(springlobby::CacheDir().string(), "/tmp/velloc-spring-lobby");
}

TEST(UserFolders, WindowsAbsolutePaths) {
    // A letter of either case followed by a colon is enough, even with no slash after it, while
    // "1:" fails for lack of a letter. Two leading backslashes count as absolute, one does not.
    const std::pair<const char*, bool> cases[] = {
        {"C:", true},  {"c:\\games", true}, {"Z:/x", true}, {"\\\\server\\share", true},
        {"C", false},  {"", false},         {"/usr/games", false}, {"games", false},
        {"1:", false}, {"\\x", false},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(springlobby::IsWindowsAbsolutePath(path), expected) << "'" << path << "'";
    }
}

TEST(UserFolders, GetEnvOrTreatsEmptyAsUnset) {
    // Null stands for an unset variable. A single space counts as a value and comes back
    // untrimmed.
    const std::tuple<const char*, std::string> cases[] = {
        {nullptr, "fallback"}, {"", "fallback"}, {"value", "value"}, {" ", " "}};
    for (const auto& [value, expected] : cases) {
        ScopedEnv env("QUENMAR_TEST_VAR", value);
        EXPECT_EQ(springlobby::GetEnvOr("QUENMAR_TEST_VAR", "fallback"), expected);
    }
}

// ---- the private cache folder ----

struct StatInfo {
    // The defaults describe a path that could not be examined.
    bool exists = false, isDir = false, isLink = false;
    uid_t uid = 0;
    mode_t mode = 0;
};
// Uses lstat so that a symbolic link is described itself, not its target; a dangling link
// therefore counts as existing.
StatInfo Lstat(const fs::path& p) {
    StatInfo info;
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0) {
        info.exists = true;
        info.isDir = S_ISDIR(st.st_mode);
        info.isLink = S_ISLNK(st.st_mode);
        info.uid = st.st_uid;
        // Drops the file type bits but keeps setuid, setgid and sticky, so comparing with 0700
        // also rejects a folder carrying one of those.
        info.mode = st.st_mode & 07777;
    }
    return info;
}

void ExpectPrivateDirOfOurs(const fs::path& p) {
    const StatInfo info = Lstat(p);
    // Existence is checked explicitly because a missing path leaves uid at 0, which would match
    // the owner check when running as root.
    EXPECT_TRUE(info.exists && info.isDir && !info.isLink) << p;
    EXPECT_EQ(info.uid, ::geteuid()) << p;
    EXPECT_EQ(info.mode, 0700u) << p;
}

TEST(CacheFolder, SharedNameIsCreatedPrivate) {
    const fs::path shared = springlobby::CacheDir();
    // The test is about creation, so it stops if the folder is already there.
    ASSERT_FALSE(fs::exists(shared));
    const springlobby::CacheDirChoice choice = springlobby::PrepareCacheDir();
    EXPECT_TRUE(choice.ok);
    EXPECT_EQ(choice.path, shared);
    EXPECT_EQ(choice.note, "");
    ExpectPrivateDirOfOurs(shared);
    // A second start finds its own folder and says nothing.
    const springlobby::CacheDirChoice again = springlobby::PrepareCacheDir();
    EXPECT_EQ(again.path, shared);
    EXPECT_EQ(again.note, "");
}

TEST(CacheFolder, OwnFolderOpenToOthersIsMadePrivate) {
    const fs::path shared = springlobby::CacheDir();
    // The umask limits the mode create_directory gives, so the explicit chmod is what guarantees
    // 0755.
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 0755);
    const springlobby::CacheDirChoice choice = springlobby::PrepareCacheDir();
    EXPECT_TRUE(choice.ok);
    EXPECT_EQ(choice.path, shared);
    // The path stays the same, but the tightened permissions must be reported, unlike the silent
    // reuse of a folder that was already private.
    EXPECT_NE(choice.note.find("private"), std::string::npos) << choice.note;
    ExpectPrivateDirOfOurs(shared);
}

// The shared name taken by someone else: a symbolic link, a file, another
// user's folder. The per-user name is used and the choice is reported.
TEST(CacheFolder, TakenSharedNameFallsBackToAPerUserName) {
    struct Case {
        const char* what;
        // Occupies the shared name; elsewhere is the folder that the link cases point into.
        void (*take)(const fs::path& shared, const fs::path& elsewhere);
        bool needsRoot;
    };
    // The dangling link targets "none", which does not exist, so a check that follows links would
    // see the shared name as free.
    const Case cases[] = {
        {"symbolic link", [](const fs::path& s, const fs::path& e) { fs::create_directory_symlink(e, s); }, false},
        {"dangling symbolic link", [](const fs::path& s, const fs::path& e) { fs::create_symlink(e / "none", s); }, false},
        {"regular file", [](const fs::path& s, const fs::path&) { testsupport::WriteFile(s, "x"); }, false},
        {"other user's folder", [](const fs::path& s, const fs::path&) {
             fs::create_directory(s);
             // ASSERT_EQ returns from this lambda only: a failed chown is recorded, and the rest
             // of the case still runs.
             ASSERT_EQ(::chown(s.c_str(), 65534, 65534), 0);
         }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0) continue;  // cannot give a folder away otherwise
        TempDir base, elsewhere;
        // Declared after base, so TMPDIR is restored before base is destroyed. It must also be set
        // before CacheDir() is called, so that the shared name lies in this case's own folder.
        ScopedEnv tmp("TMPDIR", base.Path().c_str());
        const fs::path shared = springlobby::CacheDir();
        c.take(shared, elsewhere.Path());
        const StatInfo before = Lstat(shared);

        const springlobby::CacheDirChoice choice = springlobby::PrepareCacheDir();
        // For effective user id 1000 this is "velloc-spring-lobby-1000" beside the shared name.
        const fs::path own = base / ("velloc-spring-lobby-" + std::to_string(::geteuid()));
        EXPECT_TRUE(choice.ok);
        EXPECT_EQ(choice.path, own);
        EXPECT_NE(choice.note.find(shared.string()), std::string::npos) << choice.note;
        EXPECT_NE(choice.note.find(own.string()), std::string::npos) << choice.note;
        ExpectPrivateDirOfOurs(own);
        // What someone else put there is left alone, and nothing is created through a link.
        const StatInfo after = Lstat(shared);
        EXPECT_EQ(after.isLink, before.isLink);
        EXPECT_EQ(after.uid, before.uid);
        EXPECT_TRUE(fs::is_empty(elsewhere.Path()));
    }
}

TEST(CacheFolder, PerUserNameTakenTooGivesAFreshPrivateFolder) {
    TempDir elsewhere;
    const fs::path shared = springlobby::CacheDir();
    fs::path own = shared;
    // Appends to the last component, where the / operator would name a child of the shared folder.
    own += "-" + std::to_string(::geteuid());
    fs::create_directory_symlink(elsewhere.Path(), shared);
    // Both links lead to the same folder, so one emptiness check at the end covers them both.
    fs::create_directory_symlink(elsewhere.Path(), own);

    const springlobby::CacheDirChoice choice = springlobby::PrepareCacheDir();
    EXPECT_TRUE(choice.ok);
    EXPECT_NE(choice.path, shared);
    EXPECT_NE(choice.path, own);
    // rfind with start position 0 can match only at the beginning, so this tests for a prefix: the
    // per-user name, a dash, then an ending the test leaves open.
    EXPECT_EQ(choice.path.string().rfind(own.string() + "-", 0), 0u) << choice.path;
    ExpectPrivateDirOfOurs(choice.path);
    EXPECT_NE(choice.note.find(choice.path.string()), std::string::npos) << choice.note;
    EXPECT_TRUE(fs::is_empty(elsewhere.Path()));
}

}  // namespace
