// The lobby settings file: defaults, the file and its legacy fallback, broken
// files, environment overrides, the fixed load rules and the saved format.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/util/JsonFile.h"
#include "app/util/RuntimeConfig.h"
#include "lobby/core/Settings.h"
#include "lobby/core/SettingsWriter.h"
#include "lobby/core/UserFolders.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using nlohmann::json;
using springlobby::LoadSettings;
using springlobby::Settings;
using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::WriteFile;

namespace {

// SetUp clears these. A variable that LoadSettings reads but this list lacks would reach the tests
// from the shell that runs them.
const char* const kLobbyVars[] = {
    "SPRING_LOBBY_HOST", "SPRING_LOBBY_PORT", "SPRING_LOBBY_USER", "SPRING_LOBBY_PASSWORD",
    "SPRING_LOBBY_EMAIL", "SPRING_ENGINE", "PR_DOWNLOADER", "CURL", "WGET", "SPRING_MAP_MIRROR_URL",
    "SPRING_ENGINE_MIRROR_URL", "QUENMAR_RAPID_REPO_SOURCE", "QUENMAR_RAPID_REPO_MASTER",
    "SPRING_LOBBY_WORKDIR", "SPRING_LOBBY_SCRIPTDIR", "SPRING_CONTENT_PATH"};

// SavedFileFormat compares this list with the keys of a saved file, so a key added to the settings
// must be added here too, in its sorted place.
const char* const kSortedKeys[] = {
    "auto_launch_on_start", "content_paths", "curl_executable", "engine_executable",
    "engine_mirror_url", "last_battle_id", "last_ready", "last_script_password", "last_spectator",
    "lobby_top_buttons", "map_mirror_url", "password", "plain_login_servers", "pr_downloader_executable",
    "rapid_repo_master_url", "rapid_repo_source", "registration_email", "script_directory",
    "server_fingerprints", "server_host", "server_port", "unready_on_game_end", "username", "wget_executable",
    "working_directory"};

// Gives the permission bits alone: a regular file's 0100600 becomes 0600. A path that cannot be
// read gives 0, which matches none of the modes expected below. Links are followed.
mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Every test starts with no lobby variable set and an empty home and
// temporary folder of its own.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Null means unset, as against "", which is a variable that is set but empty; several
        // tests below tell the two apart.
        for (const char* name : kLobbyVars) Set(name, nullptr);
        fs::create_directories(home_ / "tmp");
        Set("HOME", home_.Path().c_str());
        Set("TMPDIR", (home_ / "tmp").c_str());
        // Guards the settings of whoever runs the tests: were the folder not below the temporary
        // home, the tests would overwrite a real file. A fatal failure in SetUp keeps the test
        // body from running.
        ASSERT_EQ(springlobby::SettingsDir(), fs::path(std::getenv("HOME")) / ".config" / "velloc");
    }
    // Holds the change until the fixture is destroyed, that is for the whole test. A local
    // ScopedEnv ends with its block instead.
    void Set(const char* name, const char* value) {
        env_.push_back(std::make_unique<ScopedEnv>(name, value));
    }
    // Worked out anew at each call, since the path depends on HOME, which SetUp changes.
    static fs::path File() { return springlobby::SettingsFilePath(); }
    static fs::path Legacy() { return springlobby::SettingsDir() / "spring_lobby.json"; }
    // Parsing throws on text that is no JSON, so a badly written file fails the test that asks for
    // it.
    static json SavedDocument() { return json::parse(ReadFile(File())); }

    // Declared before env_ and so destroyed after it: the variables are put back before the folder
    // they point into goes away.
    testsupport::TempDir home_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

// Checks the constructor alone, without a load. Host and mirror addresses are checked by their
// shape and not by their full text, so the server names may change without touching this test.
TEST_F(SettingsTest, DefaultConstructorHoldsTheDefaults) {
    const Settings s;
    EXPECT_FALSE(s.server_host.empty());
    EXPECT_EQ(s.server_port, 8200);
    EXPECT_EQ(s.username, "guest");
    EXPECT_EQ(s.password, "");
    EXPECT_EQ(s.map_mirror_url.find("https://"), 0u);
    EXPECT_NE(s.map_mirror_url.find("/files/springrts/maps"), std::string::npos);
    const std::string suffix = "/RecoilEngine/releases/download";
    // Fatal, because the subtraction below would wrap around for an address shorter than the
    // suffix.
    ASSERT_GT(s.engine_mirror_url.size(), suffix.size());
    // rfind with position 0 tries the very start only, so this means "begins with".
    EXPECT_EQ(s.engine_mirror_url.rfind("https://", 0), 0u);
    EXPECT_EQ(s.engine_mirror_url.substr(s.engine_mirror_url.size() - suffix.size()), suffix);
    EXPECT_EQ(s.rapid_repo_source, "springrts");
    EXPECT_EQ(s.rapid_repo_master_url, "");
    EXPECT_EQ(s.last_battle_id, -1);
    EXPECT_FALSE(s.auto_launch_on_start || s.unready_on_game_end || s.last_ready || s.last_spectator);
    // The constructor leaves the folders and the captions empty; it is the load that fills them,
    // as the next test shows.
    EXPECT_TRUE(s.working_directory.empty() && s.script_directory.empty());
    EXPECT_TRUE(s.content_paths.empty() && s.lobby_top_buttons.empty());
    EXPECT_EQ(std::string(springlobby::kDefaultRapidMasterUrl).rfind("https://", 0), 0u);
}

// The load adds three things to the constructor's defaults: the cache folder, the script folder
// and the eight captions. Comparing whole objects also catches a field that changes by accident.
TEST_F(SettingsTest, LoadWithoutFileOrEnvironmentGivesDefaults) {
    std::vector<std::string> warnings;
    const Settings s = LoadSettings(&warnings);
    Settings expected;
    expected.working_directory = springlobby::CacheDir();
    expected.script_directory = springlobby::DefaultScriptDir();
    expected.lobby_top_buttons = {"Login", "Log", "Chat", "Battles", "Room", "Sync", "Downloads", "Settings"};
    EXPECT_EQ(s, expected);
    EXPECT_TRUE(warnings.empty());
    // Loading writes no settings file; the cache folder exists and is private.
    EXPECT_FALSE(fs::exists(springlobby::SettingsDir()));
    // The folder exists although nothing was saved, so the load itself makes it.
    EXPECT_EQ(ModeOf(springlobby::CacheDir()), 0700u);
}

// The old file serves as a source once: it is read while the new one is missing, the first save
// writes the new one, and from then on the old one no longer counts. Its bytes stay the same
// throughout.
TEST_F(SettingsTest, LegacyFileIsReadWhenTheFileIsMissingAndNeverWritten) {
    const std::string legacy = R"({"username": "old", "server_port": 8300, "content_paths": ["/maps"]})";
    WriteFile(Legacy(), legacy);
    Settings s = LoadSettings();
    EXPECT_EQ(s.username, "old");
    EXPECT_EQ(s.server_port, 8300);
    EXPECT_EQ(s.content_paths, std::vector<fs::path>{"/maps"});

    s.username = "new";
    ASSERT_TRUE(s.Save());
    EXPECT_EQ(SavedDocument()["username"], "new");
    EXPECT_EQ(ReadFile(Legacy()), legacy);
    // From now on quenmar.json is read.
    EXPECT_EQ(LoadSettings().username, "new");
}

