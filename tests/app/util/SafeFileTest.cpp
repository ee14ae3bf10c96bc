// Reading files that may be anything, up to a cap.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "app/util/SafeFile.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Builds one temporary directory with a file of each kind, then calls ReadRegularFile on it row by
// row. The kind of the symlink's target decides: a link to a regular file is read, one to a device
// is refused. Text exactly as long as the cap is whole, so "abc\n" is cut at cap 3 but not at 4.
TEST(ReadRegularFile, OnlyRegularFilesAndAtMostTheCap) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "small", "abc\n");
    testsupport::WriteFile(dir / "empty", "");
    testsupport::WriteFile(dir / "big", std::string(10000, 'x'));
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    fs::create_symlink("/dev/zero", dir / "zero");
    fs::create_symlink(dir / "small", dir / "link");
    struct Row {
        const char* name;
        std::size_t cap;
        bool ok;
        std::string text;
        bool cut;
    } rows[] = {
        {"small", 100, true, "abc\n", false},
        {"small", 4, true, "abc\n", false},
        {"small", 3, true, "abc", true},
        {"empty", 100, true, "", false},
        {"big", 4096, true, std::string(4096, 'x'), true},
        {"big", 20000, true, std::string(10000, 'x'), false},
        {"link", 100, true, "abc\n", false},
        {"pipe", 100, false, "", false},
        {"zero", 100, false, "", false},
        {"folder", 100, false, "", false},
        {"missing", 100, false, "", false},
    };
    for (const Row& r : rows) {
        // Both outputs start out wrong, so a row passes only if the call sets them. That holds for
        // refused files too, which must leave empty text and a false cut flag.
        std::string out = "stale";
        bool cut = !r.cut;
        EXPECT_EQ(ReadRegularFile((dir / r.name).string(), r.cap, out, &cut), r.ok) << r.name;
        EXPECT_EQ(out, r.text) << r.name << " " << r.cap;
        EXPECT_EQ(cut, r.cut) << r.name << " " << r.cap;
    }
}

}  // namespace
