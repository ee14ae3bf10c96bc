// Moving the old Spring map cache into the map archives folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "app/util/MapCacheMigration.h"
#include "app/util/RuntimeConfig.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// A missing old folder, the same folder on both sides and an empty path on either side must each
// leave the disk as it was.
TEST(MapCacheMigration, NothingToDo) {
    testsupport::TempDir dir;
    WriteFile(dir / "new/keep", "k");
    MigrateSpringMapCacheInto(dir / "missing", dir / "fresh");
    EXPECT_FALSE(fs::exists(dir / "fresh")) << "nothing is created for a missing old folder";
    // A merge drops the old copy of a file that the new folder already has, so with one folder on
    // both sides it could delete the file itself.
    MigrateSpringMapCacheInto(dir / "new", dir / "new");
    EXPECT_EQ(ReadFile(dir / "new/keep"), "k");
    MigrateSpringMapCacheInto("", dir / "new");
    MigrateSpringMapCacheInto(dir / "new", "");
    EXPECT_EQ(ReadFile(dir / "new/keep"), "k");
}

// Where both folders hold a file, the new one wins. A folder on both sides is merged, not skipped:
// Both_v2 keeps the new b.smf and still gains c.smt and deep/er/d.txt from the old side.
TEST(MapCacheMigration, MovesAndMergesLevelByLevel) {
    testsupport::TempDir dir;
    fs::path oldDir = dir / "cache/spring-map-archives";
    fs::path newDir = dir / "data/spring-maps/archives";
    struct {
        const char* path;
        const char* oldContent;  // null: not in the old folder
        const char* newContent;  // null: not in the new folder
        const char* result;      // in the new folder afterwards
    } files[] = {
        {"OnlyOld_v1/maps/a.smf", "old-a", nullptr, "old-a"},
        {"Both_v2/maps/b.smf", "old-b", "new-b", "new-b"},
        {"Both_v2/maps/c.smt", "old-c", nullptr, "old-c"},
        {"Both_v2/mapinfo.lua", nullptr, "new-info", "new-info"},
        {"Both_v2/deep/er/d.txt", "old-d", nullptr, "old-d"},
        {"loose.txt", "old-loose", "new-loose", "new-loose"},
    };
    for (const auto& f : files) {
        if (f.oldContent) WriteFile(oldDir / f.path, f.oldContent);
        if (f.newContent) WriteFile(newDir / f.path, f.newContent);
    }
    MigrateSpringMapCacheInto(oldDir, newDir);
    for (const auto& f : files) EXPECT_EQ(ReadFile(newDir / f.path), f.result) << f.path;
    // The old b.smf and loose.txt were not taken over, yet the old folder is gone, so the losing
    // copies are deleted. Its parent has to stay.
    EXPECT_FALSE(fs::exists(oldDir));
    EXPECT_TRUE(fs::is_directory(dir / "cache"));
}

TEST(MapCacheMigration, UsesTheConfiguredArchivesFolder) {
    testsupport::TempDir dir;
    // The target lies under the home folder, not under the seeded runtime folder, so HOME has to
    // point into the temporary folder before the configuration is filled.
    testsupport::ScopedEnv home("HOME", dir.Path().c_str());
    SetCreateRuntimeDirs(false);
    SeedRuntimePaths(dir.Path().string(), "", (dir / "runtime").string());
    WriteFile(dir / "old/Map_v1/maps/m.smf", "smf");
    MigrateSpringMapCache(dir / "old");
    EXPECT_EQ(ReadFile(fs::path(RuntimeConfig::SpringMapArchivesDir()) / "Map_v1/maps/m.smf"), "smf");
    EXPECT_EQ(RuntimeConfig::SpringMapArchivesDir(), (dir / ".local/share/velloc/spring-maps/archives").string());
    EXPECT_FALSE(fs::exists(dir / "old"));
}

// Across file systems the rename fails and the entry is copied; an entry that
// cannot be copied either stays and is reported.
TEST(MapCacheMigration, AcrossFileSystemsAndFailedCopies) {
    testsupport::TempDir dir;
    struct stat shm {}, tmp {};
    // On one file system the rename would simply succeed and the copying path would not be
    // reached, so the device numbers must differ.
    if (stat("/dev/shm", &shm) != 0 || stat(dir.Path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev) {
        GTEST_SKIP() << "needs /dev/shm on a file system of its own";
    }
    // A writable array, because mkdtemp puts the final name in place of the X characters.
    char pattern[] = "/dev/shm/quenmar-migration.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fs::path other = pattern;
    fs::path oldDir = other / "spring-map-archives";
    WriteFile(oldDir / "Moved_v1/maps/m.smf", "smf");
    // A pipe is neither a regular file nor a folder, so it serves as the entry that cannot be
    // copied. The quotes in its name also check the escaping in the message.
    ASSERT_EQ(mkfifo((oldDir / "odd \"pipe\"").c_str(), 0600), 0);
    fs::path newDir = dir / "archives";

    testing::internal::CaptureStderr();
    MigrateSpringMapCacheInto(oldDir, newDir);
    std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(ReadFile(newDir / "Moved_v1/maps/m.smf"), "smf");
    EXPECT_FALSE(fs::exists(oldDir / "Moved_v1"));
    EXPECT_TRUE(fs::exists(oldDir / "odd \"pipe\"")) << "an entry that cannot be copied stays";
    EXPECT_TRUE(fs::exists(oldDir)) << "the old folder stays while not empty";
    // Paths are printed in quotes with inner quotes escaped. The reason after the last colon is
    // left out of the comparison and only the start is matched.
    std::string expected = "Velloc: failed to migrate Spring map cache entry from \"" + oldDir.string() +
                           "/odd \\\"pipe\\\"\" to \"" + newDir.string() + "/odd \\\"pipe\\\"\": ";
    EXPECT_EQ(err.rfind(expected, 0), 0u) << err;
    EXPECT_EQ(err.back(), '\n');
    // One line means that the map that was copied successfully reported nothing.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    // This folder lies outside the TempDir, so it has to be removed by hand.
    fs::remove_all(other);
}

}  // namespace