// A file that does not parse: defaults, the legacy file is not consulted,
// the bytes are kept aside as quenmar.json.bad, and one warning says so.
TEST_F(SettingsTest, BrokenFileIsKeptAsideAndDefaultsApply) {
    // In turn: an empty file, a cut one, text after the object, a comment, a comma before the
    // closing brace, and a byte that is not UTF-8. The username inside some of them must not get
    // through either.
    const char* const broken[] = {"", "{", R"({"username": "x"} trailing)", "// note\n{}",
                                  R"({"username": "x",})", "{\"username\": \"\xff\"}"};
    for (const char* bytes : broken) {
        SCOPED_TRACE(bytes);
        WriteFile(Legacy(), R"({"username": "legacy"})");
        WriteFile(File(), bytes);
        // Takes away the copy of the round before, so that the one found below comes from this
        // load. += lengthens the file name itself, where / would add a folder level.
        fs::remove(fs::path(File()) += ".bad");
        std::vector<std::string> warnings;
        const Settings s = LoadSettings(&warnings);
        EXPECT_EQ(s.username, "guest");
        const fs::path aside = fs::path(File()) += ".bad";
        EXPECT_EQ(ReadFile(aside), bytes);
        // The copy may hold a password, so it gets the same narrow rights as the settings file.
        EXPECT_EQ(ModeOf(aside), 0600u);
        EXPECT_EQ(ReadFile(File()), bytes);  // loading changes nothing
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(aside.string()), std::string::npos) << warnings[0];
    }
}

// Something that is no regular file of at most 1 MiB in the file's place (a
// pipe without a writer, a device that never ends, a folder, a file too
// large) is never read: it is moved aside to quenmar.json.bad, one warning
// says so, the defaults apply, and a save then writes a regular file.
TEST_F(SettingsTest, WhatIsNoRegularFileIsSetAsideUnread) {
    // The large file is valid JSON followed by blanks, which a parser would accept, so its size is
    // the one reason to refuse it.
    const struct {
        const char* what;
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {"folder", [](const fs::path& p) { fs::create_directories(p / "child"); }},
        {"file of 1 MiB and a byte",
         [](const fs::path& p) { WriteFile(p, "{\"username\": \"big\"}" + std::string(1u << 20, ' ')); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path aside = fs::path(File()) += ".bad";
        // remove_all, since the folder case leaves a child inside. For the link it removes the
        // link and not /dev/zero.
        fs::remove_all(aside);
        fs::remove_all(File());
        // mkfifo and create_symlink make no parent folders, so the folder has to be there before
        // make runs.
        fs::create_directories(File().parent_path());
        WriteFile(Legacy(), R"({"username": "legacy"})");
        c.make(File());
        std::vector<std::string> warnings;
        Settings s = LoadSettings(&warnings);
        EXPECT_EQ(s.username, "guest");
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(aside.string()), std::string::npos) << warnings[0];
        // symlink_status looks at the entry itself; exists on the plain path would follow the link
        // to /dev/zero.
        EXPECT_TRUE(fs::exists(fs::symlink_status(aside)));
        // Moved and not copied: the name is free again, which is what lets the save below succeed.
        // A regular file that does not parse stays in place instead.
        EXPECT_FALSE(fs::exists(fs::symlink_status(File())));
        s.username = "saved";
        EXPECT_TRUE(s.Save());
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(File())));
        EXPECT_EQ(LoadSettings().username, "saved");
    }
    // A file of exactly 1 MiB is read.
    fs::remove_all(File());
    std::string bytes = R"({"username": "large"})";
    // The object takes 21 bytes, so 1,048,555 blanks bring the file to 1,048,576 bytes. The limit
    // itself is still allowed.
    bytes += std::string((1u << 20) - bytes.size(), ' ');
    WriteFile(File(), bytes);
    EXPECT_EQ(LoadSettings().username, "large");
}

// A document that is no object is not read either, and kept aside the
// same way.
TEST_F(SettingsTest, DocumentThatIsNotAnObjectIsKeptAside) {
    // All of these parse. The second has a proper settings key inside an array, and it must not be
    // dug out from there.
    for (const char* bytes : {"[]", R"([{"server_fingerprints": {"a:1": "AB:CD"}}])", "42", "\"text\"", "null"}) {
        SCOPED_TRACE(bytes);
        WriteFile(File(), bytes);
        const fs::path aside = fs::path(File()) += ".bad";
        fs::remove(aside);
        std::vector<std::string> warnings;
        const Settings s = LoadSettings(&warnings);
        EXPECT_EQ(s.username, "guest");
        EXPECT_EQ(ReadFile(aside), bytes);
        ASSERT_EQ(warnings.size(), 1u);
        // The full text is compared because the user reads it: it has to name the file, the reason
        // and the place of the copy. LoadProblem and KeptCopy give the last two separately.
        EXPECT_EQ(warnings[0], "settings file " + File().string() + " is not a JSON object; kept it as " +
                                   aside.string() + " and using the defaults");
        EXPECT_EQ(s.LoadProblem(), "the file is not a JSON object");
        EXPECT_EQ(s.KeptCopy(), aside);
    }
}

