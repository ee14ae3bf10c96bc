// The program under Xvfb against the lobby server stand-in, on a Spring
// folder of real content (maps made by mapcompile): a map archive damaged
// inside (whole at its ends) is listed broken with the 7-Zip program's own
// words and the battle on it is unsynced; and on a first start whose
// installed engine's version probe waits, the maps are listed at once while
// every place that would say the engine is missing says "scanning local
// content..." instead, until the probe answers; and with 7z and 7za hidden
// from it, zip maps are checked by its own zip reader, and what cannot be
// checked is said. Screens are read by tesseract, at 1600 x 900 and at
// 1024 x 640.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "lobby/core/Protocol.h"
#include "tests/lobby/views/ProgramGui.h"
#include "tests/support/LobbyServerStandIn.h"

namespace {

namespace fs = std::filesystem;
using namespace programgui;

constexpr const char* kPassword = "pw-truth";

fs::path Home() { return fs::path(std::getenv("HOME")); }

// The window's area read until it shows every phrase (ScreenSays); a
// screenshot is kept under the name. A page's own lines are read without the
// side column beside them (readWidth, the window's left three quarters), so
// that the reader does not take the two columns' words as one line.
bool PageSays(const std::string& name, int width, int height, const std::vector<std::string>& phrases,
              std::string* read, int readWidth = 0) {
    if (!ScreenSays(name, 0, 0, readWidth > 0 ? readWidth : width, height, phrases, read)) return false;
    Screenshot shot;
    std::string error;
    if (shot.Take(&error)) KeepShot(shot, name);
    return true;
}

// The sync state of the last battle status the program sent (bits 22-23 of
// MYBATTLESTATUS): 1 synced, 2 unsynced; -1 when none was sent.
int LastSentSyncState(const testsupport::LobbyServerStandIn& server) {
    const std::vector<std::string> lines = server.Lines();
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (it->rfind("MYBATTLESTATUS ", 0) != 0) continue;
        const long long status = std::atoll(it->c_str() + 15);
        return static_cast<int>((status >> 22) & 3);
    }
    return -1;
}

// Waits up to a minute for the last battle status sent to carry the sync
// state (LastSentSyncState).
bool WaitForSentSyncState(const testsupport::LobbyServerStandIn& server, int state) {
    for (int i = 0; i < 600 && LastSentSyncState(server) != state; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return LastSentSyncState(server) == state;
}

// The program's window size for its next start.
void WriteWindowSize(int width, int height) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    testsupport::WriteFile(std::string(config ? config : "") + "/Quenmar/quenmar.ini",
                           "[Quenmar]\nwindow_width=" + std::to_string(width) +
                               "\nwindow_height=" + std::to_string(height) + "\nrate=75\n");
}

// The master-timer seconds of the first info-log line that matches.
double LoggedAt(const std::string& log, const std::string& pattern) {
    std::smatch m;
    if (!std::regex_search(log, m, std::regex("\\[ *([0-9.]+)\\] [^\n]*" + pattern))) return -1;
    return std::stod(m[1].str());
}

class ContentTruth : public ProgramTest {
protected:
    // The Spring folder of real content in ~/.spring, and the damaged copies
    // asked for (file, copied from, "smf" or "smt").
    fs::path MakeContent(const std::vector<std::vector<std::string>>& damaged = {}) {
        const fs::path data = Home() / ".spring";
        const auto made = MakeSpringFolder(data.string(), (Home() / "make").string());
        EXPECT_EQ(made.status, 0) << made.output;
        const fs::path script = testsupport::SourceDir() / "tests/lobby/window/scan/damage-map.sh";
        for (const auto& d : damaged) {
            const auto r = testsupport::RunShell("sh " + testsupport::ShellQuote(script.string()) + " " +
                                                 testsupport::ShellQuote((data / "maps" / d[1]).string()) + " " +
                                                 testsupport::ShellQuote((data / "maps" / d[0]).string()) + " " +
                                                 d[2] + " 2>&1");
            EXPECT_EQ(r.status, 0) << r.output;
        }
        return data;
    }

