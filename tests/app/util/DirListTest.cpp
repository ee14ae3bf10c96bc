// Folder listing into sorted lists.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/util/DirList.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

namespace {

// Runs DirectoryListing over temporary folders and compares what it finds with sorted lists
// written out by hand. A test sets the root and options, Scan fills entries, directories and files
// and returns an error text that is empty on success, and the Join functions turn one list into
// lines. Scan starts from empty lists whether it succeeds or fails, while ScanAll adds to what is
// already there.
TEST(DirectoryListing, FlatScanOfTheCurrentFolder) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "b.txt", "b");
    testsupport::WriteFile(dir / "a.png", "a");
    fs::create_directories(dir / "c/inner");
    testsupport::WriteFile(dir / "c/inner/deep.txt", "d");
    fs::path old = fs::current_path();
    // The default root "." only means the temporary folder while the process stands in it. The old
    // folder is restored before the checks, which compare stored paths and no longer touch the
    // disk.
    fs::current_path(dir.Path());

    DirectoryListing listing;
    EXPECT_EQ(listing.root, ".");
    std::string first = listing.Scan();
    Paths entries = listing.entries;
    std::string second = listing.Scan();  // scanning again does not double
    fs::current_path(old);

    EXPECT_EQ(first, "");
    EXPECT_EQ(second, "");
    EXPECT_EQ(listing.entries, (Paths{"./a.png", "./b.txt", "./c"}));
    EXPECT_EQ(entries, listing.entries);
    EXPECT_EQ(listing.directories, (Paths{"./c"}));
    EXPECT_EQ(listing.files, (Paths{"./a.png", "./b.txt"}));
    EXPECT_EQ(JoinLines(listing), "./a.png\n./b.txt\n./c");
    EXPECT_EQ(JoinDirectoryLines(listing), "./c");
    EXPECT_EQ(JoinFileLines(listing), "./a.png\n./b.txt");
}

TEST(DirectoryListing, ErrorsAndEmptyFolders) {
    testsupport::TempDir dir;
    fs::create_directories(dir / "empty");
    testsupport::WriteFile(dir / "plain", "x");
    testsupport::WriteFile(dir / "full/x", "x");
    // A link whose target does not exist counts as not found, not as something other than a
    // folder.
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    struct {
        std::string root;
        std::string error;
    } cases[] = {
        {(dir / "empty").string(), ""},
        {(dir / "missing").string(), "Error, path not found: '" + (dir / "missing").string() + "'"},
        {(dir / "dangling").string(), "Error, path not found: '" + (dir / "dangling").string() + "'"},
        {(dir / "plain").string(), "Error, path is not a folder: '" + (dir / "plain").string() + "'"},
    };
    for (const auto& c : cases) {
        DirectoryListing listing;
        // A good scan first leaves one entry behind, so the empty lists checked below show that a
        // failed scan clears old results.
        listing.root = (dir / "full").string();
        ASSERT_EQ(listing.Scan(), "");
        ASSERT_EQ(listing.entries.size(), 1u);
        listing.root = c.root;
        EXPECT_EQ(listing.Scan(), c.error) << c.root;
        EXPECT_TRUE(listing.entries.empty() && listing.directories.empty() && listing.files.empty()) << c.root;
        EXPECT_EQ(JoinLines(listing), "");
    }
}

TEST(DirectoryListing, TreeWalkWithExtensionFilter) {
    testsupport::TempDir dir;
    fs::path t = dir / "tree";
    testsupport::WriteFile(t / "x.png", "");
    testsupport::WriteFile(t / "y.PNG", "");
    testsupport::WriteFile(t / "sub/z.png", "");
    testsupport::WriteFile(t / ".png", "");  // its only dot starts the name: no extension
    testsupport::WriteFile(dir / "elsewhere/w.png", "");
    // The link itself is listed as a folder, but the walk must not enter it: w.png may not turn
    // up.
    fs::create_directory_symlink(dir / "elsewhere", t / "link");
    const std::string r = t.string();

    // The filter narrows files only in a recursive scan, and it matches case: y.PNG and .png drop
    // out, yet entries still counts all 6 (.png, link, sub, sub/z.png, x.png, y.PNG). A flat scan
    // ignores the filter and lacks only sub/z.png, hence 5.
    struct {
        bool recursive, filter;
        Paths files;
        Paths directories;
        size_t entries;
    } cases[] = {
        {true, true, {r + "/sub/z.png", r + "/x.png"}, {r + "/link", r + "/sub"}, 6},
        {true, false, {r + "/.png", r + "/sub/z.png", r + "/x.png", r + "/y.PNG"}, {r + "/link", r + "/sub"}, 6},
        {false, true, {r + "/.png", r + "/x.png", r + "/y.PNG"}, {r + "/link", r + "/sub"}, 5},
    };
    for (const auto& c : cases) {
        DirectoryListing listing;
        listing.root = r;
        listing.recursive = c.recursive;
        listing.filterByExtension = c.filter;
        listing.extensions = {".png"};
        EXPECT_EQ(listing.Scan(), "");
        EXPECT_EQ(listing.files, c.files) << c.recursive << c.filter;
        EXPECT_EQ(listing.directories, c.directories) << c.recursive << c.filter;
        EXPECT_EQ(listing.entries.size(), c.entries) << c.recursive << c.filter;
        for (const fs::path& p : listing.entries) EXPECT_EQ(p.string().find("w.png"), std::string::npos);
    }
}

TEST(DirectoryListing, SingleScansAppend) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "b", "");
    testsupport::WriteFile(dir / "a", "");
    DirectoryListing listing;
    listing.root = dir.Path().string();
    listing.ScanAll();
    // Two files scanned twice make 4 entries, with no removal of duplicates.
    listing.ScanAll();
    EXPECT_EQ(listing.entries.size(), 4u);
    EXPECT_EQ(listing.entries.front(), dir / "a");
    EXPECT_EQ(listing.entries.back(), dir / "b");
}

}  // namespace