// A key of the wrong type falls back to its own default; the keys after it
// are still read. Whatever was not understood is named, in a warning and
// for the Settings page, and the file is kept as it was beside it.
TEST_F(SettingsTest, WrongTypedKeyFallsBackAloneAndLaterKeysAreRead) {
    struct Case {
        const char* file;
        void (*check)(const Settings&);
        // In the order the keys are read, not the order in the file: the third case has
        // working_directory last in its text and first here. An entry of a list or map is named
        // "key/index" or "key/name". Left out, it means that the whole file is understood.
        std::vector<std::string> notUnderstood;
    };
    const Case cases[] = {
        {R"({"server_host": "h", "server_port": "8300", "username": "u", "wget_executable": "/w"})",
         [](const Settings& s) {
             EXPECT_EQ(s.server_host, "h");
             // Digits in quotes are text and are not converted, unlike the value of
             // SPRING_LOBBY_PORT.
             EXPECT_EQ(s.server_port, 8200);
             EXPECT_EQ(s.username, "u");
             EXPECT_EQ(s.wget_executable, "/w");
         },
         {"server_port"}},
        {R"({"server_host": null, "password": 5, "last_ready": 1, "last_spectator": true})",
         [](const Settings& s) {
             // A null counts as a wrong type and not as a missing key, so it is reported as well.
             EXPECT_EQ(s.server_host, Settings().server_host);
             EXPECT_EQ(s.password, "");
             // The number 1 does not pass for true, although true passes for the number 1 further
             // down.
             EXPECT_FALSE(s.last_ready);
             EXPECT_TRUE(s.last_spectator);
         },
         {"server_host", "password", "last_ready"}},
        {R"({"content_paths": "/one", "lobby_top_buttons": ["A", 3, "B"], "working_directory": 7})",
         [](const Settings& s) {
             // A single text is not taken as a list of one.
             EXPECT_TRUE(s.content_paths.empty());
             // The entry that is no text is left out and the others close up; the report gives its
             // index in the file, 1.
             EXPECT_EQ(s.lobby_top_buttons, (std::vector<std::string>{"A", "B"}));
         },
         {"working_directory", "content_paths", "lobby_top_buttons/1"}},
        {R"({"content_paths": ["/a", 1, "/b"], "lobby_top_buttons": {"x": 1}})", [](const Settings& s) {
             EXPECT_EQ(s.content_paths, (std::vector<fs::path>{"/a", "/b"}));
             // The unusable value leaves the list empty, and an empty list gets the eight default
             // captions.
             EXPECT_EQ(s.lobby_top_buttons.size(), 8u);
         },
         {"content_paths/1", "lobby_top_buttons"}},
        // Numbers: fractions cut toward zero, booleans as 1 and 0, out of range clamped.
        {R"({"server_port": 8300.9, "last_battle_id": -3.7})", [](const Settings& s) {
             // 8300.9 becomes 8300 and -3.7 becomes -3, not -4. Such a value counts as understood:
             // no warning, no copy.
             EXPECT_EQ(s.server_port, 8300);
             EXPECT_EQ(s.last_battle_id, -3);
         }},
        {R"({"server_port": true, "last_battle_id": false})", [](const Settings& s) {
             EXPECT_EQ(s.server_port, 1);
             EXPECT_EQ(s.last_battle_id, 0);
         }},
        {R"({"server_port": 1e20, "last_battle_id": -99999999999})", [](const Settings& s) {
             // Converting 1e20 straight to int would be undefined behaviour, so the range has to
             // be checked before the conversion.
             EXPECT_EQ(s.server_port, INT_MAX);
             EXPECT_EQ(s.last_battle_id, INT_MIN);
         }},
        {R"({"server_port": 18446744073709551615, "last_battle_id": [1]})", [](const Settings& s) {
             // This is 2^64 - 1. Passed through a signed 64-bit number it would turn into -1 and
             // end up as a port below zero instead of the upper limit.
             EXPECT_EQ(s.server_port, INT_MAX);
             // An array is no number at all, so here the default applies and the key is reported.
             EXPECT_EQ(s.last_battle_id, -1);
         },
         {"last_battle_id"}},
        // The servers' fingerprints and plain-login answers: entries of another
        // type are skipped, a value that is no object is left aside.
        {R"({"server_fingerprints": {"a:1": "AB:CD", "b:2": 7, "c:3": null},
             "plain_login_servers": {"a:1": true, "b:2": "yes", "c:3": false}, "username": "u"})",
         [](const Settings& s) {
             // One bad entry must not cost the others: losing the whole map would lose the
             // fingerprint known for "a:1" too.
             EXPECT_EQ(s.server_fingerprints, (std::map<std::string, std::string>{{"a:1", "AB:CD"}}));
             EXPECT_EQ(s.plain_login_servers, (std::map<std::string, bool>{{"a:1", true}, {"c:3", false}}));
             EXPECT_EQ(s.username, "u");
         },
         {"server_fingerprints/b:2", "server_fingerprints/c:3", "plain_login_servers/b:2"}},
        {R"({"server_fingerprints": ["AB:CD"], "plain_login_servers": true, "username": "u"})",
         [](const Settings& s) {
             EXPECT_TRUE(s.server_fingerprints.empty());
             EXPECT_TRUE(s.plain_login_servers.empty());
             EXPECT_EQ(s.username, "u");
         },
         {"server_fingerprints", "plain_login_servers"}},
    };
    const fs::path aside = fs::path(File()) += ".bad";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        WriteFile(File(), c.file);
        // Needed for the cases that are understood whole: they check that no copy is made, and one
        // left by the case before would fail them.
        fs::remove(aside);
        std::vector<std::string> warnings;
        const Settings s = LoadSettings(&warnings);
        c.check(s);
        if (c.notUnderstood.empty()) {
            EXPECT_TRUE(warnings.empty());
            EXPECT_EQ(s.LoadProblem(), "");
            EXPECT_FALSE(fs::exists(aside));
            continue;
        }
        std::string names;
        // The brackets matter: without them the + would belong to the ", " branch alone, and the
        // first name would be lost. The second case gives "server_host, password, last_ready".
        for (const std::string& name : c.notUnderstood) names += (names.empty() ? "" : ", ") + name;
        EXPECT_EQ(s.LoadProblem(), "not understood: " + names);
        // One warning for the whole file, however many names it lists.
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0], "settings file " + File().string() + " has values this version does not understand: " +
                                   names + "; kept it as " + aside.string() + " and using the defaults in their place");
        EXPECT_EQ(ReadFile(aside), c.file);
        EXPECT_EQ(ModeOf(aside), 0600u);
    }
}

// Keys this version does not know stay in the file as they were, through
// every save; a value not understood does not cost the rest of the file
// (the pinned fingerprints above all).
TEST_F(SettingsTest, KeysOfOtherVersionsAreWrittenBackAsTheyWere) {
    // The port is text here, so this file is both partly not understood and holds keys the program
    // does not know. The two must not get in each other's way.
    WriteFile(File(), R"({"server_port": "18599", "username": "u", "future_option": {"a": [1, 2.5, "x"]},
                          "zz_flag": false, "server_fingerprints": {"h:8200": "AB:CD"}})");
    std::vector<std::string> warnings;
    Settings s = LoadSettings(&warnings);
    EXPECT_EQ(s.LoadProblem(), "not understood: server_port");
    EXPECT_EQ(s.server_port, 8200);
    EXPECT_EQ(s.server_fingerprints, (std::map<std::string, std::string>{{"h:8200", "AB:CD"}}));
    s.username = "saved";
    ASSERT_TRUE(s.Save());
    // The first round checks the save made above, the second one the save of a file that was
    // itself read back. A key that got lost only on the way through a load would show in the
    // second.
    for (int save = 0; save < 2; ++save) {
        const json written = json::parse(ReadFile(File()));
        EXPECT_EQ(written.at("future_option"), json::parse(R"({"a": [1, 2.5, "x"]})"));
        EXPECT_EQ(written.at("zz_flag"), false);
        EXPECT_EQ(written.at("server_fingerprints"), json::parse(R"({"h:8200": "AB:CD"})"));
        EXPECT_EQ(written.at("username"), "saved");
        // The value that was not understood is replaced by the default in use; its old text lives
        // on only in the copy.
        EXPECT_EQ(written.at("server_port"), 8200);
        // Read back, the file is understood whole, and saved again it keeps them.
        Settings again = LoadSettings(&warnings);
        // A file understood whole makes no new copy, so the one from the first load, with the port
        // in quotes, is not replaced by these rounds.
        EXPECT_EQ(again.LoadProblem(), "");
        ASSERT_TRUE(again.Save());
    }
    // The file as it was stays beside it.
    EXPECT_NE(ReadFile(fs::path(File()) += ".bad").find("\"18599\""), std::string::npos);
}

