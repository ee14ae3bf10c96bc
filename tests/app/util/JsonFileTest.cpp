// Atomic replacement of JSON files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "app/util/JsonFile.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Names in the folder that are left-over temporary files.
std::vector<std::string> Leftovers(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec)) {
        if (e.path().filename().string().find(".tmp.") != std::string::npos) out.push_back(e.path().string());
    }
    return out;
}

TEST(WriteJsonFileAtomic, WritesFormattedDocumentIntoNewFolders) {
    testsupport::TempDir dir;
    fs::path target = dir / "state/deep/window-state.json";
    json doc = {{"schema", 4}, {"name", "Zoë"}, {"nested", {{"a", 1}}}};
    ASSERT_TRUE(WriteJsonFileAtomic(target.string(), doc));
    EXPECT_EQ(testsupport::ReadFile(target),
              "{\n  \"name\": \"Zoë\",\n  \"nested\": {\n    \"a\": 1\n  },\n  \"schema\": 4\n}\n");
    ASSERT_TRUE(WriteJsonFileAtomic(target.string(), json{{"schema", 5}}));
    EXPECT_EQ(testsupport::ReadFile(target), "{\n  \"schema\": 5\n}\n");
    EXPECT_TRUE(Leftovers(dir.Path()).empty());
}

TEST(WriteJsonFileAtomic, BareFileNameGoesToTheCurrentFolder) {
    testsupport::TempDir dir;
    fs::path old = fs::current_path();
    fs::current_path(dir.Path());
    bool ok = WriteJsonFileAtomic("bare.json", json::array({1, 2}));
    fs::current_path(old);
    ASSERT_TRUE(ok);
    EXPECT_EQ(testsupport::ReadFile(dir / "bare.json"), "[\n  1,\n  2\n]\n");
}

TEST(WriteJsonFileAtomic, FailuresKeepTheOldFileAndLeaveNoTemporary) {
    testsupport::TempDir dir;
    const std::string old = "{\"old\": true}\n";
    testsupport::WriteFile(dir / "keep.json", old);
    testsupport::WriteFile(dir / "afile", "x");
    fs::create_directories(dir / "isdir/child");

    struct {
        const char* what;
        std::string target;
        json doc;
    } cases[] = {
        {"empty path", "", json{{"a", 1}}},
        {"invalid UTF-8", (dir / "keep.json").string(), json{{"name", std::string("bad \xC3\x28 text")}}},
        {"invalid UTF-8 in a key", (dir / "keep.json").string(), json{{std::string("\xFF"), 1}}},
        {"parent is a file", (dir / "afile/x.json").string(), json{{"a", 1}}},
        {"target is a folder", (dir / "isdir").string(), json{{"a", 1}}},
    };
    for (const auto& c : cases) {
        bool ok = true;
        EXPECT_NO_THROW(ok = WriteJsonFileAtomic(c.target, c.doc)) << c.what;
        EXPECT_FALSE(ok) << c.what;
        EXPECT_EQ(testsupport::ReadFile(dir / "keep.json"), old) << c.what;
        EXPECT_TRUE(Leftovers(dir.Path()).empty()) << c.what;
    }
    EXPECT_TRUE(fs::is_directory(dir / "isdir/child"));
}

TEST(WriteJsonFileAtomic, ConcurrentWritersEachCompleteTheirRename) {
    testsupport::TempDir dir;
    std::string target = (dir / "shared.json").string();
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            for (int k = 0; k < 20; ++k) ok += WriteJsonFileAtomic(target, json{{"writer", i}, {"k", k}});
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 160);
    json back = json::parse(testsupport::ReadFile(target));
    EXPECT_EQ(back["k"], 19);
    EXPECT_TRUE(Leftovers(dir.Path()).empty());
}

}  // namespace

namespace {

TEST(WriteJsonFileAtomic, PrivateModeHoldsFromCreation) {
    testsupport::TempDir dir;
    fs::path target = dir / "secret.json";
    testsupport::WriteFile(target, "{}\n");
    fs::permissions(target, fs::perms(0644));
    mode_t old = ::umask(0);  // a permissive umask must not widen the file
    bool ok = WriteJsonFileAtomic(target.string(), json{{"password", "x"}}, 0600);
    ::umask(old);
    ASSERT_TRUE(ok);
    EXPECT_EQ(static_cast<unsigned>(fs::status(target).permissions()), 0600u);
    EXPECT_TRUE(Leftovers(dir.Path()).empty());
}

}  // namespace