    // bob's battle 7 on the stand-in with the engine, map and game given;
    // alice's account and settings with the content folder.
    void OfferBattle(const std::string& engine, const std::string& map, const fs::path& data) {
        server_.AddAccount("alice", springlobby::PasswordDigest(kPassword));
        server_.AddBattle(7, "", "777", "bob");
        server_.AddLoginInfoLine("ADDUSER bob ?? 3 SPADS");
        server_.AddLoginInfoLine("BATTLEOPENED 7 0 0 bob 127.0.0.1 8452 8 0 0 0 spring\t" + engine + "\t" + map +
                                 "\tBattle of the test\tMini Game 1");
        testsupport::WriteFile(Home() / ".config/velloc/quenmar.json",
                               "{\"server_host\": \"127.0.0.1\", \"server_port\": " + std::to_string(server_.Port()) +
                                   ", \"username\": \"alice\", \"password\": \"" + kPassword +
                                   "\", \"map_mirror_url\": \"\", \"content_paths\": [\"" + data.string() + "\"]}\n");
    }

    // In bob's battle, out of the battle chat's input.
    void JoinBattle() {
        ASSERT_TRUE(WaitForLog("\\[Quenmar\\] < LOGININFOEND$"));
        ASSERT_TRUE(server_.JoinClientToBattle(7, "a1b2c3d4"));
        ASSERT_TRUE(WaitForLog("\\[Quenmar\\] server-confirmed script password received for battle 7$"));
        Key("Escape");
    }

    // After a start on the content with "Zip Smt.sdz" and "Seven Smf.sd7"
    // damaged, the battle on the first: both listed broken in their
    // checkers' words (zipWords, a regular expression, for the zip; its
    // start as the screen reads it, zipRead), the program unsynced, the
    // reason on the Sync page and "local map broken" on the Room page,
    // whose reading is returned. Screenshots are named after shots.
    std::string ExpectDamagedMapsBroken(const std::string& zipWords, const std::string& zipRead,
                                        const std::string& shots) {
        const auto [width, height] = size_;
        EXPECT_TRUE(WaitForLog("\\[Quenmar\\] local scan: engines=1 maps=2 games=1$"));
        EXPECT_TRUE(WaitForLog("\\[Quenmar\\] local scan: map archive .*/Zip Smt\\.sdz is broken: damaged: " +
                               zipWords + "$"));
        EXPECT_TRUE(WaitForLog("\\[Quenmar\\] local scan: map archive .*/Seven Smf\\.sd7 is broken: damaged: 7zr "
                               "says Data Error : maps/tiny\\.smf"));
        // The status sent after the scan: unsynced.
        EXPECT_TRUE(WaitForSentSyncState(server_, 2)) << LastSentSyncState(server_);
        std::string read;
        const std::string suffix = "-" + std::to_string(width);
        Key("6");
        EXPECT_TRUE(PageSays(shots + "-sync-page" + suffix, width, height,
                             {"engine manager", "room battle sync: missing map", "zip smt.sdz",
                              "broken: damaged: " + zipRead},
                             &read, width * 3 / 4))
            << read;
        EXPECT_EQ(read.find("cannot be checked"), std::string::npos) << read;
        Key("5");
        EXPECT_TRUE(PageSays(shots + "-room-page" + suffix, width, height, {"battle chat", "local map broken"}, &read))
            << read;
        return read;
    }

    testsupport::LobbyServerStandIn server_;
    std::pair<int, int> size_{kW, kH};
};

// The window sizes each screen is read at.
class Sized : public ContentTruth, public ::testing::WithParamInterface<std::pair<int, int>> {
protected:
    std::string Name(const std::string& page) const { return page + "-" + std::to_string(GetParam().first); }
};

// Maps damaged inside their .smt (zip) and .smf (7z): listed broken with the
// program's own words, the battle on one of them lacks its map, says why on
// the Sync page and the Room page, and the program tells the server it is
// unsynced. At both window sizes.
class DamagedMap : public Sized {};