// A file nested deeper than any settings file (an unknown key nested
// 500,000 deep in a megabyte, at the top, or in a known key) is refused
// before anything recurses over it: kept aside as quenmar.json.bad, the
// defaults used, and the next save writes a file that reads back whole.
TEST_F(SettingsTest, FileNestedTooDeepIsKeptAsideBeforeAnythingRecursesOverIt) {
    const int depth = 500000;
    // A million brackets in all, which is still under the 1,048,576 bytes that may be read.
    const std::string deep = std::string(depth, '[') + std::string(depth, ']');
    // The last one is just past the limit: kMaxJsonDepth arrays and the object around them make
    // one level too many.
    const std::string files[] = {
        R"({"username": "u", "future_option": )" + deep + "}",
        deep,
        R"({"username": "u", "content_paths": )" + deep + "}",
        R"({"username": "u", "a": )" + std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']') + "}",
    };
    for (const std::string& bytes : files) {
        // Enough to tell the cases apart without printing a megabyte.
        SCOPED_TRACE(bytes.substr(0, 40));
        // Makes sure that the depth is the cause of the refusal and not the size.
        ASSERT_LT(bytes.size(), springlobby::kMaxSettingsBytes);
        WriteFile(File(), bytes);
        fs::remove(fs::path(File()) += ".bad");
        std::vector<std::string> warnings;
        Settings s = LoadSettings(&warnings);
        EXPECT_EQ(s.username, "guest");
        EXPECT_EQ(s.LoadProblem(), "the file nests its values deeper than 64 levels");
        // The copy is compared byte for byte, so it has to come from the bytes read and not from a
        // parsed document written out again.
        EXPECT_EQ(ReadFile(fs::path(File()) += ".bad"), bytes);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find("nests its values deeper than 64 levels"), std::string::npos) << warnings[0];
        s.username = "saved";
        ASSERT_TRUE(s.Save());
        EXPECT_EQ(LoadSettings().username, "saved");
        EXPECT_EQ(LoadSettings().LoadProblem(), "");
    }
    // Just within the depth: read, the unknown key written back.
    const std::string within = std::string(kMaxJsonDepth - 1, '[') + std::string(kMaxJsonDepth - 1, ']');
    // kMaxJsonDepth - 1 arrays and the object around them make exactly kMaxJsonDepth levels, the
    // most that is read.
    WriteFile(File(), R"({"username": "u", "future_option": )" + within + "}");
    Settings s = LoadSettings();
    EXPECT_EQ(s.username, "u");
    ASSERT_TRUE(s.Save());
    EXPECT_EQ(SavedDocument().at("future_option"), json::parse(within));
}

// What the program writes it reads back: a file of unknown keys just under
// the read limit (numbers such as 1e5 that grow when written again) is
// written compactly; where the unknown keys would take it past the limit
// they are dropped (the file as it was kept as .bad, one warning) and the
// program's own settings, the server's fingerprints among them, are kept.
TEST_F(SettingsTest, WhatIsWrittenIsReadBackWithinTheLimit) {
    // Fills an object with unknown keys k0, k1 and so on up to nearly the wanted size. An entry is
    // far shorter than the 64 bytes kept free, so the result stays below size.
    const auto fileOf = [](std::size_t size, const char* number) {
        std::string text = R"({"username": "u", "password": "pw", "server_host": "lobby.invalid",)"
                           R"( "server_fingerprints": {"lobby.invalid:8200": "AB:CD"})";
        for (int i = 0; text.size() + 64 < size; ++i) text += ",\n  \"k" + std::to_string(i) + "\": " + number;
        return text + "}";
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool keepsOthers;
    };
    // Compact writing saves four bytes an entry, the line break and three blanks. But 1e5 comes
    // back as 100000.0, five bytes longer, so each entry grows by one. Some 59,000 entries then
    // need more than the 40 KiB left under the limit. 1.0 keeps its length and [1, 2] loses a
    // blank, so those two files shrink.
    const Case cases[] = {
        {"indented, written compactly", fileOf(springlobby::kMaxSettingsBytes - 1024, "[1, 2]"), true},
        {"numbers that grow when written", fileOf(springlobby::kMaxSettingsBytes - 40 * 1024, "1e5"), false},
        {"a kilobyte under the limit", fileOf(springlobby::kMaxSettingsBytes - 1024, "1.0"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.bytes.size(), springlobby::kMaxSettingsBytes);
        WriteFile(File(), c.bytes);
        fs::remove(fs::path(File()) += ".bad");
        std::vector<std::string> warnings;
        Settings s = LoadSettings(&warnings);
        EXPECT_EQ(s.username, "u");
        EXPECT_EQ(s.password, "pw");
        ASSERT_TRUE(s.Save());
        const std::string written = ReadFile(File());
        EXPECT_LE(written.size(), springlobby::kMaxSettingsBytes);
        std::vector<std::string> again;
        const Settings back = LoadSettings(&again);
        // The streamed part runs only when the check fails, and then the list is not empty, so
        // front() has something to give.
        EXPECT_TRUE(again.empty()) << again.front();
        EXPECT_EQ(back.server_host, "lobby.invalid");
        EXPECT_EQ(back.password, "pw");
        EXPECT_EQ(back.server_fingerprints.at("lobby.invalid:8200"), "AB:CD");
        // k0 is the first filler key; it tells whether the unknown keys were written back.
        EXPECT_EQ(json::parse(written).contains("k0"), c.keepsOthers);
        if (c.keepsOthers) {
            EXPECT_TRUE(warnings.empty());
        } else {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_NE(warnings[0].find("keys this version does not know"), std::string::npos) << warnings[0];
            EXPECT_EQ(ReadFile(fs::path(File()) += ".bad"), c.bytes);
        }
    }
}

// The copy of a file not understood is a new private file renamed into
// place: a pipe there is replaced without waiting on it, and a hard link
// there is replaced, never written through.
TEST_F(SettingsTest, CopyAsideReplacesAPipeOrAHardLinkThere) {
    // += makes this the name beside the settings file; HOME stays the same during the test, so it
    // can be worked out once.
    const fs::path aside = fs::path(File()) += ".bad";
    testsupport::TempDir elsewhere;
    const fs::path other = elsewhere / "someone-elses-file";
    const std::function<void()> places[] = {
        [&] { ASSERT_EQ(::mkfifo(aside.c_str(), 0600), 0); },
        [&] {
            // A hard link is a second name for the same file: writing into aside in place would
            // change this text too. Both names must be on one file system for the link to be made.
            WriteFile(other, "precious");
            fs::create_hard_link(other, aside);
        },
    };
    for (const auto& place : places) {
        // Written before place() runs, since the pipe and the link need the settings folder to
        // exist already.
        WriteFile(File(), "{ not json");
        fs::remove(aside);
        place();
        std::vector<std::string> warnings;
        // Opening a pipe for writing waits for a reader, and there is none, so a load that opened
        // it that way would hang here.
        const Settings s = LoadSettings(&warnings);
        EXPECT_EQ(s.username, "guest");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(aside)));
        EXPECT_EQ(ReadFile(aside), "{ not json");
        EXPECT_EQ(ModeOf(aside), 0600u);
        // The file is made by the second place only; in the first round there is nothing to
        // compare.
        if (fs::exists(other)) EXPECT_EQ(ReadFile(other), "precious");
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find("kept it as"), std::string::npos) << warnings[0];
    }
}

