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
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec)) {
        // The mark may stand anywhere in the name: "a.json.tmp.7" counts, "a.tmp" does not.
        if (e.path().filename().string().find(".tmp.") != std::string::npos) out.push_back(e.path().string());
    }
    return out;
}

// The expected text fixes the format: two spaces of indent, a newline at the end and "Zoë" as
// plain UTF-8, not escaped. nlohmann::json keeps object keys sorted, so "schema" comes last though
// it is given first.
TEST(WriteJsonFileAtomic, WritesFormattedDocumentIntoNewFolders) {
    testsupport::TempDir dir;
    fs::path target = dir / "state/deep/window-state.json";
    json doc = {{"schema", 4}, {"name", "Zoë"}, {"nested", {{"a", 1}}}};
    ASSERT_TRUE(WriteJsonFileAtomic(target.string(), doc));
    EXPECT_EQ(testsupport::ReadFile(target),
              "{\n  \"name\": \"Zoë\",\n  \"nested\": {\n    \"a\": 1\n  },\n  \"schema\": 4\n}\n");
    // The second document replaces the first as a whole; "name" and "nested" would still be there
    // after a merge.
    ASSERT_TRUE(WriteJsonFileAtomic(target.string(), json{{"schema", 5}}));
    EXPECT_EQ(testsupport::ReadFile(target), "{\n  \"schema\": 5\n}\n");
    EXPECT_TRUE(Leftovers(dir.Path()).empty());
}

TEST(WriteJsonFileAtomic, BareFileNameGoesToTheCurrentFolder) {
    testsupport::TempDir dir;
    fs::path old = fs::current_path();
    fs::current_path(dir.Path());
    // The result is stored and asserted after the old folder is restored, because a failing ASSERT
    // returns at once and would leave later tests in the temporary folder.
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

    // Each row makes the write fail for another reason. In "\xC3\x28" the first byte opens a
    // two-byte sequence that the second cannot continue, and \xFF occurs nowhere in UTF-8;
    // nlohmann::json throws by default when it dumps such text, and here that has to come back as
    // false.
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
        // Starts as true so that a call that throws before assigning also fails the next check.
        bool ok = true;
        EXPECT_NO_THROW(ok = WriteJsonFileAtomic(c.target, c.doc)) << c.what;
        EXPECT_FALSE(ok) << c.what;
        EXPECT_EQ(testsupport::ReadFile(dir / "keep.json"), old) << c.what;
        EXPECT_TRUE(Leftovers(dir.Path()).empty()) << c.what;
    }
    EXPECT_TRUE(fs::is_directory(dir / "isdir/child"));
}

// Eight writers with 20 writes each make 160 successes. Were a temporary name shared between
// threads, one writer could rename another's file away and some calls would fail.
TEST(WriteJsonFileAtomic, ConcurrentWritersEachCompleteTheirRename) {
    testsupport::TempDir dir;
    std::string target = (dir / "shared.json").string();
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            // The returned bool adds 0 or 1 to the atomic counter. The writer number is captured
            // by value, since the loop goes on changing it.
            for (int k = 0; k < 20; ++k) ok += WriteJsonFileAtomic(target, json{{"writer", i}, {"k", k}});
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 160);
    json back = json::parse(testsupport::ReadFile(target));
    // Each writer's renames happen in order of k, so the last rename of them all is some writer's
    // final one, with k at 19. Which writer that is depends on scheduling and is not checked.
    EXPECT_EQ(back["k"], 19);
    EXPECT_TRUE(Leftovers(dir.Path()).empty());
}

}  // namespace

namespace {

// The target exists with mode 0644 beforehand, so ending at 0600 shows that the requested mode
// wins over the mode of the replaced file.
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

namespace {

// Every JSON file is held to one nesting depth, counted outside strings,
// before it is parsed; what is not a regular file of bounded size is not
// read at all.
TEST(ReadJsonFile, DepthSizeAndKindOfFile) {
    // A depth of 2 gives "[[]]".
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    struct Case {
        const char* name;
        std::string text;
        JsonFileRead read;
    };
    // A hundred open braces are not valid JSON either, yet the answer is TooDeep: depth is judged
    // before syntax. In the row with brackets in strings, the escaped quote must not end the
    // string, or the two brackets after it would be counted.
    const Case cases[] = {
        {"flat", R"({"a": 1})", JsonFileRead::Parsed},
        {"at the depth", nested(kMaxJsonDepth), JsonFileRead::Parsed},
        {"one deeper", nested(kMaxJsonDepth + 1), JsonFileRead::TooDeep},
        {"500,000 deep under a key", R"({"k": )" + nested(500000) + "}", JsonFileRead::TooDeep},
        {"objects deep", std::string(100, '{') , JsonFileRead::TooDeep},
        {"brackets in strings do not count", R"({"a": ")" + std::string(1000, '[') + R"(\"[["})",
         JsonFileRead::Parsed},
        {"not JSON", "{\"a\": ", JsonFileRead::NotJson},
        {"empty", "", JsonFileRead::NotJson},
    };
    testsupport::TempDir dir;
    const fs::path file = dir / "doc.json";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::WriteFile(file, c.text);
        json doc;
        std::string bytes;
        EXPECT_EQ(ReadJsonFile(file.string(), 1 << 20, doc, &bytes), c.read);
        // After a failed read the document is in the discarded state, whatever the reason for the
        // failure.
        EXPECT_EQ(doc.is_discarded(), c.read != JsonFileRead::Parsed);
        // This looks at depth alone, so the unfinished and the empty text pass it although neither
        // parses.
        EXPECT_EQ(JsonNestingWithin(c.text), c.read != JsonFileRead::TooDeep);
        bool deep = false;
        EXPECT_EQ(ParseJsonText(c.text, &deep).is_discarded(), c.read != JsonFileRead::Parsed);
        EXPECT_EQ(deep, c.read == JsonFileRead::TooDeep);
    }
    json doc;
    // The text is 2009 bytes long, over the limit of 1000 passed to the read.
    testsupport::WriteFile(file, R"({"a": ")" + std::string(2000, 'x') + "\"}");
    EXPECT_EQ(ReadJsonFile(file.string(), 1000, doc), JsonFileRead::NotUsable);
    EXPECT_EQ(ReadJsonFile((dir / "none.json").string(), 1000, doc), JsonFileRead::Missing);
    // Opening a pipe for reading normally waits for a writer, and there is none here, so a plain
    // blocking open would hang the test.
    ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0600), 0);
    EXPECT_EQ(ReadJsonFile((dir / "pipe.json").string(), 1000, doc), JsonFileRead::NotUsable);
    EXPECT_EQ(ReadJsonFile(dir.Path().string(), 1000, doc), JsonFileRead::NotUsable);
    // A smaller depth where a caller asks for one.
    EXPECT_TRUE(ParseJsonText(nested(33), nullptr, 32).is_discarded());
    // The limit is inclusive: 32 levels pass a limit of 32, 33 do not.
    EXPECT_FALSE(ParseJsonText(nested(32), nullptr, 32).is_discarded());
}

}  // namespace