TEST_P(DamagedMap, IsBrokenAndItsBattleUnsynced) {
    const auto [width, height] = size_ = GetParam();
    const fs::path data = MakeContent({{"Zip Smt.sdz", "Tiny Zip.sdz", "smt"}, {"Seven Smf.sd7", "Tiny Test 1.0.sd7", "smf"}});
    OfferBattle("106.0", "Zip Smt", data);
    if (width != kW) WriteWindowSize(width, height);
    Start();
    JoinBattle();
    ExpectDamagedMapsBroken("7z says (CRC Failed|Data Error) : maps/tiny\\.smt", "7z says", "damaged");
    Stop();
}

// The first start, its installed engine's version probe waiting: the maps
// and games are listed at once, and every place that would say the
// battle's engine is missing says the scan still looks; Launch says so too.
// When the probe answers the battle is ready and the program says it is
// synced. At both window sizes; how long after the main loop's start the
// maps were listed is printed.
class FirstStart : public Sized {};

TEST_P(FirstStart, WhileTheEngineProbeWaitsTheBattleSaysScanning) {
    const auto [width, height] = GetParam();
    const fs::path data = MakeContent();
    const fs::path games = Home() / "games";
    const fs::path engine = games / "spring";
    testsupport::WriteFile(engine,
                           "#!/bin/sh\nwhile [ ! -e \"$0.go\" ]; do sleep 0.1; done\n"
                           "echo 'spring version 107.0 (stand-in)'\n");
    fs::permissions(engine, fs::perms::owner_all);
    OfferBattle("107.0", "Tiny Test 1.0", data);
    if (width != kW) WriteWindowSize(width, height);
    Start({{"QUENMAR_SYSTEM_ENGINE", games.string()}});
    JoinBattle();
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] local scan so far: engines=1 maps=2 games=1; still looking for engines$"));
    const std::string log = Log();
    const double loop = LoggedAt(log, "Core\\.MainLoop\\(\\)"), listed = LoggedAt(log, "local scan so far: ");
    std::printf("first start (%dx%d): maps listed %.3f s after the main loop started, the engine probe waiting\n",
                width, height, listed - loop);
    std::string title;
    EXPECT_TRUE(WaitForTitleThat([](const std::string& t) { return t.find(" maps 2 games 1") != std::string::npos; },
                                 &title))
        << title;

    std::string read;
    Key("6");
    // Each page by words only it shows, then what it says of the battle.
    EXPECT_TRUE(PageSays(Name("scanning-sync-page"), width, height,
                         {"engine manager", "engines: scanning...", "maps: 2", "room battle sync: scanning..."},
                         &read))
        << read;
    Key("4");
    EXPECT_TRUE(PageSays(Name("scanning-battles-page"), width, height,
                         {"open battles", "scanning...", "sync: scanning..."}, &read))
        << read;
    Key("5");
    EXPECT_TRUE(PageSays(Name("scanning-room-page"), width, height,
                         {"battle chat", "scanning..."}, &read))
        << read;
    for (const char* missing : {"missing engine", "missing local", "partial", "missing all"})
        EXPECT_EQ(read.find(missing), std::string::npos) << missing << ": " << read;
    Key("Return");
    EXPECT_TRUE(WaitForLog("\\[Quenmar\\] launch blocked: scanning local content\\.\\.\\. the battle's content is still "
                           "being looked for$"));
    EXPECT_EQ(Log().find("launch blocked: battle is"), std::string::npos);

    testsupport::WriteFile(engine.string() + ".go", "");
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] local scan: engines=2 maps=2 games=1$"));
    EXPECT_TRUE(WaitForSentSyncState(server_, 1)) << LastSentSyncState(server_);
    Key("6");
    EXPECT_TRUE(PageSays(Name("scanned-sync-page"), width, height,
                         {"engine manager", "engines: 2", "room battle sync: ready"}, &read))
        << read;
    Stop();
}

// 7z and 7za hidden from the program: with only 7zr on its PATH, a zip map
// damaged inside is checked by the built-in zip reader and listed broken
// in its words (the battle on it unsynced, never "local map detected");
// with no 7-Zip program at all, 7z maps that were never checked are listed,
// and the Sync page says in one line that they cannot be checked and what
// to install, which the log says once, not again at a rescan. At both
// window sizes.
class WithoutSevenZip : public Sized {};