// Calls the reader directly, without a file. It fills what it understands and returns the names of
// the rest in its own reading order: server_port comes before username, though the text has them
// the other way round.
TEST_F(SettingsTest, FromJsonNamesTheWrongTypedKeys) {
    Settings s;
    const auto wrong = springlobby::from_json(
        json::parse(R"({"username": 1, "server_port": "x", "last_ready": true, "script_directory": null,
                        "content_paths": ["/a", null], "plain_login_servers": {"h:1": 1}})"),
        s);
    EXPECT_EQ(wrong, (std::vector<std::string>{"server_port", "username", "script_directory", "content_paths/1",
                                               "plain_login_servers/h:1"}));
    EXPECT_TRUE(s.last_ready);
}

// A variable, a value for it and the field it sets. The member pointer type allows text fields
// only, so the port, the folders and the content path have tests of their own.
struct EnvCase {
    const char* name;
    const char* value;
    std::string Settings::*field;
};

TEST_F(SettingsTest, EnvironmentOverridesTextFieldsWhenSetAndNotEmpty) {
    WriteFile(File(), json{{"server_host", "file-host"}, {"username", "file-user"},
                           {"registration_email", "file@x"}, {"engine_executable", "/file/spring"},
                           {"pr_downloader_executable", "/file/prd"}, {"curl_executable", "/file/curl"},
                           {"wget_executable", "/file/wget"}, {"map_mirror_url", "https://file/maps"},
                           {"engine_mirror_url", "https://file/engines"}}
                          .dump());
    // Loaded while none of the variables is set, as the value to fall back to. The file names no
    // password, so for that field it is the default.
    const Settings fromFile = LoadSettings();
    const EnvCase cases[] = {
        {"SPRING_LOBBY_HOST", "env-host", &Settings::server_host},
        {"SPRING_LOBBY_USER", "env-user", &Settings::username},
        {"SPRING_LOBBY_PASSWORD", "env-secret", &Settings::password},
        {"SPRING_LOBBY_EMAIL", "env@x", &Settings::registration_email},
        {"SPRING_ENGINE", "/env/spring", &Settings::engine_executable},
        {"PR_DOWNLOADER", "/env/prd", &Settings::pr_downloader_executable},
        {"CURL", "/env/curl", &Settings::curl_executable},
        {"WGET", "/env/wget", &Settings::wget_executable},
        {"SPRING_MAP_MIRROR_URL", "https://env/maps", &Settings::map_mirror_url},
        {"SPRING_ENGINE_MIRROR_URL", "https://env/engines", &Settings::engine_mirror_url},
    };
    for (const EnvCase& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The inner block ends this variable before the empty one is set below.
            ScopedEnv set(c.name, c.value);
            EXPECT_EQ(LoadSettings().*c.field, c.value);
        }
        ScopedEnv empty(c.name, "");
        EXPECT_EQ(LoadSettings().*c.field, fromFile.*c.field);
    }
}

TEST_F(SettingsTest, PortFromTheEnvironmentOnlyWhenItReadsAsAnInteger) {
    WriteFile(File(), R"({"server_port": 8201})");
    // Read in base ten: white space and a sign may come first, and what follows the digits is
    // ignored, so "0x10" gives 0. A number out of range is not cut to the limit, as one in the
    // file is, but passed over, and the file's 8201 stays.
    const std::pair<const char*, int> cases[] = {
        {" 8300x", 8300}, {"8300", 8300}, {"\t+8301", 8301}, {"-5", -5}, {"2147483647", INT_MAX},
        {"abc", 8201},    {"", 8201},     {"x8300", 8201},  {"+", 8201}, {"2147483648", 8201},
        {"-2147483649", 8201}, {"99999999999999999999", 8201}, {"0x10", 0},
    };
    for (const auto& [value, port] : cases) {
        ScopedEnv env("SPRING_LOBBY_PORT", value);
        EXPECT_EQ(LoadSettings().server_port, port) << "'" << value << "'";
    }
}

// Two values that have to fit together. Only the exact "fennow" goes with a master address, and
// gets the default one if it has none; any other source becomes "springrts" with an empty address.
TEST_F(SettingsTest, RapidSourceNormalisation) {
    const std::string master = springlobby::kDefaultRapidMasterUrl;
    struct Case {
        const char* what;
        json file;
        const char* envSource;
        const char* envMaster;
        std::string source, masterUrl;
    };
    // With no source variable, a master variable equal to the default address selects "fennow" by
    // itself, while another address does not and is dropped. The same other address does count
    // once the source variable says "fennow".
    const std::vector<Case> cases = {
        {"fennow without master gets the default", {{"rapid_repo_source", "fennow"}}, nullptr, nullptr,
         "fennow", master},
        {"fennow keeps its master", {{"rapid_repo_source", "fennow"}, {"rapid_repo_master_url", "https://m/repos.gz"}},
         nullptr, nullptr, "fennow", "https://m/repos.gz"},
        {"other case is not fennow", {{"rapid_repo_source", "Fennow"}, {"rapid_repo_master_url", "https://m"}},
         nullptr, nullptr, "springrts", ""},
        {"unknown source", {{"rapid_repo_source", "mirror"}}, nullptr, nullptr, "springrts", ""},
        {"master in file for springrts is dropped", {{"rapid_repo_master_url", master}}, nullptr, nullptr,
         "springrts", ""},
        {"only the default master from the environment", json::object(), nullptr, master.c_str(), "fennow",
         master},
        {"another master from the environment", json::object(), nullptr, "https://other/repos.gz", "springrts",
         ""},
        {"empty source variable counts as unset", json::object(), "", master.c_str(), "fennow", master},
        {"source from the environment", json::object(), "fennow", "https://other/repos.gz", "fennow",
         "https://other/repos.gz"},
        {"environment source wins over the file", {{"rapid_repo_source", "fennow"}}, "springrts", nullptr,
         "springrts", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(File(), c.file.dump());
        // Null leaves the variable unset, "" sets it to nothing; both must give the same result.
        ScopedEnv source("QUENMAR_RAPID_REPO_SOURCE", c.envSource);
        ScopedEnv masterEnv("QUENMAR_RAPID_REPO_MASTER", c.envMaster);
        const Settings s = LoadSettings();
        EXPECT_EQ(s.rapid_repo_source, c.source);
        EXPECT_EQ(s.rapid_repo_master_url, c.masterUrl);
    }
}

TEST_F(SettingsTest, WorkingAndScriptFoldersAreNeverTheFilesValues) {
    WriteFile(File(), R"({"working_directory": "/file/work", "script_directory": "/file/scripts"})");
    // Asked for before any of the variables below is set, so these are the program's own folders.
    const fs::path cache = springlobby::CacheDir();
    const fs::path scripts = springlobby::DefaultScriptDir();
    // Values of the variables, then the folders expected. An empty variable counts as unset, and
    // each variable acts on its own folder alone.
    const std::tuple<const char*, const char*, fs::path, fs::path> cases[] = {
        {nullptr, nullptr, cache, scripts},
        {"/env/work", "", "/env/work", scripts},
        {"", "/env/scripts", cache, "/env/scripts"},
        {"/env/work", "/env/scripts", "/env/work", "/env/scripts"},
    };
    // The scripts named here hides the path of the same name above, whose value is already copied
    // into the table.
    for (const auto& [work, scripts, expectedWork, expectedScripts] : cases) {
        ScopedEnv w("SPRING_LOBBY_WORKDIR", work);
        ScopedEnv d("SPRING_LOBBY_SCRIPTDIR", scripts);
        const Settings s = LoadSettings();
        EXPECT_EQ(s.working_directory, expectedWork);
        EXPECT_EQ(s.script_directory, expectedScripts);
    }
    // Folders named by the environment are not created.
    EXPECT_FALSE(fs::exists("/env"));
}

// An empty list in the file is treated like a missing one: the user cannot end up without buttons.
// A list with entries is taken as it is and not filled up to eight.
TEST_F(SettingsTest, TopButtonsGetTheDefaultCaptionsOnlyWhenEmpty) {
    WriteFile(File(), R"({"lobby_top_buttons": []})");
    EXPECT_EQ(LoadSettings().lobby_top_buttons, springlobby::DefaultTopButtons());
    WriteFile(File(), R"({"lobby_top_buttons": ["One", "Two"]})");
    EXPECT_EQ(LoadSettings().lobby_top_buttons, (std::vector<std::string>{"One", "Two"}));
}

// Extra content folder from the environment: one folder (not split at
// colons), listed once however often the settings are loaded and saved.
TEST_F(SettingsTest, ContentPathFromTheEnvironmentIsListedOnce) {
    ScopedEnv extra("SPRING_CONTENT_PATH", "/games/a:/games/b");
    // A folder added at each load and then saved would make the list grow round by round; three
    // rounds would show that.
    for (int round = 0; round < 3; ++round) {
        const Settings s = LoadSettings();
        ASSERT_EQ(s.content_paths, std::vector<fs::path>{"/games/a:/games/b"});
        ASSERT_TRUE(s.Save());
    }
    // The folder is already in the middle of the list: it is neither added again nor moved.
    WriteFile(File(), R"({"content_paths": ["/x", "/games/a:/games/b", "/y"]})");
    EXPECT_EQ(LoadSettings().content_paths, (std::vector<fs::path>{"/x", "/games/a:/games/b", "/y"}));
    // Replaces the value set by extra until the end of the test. A folder the list does not have
    // goes to its end.
    ScopedEnv other("SPRING_CONTENT_PATH", "/z");
    EXPECT_EQ(LoadSettings().content_paths, (std::vector<fs::path>{"/x", "/games/a:/games/b", "/y", "/z"}));
}

TEST_F(SettingsTest, SavedFileFormat) {
    Settings s = LoadSettings();
    s.content_paths = {"/a", "/b"};
    s.username = "Zoë";
    ASSERT_TRUE(s.Save());
    const std::string text = ReadFile(File());
    ASSERT_FALSE(text.empty());

    // Keys in ascending byte order, compact (what is read is written back
    // within the read limit), UTF-8 as is, one final newline.
    std::vector<std::string> keys;
    const nlohmann::json doc = nlohmann::json::parse(text);
    // The parsed object is walked in key order, so kSortedKeys has to be sorted as well to compare
    // equal.
    for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, std::vector<std::string>(std::begin(kSortedKeys), std::end(kSortedKeys)));
    EXPECT_EQ(text.substr(0, 2), "{\"");
    EXPECT_EQ(text.substr(text.size() - 2), "}\n");
    // Together with the check above: the single newline is the last byte, so there is no line
    // break between the keys.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    // The comma belongs to the search: the value ends there and another key follows without a
    // blank.
    EXPECT_NE(text.find("\"content_paths\":[\"/a\",\"/b\"],"), std::string::npos);
    EXPECT_NE(text.find("\"username\":\"Zoë\""), std::string::npos);
    EXPECT_NE(text.find("\"server_port\":8200,"), std::string::npos);
    EXPECT_NE(text.find("\"last_ready\":false,"), std::string::npos);
    EXPECT_NE(text.find("\"rapid_repo_master_url\":\"\","), std::string::npos);

    s.content_paths.clear();
    ASSERT_TRUE(s.Save());
    // A cleared list is written as an empty one; the key is not left out and not null.
    EXPECT_NE(ReadFile(File()).find("\"content_paths\":[],"), std::string::npos);
}

// The settings can hold a password in plain text, so the folder and the file have to be closed to
// other users, whatever rights an older file had.
TEST_F(SettingsTest, SaveMakesAPrivateFolderAndFileAndLeavesNoTemporaryFile) {
    const Settings s = LoadSettings();
    ASSERT_TRUE(s.Save());
    EXPECT_EQ(ModeOf(springlobby::SettingsDir()), 0700u);
    EXPECT_EQ(ModeOf(File()), 0600u);
    // An existing file with wider rights is narrowed on the next save.
    ::chmod(File().c_str(), 0644);
    ASSERT_TRUE(s.Save());
    EXPECT_EQ(ModeOf(File()), 0600u);
    std::vector<std::string> names;
    // The whole folder is listed, so a temporary file left by either save would show, whatever its
    // name.
    for (const auto& entry : fs::directory_iterator(springlobby::SettingsDir())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"quenmar.json"});
}

TEST_F(SettingsTest, RoundTrip) {
    // Starts from a load, not from a bare Settings: the working and script folders are filled in
    // by each load, and against empty ones the comparison below would fail.
    Settings s = LoadSettings();
    s.server_host = "h";
    s.server_port = 1234;
    s.username = "u";
    s.password = "pw with \"quotes\" and \\";
    s.registration_email = "e@x";
    s.engine_executable = "/e";
    s.pr_downloader_executable = "/p";
    s.curl_executable = "/c";
    s.wget_executable = "/w";
    s.map_mirror_url = "https://m";
    s.engine_mirror_url = "https://e";
    // Has to be "fennow": with any other source the load would empty the master address set next,
    // and the round trip would not be equal.
    s.rapid_repo_source = "fennow";
    s.rapid_repo_master_url = "https://r/repos.gz";
    s.last_battle_id = 77;
    s.last_script_password = "sp";
    s.auto_launch_on_start = s.unready_on_game_end = s.last_ready = s.last_spectator = true;
    s.content_paths = {"/a b", "/c"};
    s.lobby_top_buttons = {"1", "2"};
    // The key is host and port; an IPv6 address keeps its brackets, so its own colons stay apart
    // from the one before the port.
    s.server_fingerprints = {{"h:1234", "AB:CD"}, {"[::1]:8200", "EF"}};
    s.plain_login_servers = {{"old:8200", true}, {"other:8200", false}};
    ASSERT_TRUE(s.Save());
    EXPECT_EQ(LoadSettings(), s);
    // Untouched defaults survive a round trip as well.
    fs::remove(File());
    // With no file left, this load gives the plain defaults again.
    const Settings fresh = LoadSettings();
    ASSERT_TRUE(fresh.Save());
    EXPECT_EQ(LoadSettings(), fresh);
}