TEST_P(WithoutSevenZip, ZipMapsAreCheckedHereAndTheRestSaidOnce) {
    const auto [width, height] = size_ = GetParam();
    const fs::path data =
        MakeContent({{"Zip Smt.sdz", "Tiny Zip.sdz", "smt"}, {"Seven Smf.sd7", "Tiny Test 1.0.sd7", "smf"}});
    // What earlier starts of this program learnt of these archives is forgotten.
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::error_code ec;
    fs::remove(fs::path(cache ? cache : "") / "velloc-spring-lobby/content-cache.json", ec);
    for (const char* fresh : {"Fresh One.sd7", "Fresh Two.sd7"}) fs::remove(data / "maps" / fresh, ec);
    OfferBattle("106.0", "Zip Smt", data);
    if (width != kW) WriteWindowSize(width, height);
    // The machine's programs, less p7zip-full's (then less p7zip's too).
    testsupport::TempDir onlySevenZr, noSevenZip;
    for (const fs::directory_entry& program : fs::directory_iterator("/usr/bin")) {
        const std::string name = program.path().filename().string();
        if (name != "7z" && name != "7za") fs::create_symlink(program.path(), onlySevenZr / name);
        if (name != "7z" && name != "7za" && name != "7zr") fs::create_symlink(program.path(), noSevenZip / name);
    }
    ASSERT_TRUE(fs::exists(onlySevenZr / "7zr"));

    Start({{"PATH", onlySevenZr.Path().string()}});
    JoinBattle();
    std::string read = ExpectDamagedMapsBroken(
        "the built-in zip reader says maps/tiny\\.smt does not unpack to what it stored \\(its checksum differs\\)",
        "the built in zip", "only-7zr");
    EXPECT_EQ(read.find("local map detected"), std::string::npos) << read;
    EXPECT_EQ(Log().find("cannot be checked"), std::string::npos);
    Stop();
    // The next start's log is waited for, not this one's.
    fs::rename(InfoLog(), InfoLog() + ".only-7zr", ec);

    for (const char* fresh : {"Fresh One.sd7", "Fresh Two.sd7"})
        fs::copy_file(data / "maps/Tiny Test 1.0.sd7", data / "maps" / fresh);
    Start({{"PATH", noSevenZip.Path().string()}});
    JoinBattle();
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] local scan: engines=1 maps=4 games=1$"));
    EXPECT_TRUE(WaitForLog("\\[Quenmar\\] local scan: 2 map archives cannot be checked: install p7zip-full "
                           "\\(7-Zip\\)$"));
    // What was checked before stays known.
    EXPECT_TRUE(WaitForLog("\\[Quenmar\\] local scan: map archive .*/Zip Smt\\.sdz is broken: damaged: the built-in"));
    Key("Escape");
    Key("6");
    EXPECT_TRUE(PageSays(Name("no-7zip-sync-page"), width, height,
                         {"engine manager", "2 map archives cannot be checked:", "p7zip full 7 zip"},
                         &read, width * 3 / 4))
        << read;
    Key("s");
    ASSERT_TRUE(WaitForLog("\\[Quenmar\\] local scan: engines=1 maps=4 games=1$", 90, 2));
    EXPECT_TRUE(WaitForLog("\\[Quenmar\\] local scan: 2 map archives cannot be checked", 10, 1));
    const std::string log = Log();
    std::size_t said = 0;
    for (std::size_t at = log.find("cannot be checked"); at != std::string::npos; at = log.find("cannot be checked", at + 1))
        ++said;
    EXPECT_EQ(said, 1u) << log;
    Stop();
}

const auto kSizes = ::testing::Values(std::pair<int, int>{1600, 900}, std::pair<int, int>{1024, 640});
std::string SizeName(const ::testing::TestParamInfo<std::pair<int, int>>& info) {
    return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
}
INSTANTIATE_TEST_SUITE_P(Sizes, DamagedMap, kSizes, SizeName);
INSTANTIATE_TEST_SUITE_P(Sizes, FirstStart, kSizes, SizeName);
INSTANTIATE_TEST_SUITE_P(Sizes, WithoutSevenZip, kSizes, SizeName);

}  // namespace