TEST_F(SettingsTest, PasswordFromTheEnvironmentIsUsedButNeverWritten) {
    WriteFile(File(), R"({"password": "from-file", "username": "u"})");
    // Set and not a local ScopedEnv, so that the variable holds for all the loads and saves of
    // this test.
    Set("SPRING_LOBBY_PASSWORD", "from-env");
    Settings s = LoadSettings();
    EXPECT_EQ(s.password, "from-env");
    ASSERT_TRUE(s.Save());
    // The save has to remember what the file said, since the field itself holds the variable's
    // value by then.
    EXPECT_EQ(SavedDocument()["password"], "from-file");

    // A password the user types afterwards is saved.
    s.password = "typed";
    ASSERT_TRUE(s.Save());
    EXPECT_EQ(SavedDocument()["password"], "typed");

    // Without a password in the file, none is written.
    fs::remove(File());
    // The variable is still set here, so the field is not empty while the file must be.
    ASSERT_TRUE(LoadSettings().Save());
    EXPECT_EQ(SavedDocument()["password"], "");
}

// Every value the environment gives is used for the run and never written:
// a save (the player changed something else) keeps the file's values, and
// a value the player sets is written.
TEST_F(SettingsTest, EnvironmentValuesAreUsedButNeverWritten) {
    // Has a value for each field that a variable below can set, apart from the password, and all
    // of them differ from the variables' values, so a value that leaked into the file would show.
    const json file = {{"server_host", "file-host"},
                       {"server_port", 8201},
                       {"username", "file-user"},
                       {"registration_email", "file@x"},
                       {"engine_executable", "/file/spring"},
                       {"pr_downloader_executable", "/file/prd"},
                       {"curl_executable", "/file/curl"},
                       {"wget_executable", "/file/wget"},
                       {"map_mirror_url", "https://file/maps"},
                       {"engine_mirror_url", "https://file/engines"},
                       {"rapid_repo_source", "springrts"},
                       {"rapid_repo_master_url", ""},
                       {"working_directory", "/file/work"},
                       {"script_directory", "/file/scripts"},
                       {"content_paths", {"/file/content"}}};
    const struct {
        const char* name;
        const char* value;
        const char* key;
        json used;  // the field's value in the run
    } cases[] = {
        {"SPRING_LOBBY_HOST", "env-host", "server_host", "env-host"},
        {"SPRING_LOBBY_PORT", "9300", "server_port", 9300},
        {"SPRING_LOBBY_USER", "env-user", "username", "env-user"},
        {"SPRING_LOBBY_PASSWORD", "env-secret", "password", "env-secret"},
        {"SPRING_LOBBY_EMAIL", "env@x", "registration_email", "env@x"},
        {"SPRING_ENGINE", "/env/spring", "engine_executable", "/env/spring"},
        {"PR_DOWNLOADER", "/env/prd", "pr_downloader_executable", "/env/prd"},
        {"CURL", "/env/curl", "curl_executable", "/env/curl"},
        {"WGET", "/env/wget", "wget_executable", "/env/wget"},
        {"SPRING_MAP_MIRROR_URL", "https://env/maps", "map_mirror_url", "https://env/maps"},
        {"SPRING_ENGINE_MIRROR_URL", "https://env/engines", "engine_mirror_url", "https://env/engines"},
        {"QUENMAR_RAPID_REPO_SOURCE", "fennow", "rapid_repo_source", "fennow"},
        {"QUENMAR_RAPID_REPO_MASTER", springlobby::kDefaultRapidMasterUrl, "rapid_repo_master_url",
         springlobby::kDefaultRapidMasterUrl},
        {"SPRING_LOBBY_WORKDIR", "/env/work", "working_directory", "/env/work"},
        {"SPRING_LOBBY_SCRIPTDIR", "/env/scripts", "script_directory", "/env/scripts"},
        {"SPRING_CONTENT_PATH", "/env/content", "content_paths", {"/file/content", "/env/content"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(File(), file.dump());
        {
            // Ends with the block, so the load after it is one without the variable.
            ScopedEnv env(c.name, c.value);
            Settings s = LoadSettings();
            // ToJson gives the value used in the run, which is not what a save writes: for the
            // host it is "env-host" here and "file-host" in the file below.
            EXPECT_EQ(ToJson(s)[c.key], c.used);
            // Something else changes and is saved; the run goes on.
            s.last_battle_id = 12;
            ASSERT_TRUE(s.Save());
            json saved = SavedDocument();
            EXPECT_EQ(saved["last_battle_id"], 12);
            // The password: none in the file, none written.
            EXPECT_EQ(saved[c.key], file.contains(c.key) ? file[c.key] : json(""));
            // Checked for all the variables, because one of the two can change both fields: the
            // default master address alone turns the source into "fennow". Neither change may
            // reach the file.
            for (const char* other : {"rapid_repo_source", "rapid_repo_master_url"}) {
                EXPECT_EQ(saved[other], file[other]) << other;
            }
        }
        // The next run without the variable has the file's values (the
        // working and script folders are never taken from the file).
        const std::string key = c.key;
        // The password is not in the file, and the two folders come from the program's defaults,
        // so these have no file value to compare with.
        if (file.contains(key) && key != "working_directory" && key != "script_directory") {
            EXPECT_EQ(ToJson(LoadSettings())[key], file[key]);
        }
    }

    // A value the player sets during the run is written, also where the
    // environment gave one.
    WriteFile(File(), file.dump());
    ScopedEnv host("SPRING_LOBBY_HOST", "env-host");
    ScopedEnv mirror("SPRING_MAP_MIRROR_URL", "https://env/maps");
    Settings s = LoadSettings();
    s.server_host = "typed-host";
    ASSERT_TRUE(s.Save());
    EXPECT_EQ(SavedDocument()["server_host"], "typed-host");
    // The mirror was not touched in the run, so saving a changed host must not carry the
    // variable's address along.
    EXPECT_EQ(SavedDocument()["map_mirror_url"], "https://file/maps");
}

// nlohmann::json throws when it writes text that is not UTF-8, unless told to replace the bad
// bytes. File names on Linux can hold any such bytes, so one odd folder name must not block the
// save.
TEST_F(SettingsTest, SaveWritesInvalidUtf8WithReplacementCharacters) {
    Settings s = LoadSettings();
    // Two literals, because in one the b would be read as a further hex digit of the escape.
    s.username = "a\xff" "b";
    s.lobby_top_buttons = {"ok", "\xc3"};
    s.content_paths = {"/maps/\xfe"};
    // Starts as false, so the check below passes only if Save returned true.
    bool saved = false;
    EXPECT_NO_THROW(saved = s.Save());
    ASSERT_TRUE(saved);
    const json doc = SavedDocument();
    // The three bytes ef bf bd are U+FFFD, the replacement character.
    EXPECT_EQ(doc["username"], "a\xef\xbf\xbd" "b");
    EXPECT_EQ(doc["lobby_top_buttons"][1], "\xef\xbf\xbd");
    EXPECT_EQ(doc["content_paths"][0], "/maps/\xef\xbf\xbd");
}

TEST_F(SettingsTest, SaveReportsFailureWithoutThrowing) {
    // The settings folder's name is taken by a file.
    WriteFile(springlobby::SettingsDir(), "not a folder");
    // The load has to get by with this too: there is no folder to look into.
    const Settings s = LoadSettings();
    bool saved = true;
    EXPECT_NO_THROW(saved = s.Save());
    EXPECT_FALSE(saved);
    // The file in the way belongs to someone, so a failing save leaves it as it was.
    EXPECT_EQ(ReadFile(springlobby::SettingsDir()), "not a folder");
}

TEST_F(SettingsTest, SaveFailsWhenTheFileNameIsAFolder) {
    // Loaded before the folder is made: a load that found the folder would move it aside, and the
    // save would then succeed.
    Settings s = LoadSettings();
    fs::create_directories(File() / "child");
    s.username = "lost";
    EXPECT_FALSE(s.Save());
    // Save itself moves nothing out of the way; a folder with contents survives it.
    EXPECT_TRUE(fs::is_directory(File() / "child"));
}

TEST_F(SettingsTest, CacheFolderChoiceIsReportedByTheLoad) {
    testsupport::TempDir elsewhere;
    // A link in place of the cache folder could lead the program's files anywhere, so it is not
    // used, even though it points to a real folder.
    fs::create_directory_symlink(elsewhere.Path(), springlobby::CacheDir());
    std::vector<std::string> warnings;
    const Settings s = LoadSettings(&warnings);
    fs::path own = springlobby::CacheDir();
    // The name used instead ends in the user's number, such as "-1000" for user 1000.
    own += "-" + std::to_string(::geteuid());
    EXPECT_EQ(s.working_directory, own);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(own.string()), std::string::npos) << warnings[0];
    EXPECT_EQ(ModeOf(own), 0700u);
}

TEST_F(SettingsTest, WindowsEngineModeKeepsOnlyWindowsPaths) {
    testsupport::TempDir profile;
    // In this mode the settings file is looked for below APPDATA and the script folder below
    // LOCALAPPDATA, not below HOME.
    Set("APPDATA", (profile / "roaming").c_str());
    Set("LOCALAPPDATA", (profile / "local").c_str());
    Set("SPRING_LOBBY_WORKDIR", "C:\\work");
    Set("SPRING_LOBBY_SCRIPTDIR", "/tmp/scripts");
    WriteFile(profile / "roaming" / "Quenmar" / "quenmar.json",
              json{{"content_paths", {"C:\\games", "/usr/share/games", "\\\\srv\\maps"}},
                   {"engine_executable", "/usr/games/spring"},
                   {"pr_downloader_executable", "D:\\prd.exe"},
                   {"curl_executable", "/usr/bin/curl"},
                   {"wget_executable", "/usr/bin/wget"}}
                  .dump());
    // The mode is global to the process. It is switched off right after the load, before the
    // checks, so that the tests that follow do not run in it.
    SetWindowsEngineMode(true);
    const Settings s = LoadSettings();
    SetWindowsEngineMode(false);
    // Paths with a drive letter and network paths stay; "/usr/share/games" means nothing to a
    // Windows engine and is dropped.
    EXPECT_EQ(s.content_paths, (std::vector<fs::path>{"C:\\games", "\\\\srv\\maps"}));
    EXPECT_EQ(s.engine_executable, "");
    EXPECT_EQ(s.pr_downloader_executable, "D:\\prd.exe");
    // curl and wget are left alone, so their Unix paths stay, while the engine's is emptied.
    EXPECT_EQ(s.curl_executable, "/usr/bin/curl");
    EXPECT_EQ(s.wget_executable, "/usr/bin/wget");
    EXPECT_EQ(s.working_directory, "C:\\work");
    // The variable says "/tmp/scripts", which is no Windows path, so it is passed over and the
    // default folder applies.
    EXPECT_EQ(s.script_directory, profile / "local" / "Quenmar");
}

}  // namespace

namespace {

// The writer's thread writes, never the caller's: a text handed over
// returns at once while a write is under way, the texts handed over
// meanwhile give way to the newest, and settling waits for it.
TEST(SettingsWriter, WritesOnItsOwnThreadAndTheNewestTextWins) {
    // Guards open, written and threads, which the writer's thread and this one share. All of them
    // are declared before the writer, so they outlive it.
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::vector<std::string> written;
    std::set<std::thread::id> threads;
    springlobby::SettingsWriter writer([&](const std::string& path, const std::string& text) {
        std::unique_lock<std::mutex> lock(mutex);
        // Holds the write until the test opens it. The wait gives the mutex back meanwhile, and
        // the condition is checked first, so an opening that came earlier is not missed.
        opened.wait(lock, [&] { return open; });
        written.push_back(path + ":" + text);
        threads.insert(std::this_thread::get_id());
        // The result ends up in TakeResults, which lets one text stand for a write that fails.
        return text != "refused";
    });
    writer.Write("f", "first");  // taken at once, then held until opened
    for (int i = 0; i < 1000; ++i) writer.Write("f", "text " + std::to_string(i));
    // Reached while the write is still held, so nothing can be finished yet; had Write waited for
    // it, the test would hang above.
    EXPECT_TRUE(writer.TakeResults().empty());
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
    }
    opened.notify_all();
    // Has to come after the opening: it waits for the held write and would otherwise wait for
    // good.
    writer.Settle();
    {
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_GE(written.size(), 1u);
        // Two when the thread had already taken a text before the last one came, one when it got
        // to work only after that. In both cases the last write is "text 999".
        ASSERT_LE(written.size(), 2u);
        EXPECT_EQ(written.back(), "f:text 999");
        EXPECT_EQ(threads.size(), 1u);
        // The id of the thread running the test must not be among those that wrote.
        EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    }
    // One result for each write done, not for each text handed over. Taking them empties the list,
    // so the checks below see new results only.
    EXPECT_EQ(writer.TakeResults(), std::vector<bool>(written.size(), true));
    writer.Write("f", "refused");
    // The text handed over just before is still written, and its failure reported, before the
    // thread ends.
    writer.Finish();
    EXPECT_EQ(writer.TakeResults(), std::vector<bool>{false});
    // Started again by a later text; ended with it by its destructor.
    writer.Write("f", "again");
    writer.Settle();
    EXPECT_EQ(writer.TakeResults(), std::vector<bool>{true});
}

}  // namespace
