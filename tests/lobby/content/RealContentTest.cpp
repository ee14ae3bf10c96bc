// A whole scan of a data folder made of real content: the Debian engine,
// maps compiled by the engine's mapcompile and packed with 7-Zip, a game
// archive and a game folder with side data, a gzip'd rapid version list,
// and broken entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "app/util/Folders.h"
#include "lobby/content/ContentResolver.h"
#include "lobby/content/ContentScan.h"
#include "lobby/content/FileHash.h"
#include "lobby/content/LocalContent.h"
#include "lobby/content/MapNames.h"
#include "app/util/RuntimeConfig.h"
#include "lobby/mapview/MapArchive.h"
#include "tests/lobby/content/ContentTestSupport.h"
#include "tests/support/ProcessWait.h"

namespace {

namespace fs = std::filesystem;
using namespace springlobby;
using namespace contenttest;
using testsupport::RunShell;
using testsupport::ShellQuote;

const char* kFixtureScript = R"SH(
set -eu
H=$1; W=$2
cd "$W"
convert -size 1024x1024 plasma:green-yellow -seed 1 -depth 8 -type TrueColor texture.png
convert -size 129x129 radial-gradient:white-black -depth 16 -colorspace Gray heightmap.png
HOME="$W" /usr/games/mapcompile -t texture.png -h heightmap.png -maxh 300 -minh 0 -ct 1 -o tiny >mapcompile.log 2>&1
mkdir -p pack/maps
cp tiny.smf tiny.smt pack/maps/
printf 'return { name = "Tiny Test", version = "1.0" }\n' > pack/mapinfo.lua

S="$H/.spring"
mkdir -p "$S/maps" "$S/games" "$S/engine/106.0" "$S/packages" "$S/rapid/repos.springrts.com/zk"
(cd pack && 7z a -t7z "$S/maps/Tiny Test 1.0.sd7" mapinfo.lua maps >/dev/null \
         && 7z a -tzip "$S/maps/tiny_zip.sdz" mapinfo.lua maps >/dev/null)
cp -r pack "$S/maps/Folder Map.sdd"
ln -s /usr/games/spring "$S/engine/106.0/spring"

mkdir -p game/gamedata
printf 'return { name = "Zero-K Mini", version = "1" }\n' > game/modinfo.lua
printf 'local sides = {\n  { name = "Robots"; },\n}\nreturn sides\n' > game/gamedata/sidedata.lua
(cd game && 7z a -tzip "$S/games/zerok-mini.sdz" modinfo.lua gamedata >/dev/null)

G="$S/games/Drennic Wars.sdd"
mkdir -p "$G/gamedata"
printf 'return { name = "Drennic Wars", version = "2" }\n' > "$G/modinfo.lua"
cat > "$G/gamedata/sidedata.lua" <<'LUA'
-- side definitions
local sideData = {
  {
    name = "Arm";
    startunit = "armcom";
  },
  {
    name = 'Core' ; // the other side
    startunit = "corcom",
  },
  {
    name = "Vrenk",
  },
}
return sideData
LUA

head -c 1023 "$S/maps/tiny_zip.sdz" > "$S/maps/Short.sdz"
cp "$S/maps/tiny_zip.sdz" "$S/maps/Wrong Magic.sd7"

printf 'zk:stable,1a2b3c,,Zero-K v1.12.3\nzk:test,4d5e6f,zk:stable,Zero-K test-99, beta\nzk:gone,ffff00,,Missing Package\n' \
  | gzip -9 > "$S/rapid/repos.springrts.com/zk/versions.gz"
head -c 300 /dev/urandom > "$S/packages/1a2b3c.sdp"
head -c 300 /dev/urandom > "$S/packages/4d5e6f.sdp"

C="$H/.config/spring"
mkdir -p "$C/maps" "$C/games" "$C/engines/recoil_2025.01.6/bin"
ln -s "$C/maps/never-there.sdz" "$C/maps/Gone.sdz"
printf 'ten bytes!' > "$C/games/Tiny Game.sdz"
printf '#!/bin/sh\necho recoil\n' > "$C/engines/recoil_2025.01.6/bin/spring"
chmod 755 "$C/engines/recoil_2025.01.6/bin/spring"
)SH";

std::string PythonHash(const fs::path& file) {
    const auto r = RunShell(
        "python3 -c 'import sys\nh=0x14650fb0739d0383\nfor b in open(sys.argv[1],\"rb\").read(): "
        "h=((h^b)*0x100000001b3)&0xffffffffffffffff\nprint(\"%016x\"%h,end=\"\")' " +
        ShellQuote(file.string()));
    return r.status == 0 ? r.output : "python failed: " + r.output;
}

std::string Join(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += (s.empty() ? "" : ",") + x;
    return s;
}

TEST(RealContent, ScanOfAGeneratedDataFolder) {
    const char* homeEnv = std::getenv("HOME");
    ASSERT_TRUE(homeEnv && *homeEnv);
    const fs::path home = homeEnv;
    testsupport::TempDir work;
    const auto built = RunShell("sh -c " + ShellQuote(kFixtureScript) + " fixture " + ShellQuote(home.string()) +
                                " " + ShellQuote(work.Path().string()) + " 2>&1");
    ASSERT_EQ(built.status, 0) << built.output;

    const std::string h = home.string();
    const std::string s = h + "/.spring";
    const std::string c = h + "/.config/spring";
    Settings settings;
    settings.content_paths = {s + "/", "/nonexistent-quenmar-folder"};
    const LocalContentDatabase db = LocalContentScanner().Scan(settings);

    std::vector<std::string> roots;
    for (const auto& r : db.roots) roots.push_back(r.string());
    EXPECT_EQ(roots, (std::vector<std::string>{s, c}));

    std::vector<std::string> engines;
    for (const auto& e : db.engines)
        engines.push_back(e.version + "|" + e.executable.string() + "|" + EnginePlatformName(e.platform));
    EXPECT_EQ(engines, (std::vector<std::string>{"106.0|" + s + "/engine/106.0/spring|linux",
                                                 "2025.01.6|" + c + "/engines/recoil_2025.01.6/bin/spring|linux"}));
    // The engine found is the real one, and tells the same version.
    const auto version = RunShell(ShellQuote(db.engines.at(0).executable.string()) + " --version 2>&1");
    EXPECT_NE(version.output.find("version 106.0"), std::string::npos) << version.output;

    std::vector<std::string> maps;
    for (const auto& m : db.maps) maps.push_back(m.name + "|" + m.fileName + "|" + m.hash + "|" + m.archive.string());
    EXPECT_EQ(Sorted(maps), Sorted({
                                "Folder Map|Folder Map.sdd||" + s + "/maps/Folder Map.sdd",
                                "Tiny Test 1.0|Tiny Test 1.0.sd7|" + PythonHash(s + "/maps/Tiny Test 1.0.sd7") + "|" +
                                    s + "/maps/Tiny Test 1.0.sd7",
                                "tiny_zip|tiny_zip.sdz|" + PythonHash(s + "/maps/tiny_zip.sdz") + "|" + s +
                                    "/maps/tiny_zip.sdz",
                            }));

    EXPECT_EQ(Sorted(db.warnings), (std::vector<std::string>{
                                       "ignored invalid map archive: " + s + "/maps/Short.sdz",
                                       "ignored invalid map archive: " + s + "/maps/Wrong Magic.sd7",
                                   }));

    std::vector<std::string> games;
    for (const auto& g : db.games) {
        EXPECT_EQ(g.displayName, g.name);
        games.push_back(g.name + "|" + g.archiveName + "|" + g.hash + "|" + g.location.string() + "|" + Join(g.sides));
    }
    const std::vector<std::string> expectedGames = {
        "zerok-mini|zerok-mini.sdz|" + PythonHash(s + "/games/zerok-mini.sdz") + "|" + s +
            "/games/zerok-mini.sdz|Robots",
        "Drennic Wars|Drennic Wars.sdd||" + s + "/games/Drennic Wars.sdd|Arm,Core,Vrenk",
        "Zero-K v1.12.3|zk:stable|1a2b3c|" + s + "/packages/1a2b3c.sdp|Robots",
        "Zero-K test-99, beta|zk:test|4d5e6f|" + s + "/packages/4d5e6f.sdp|Robots",
        "Tiny Game|Tiny Game.sdz|" + PythonHash(c + "/games/Tiny Game.sdz") + "|" + c + "/games/Tiny Game.sdz|",
    };
    EXPECT_EQ(Sorted(games), Sorted(expectedGames));
    // Archives of a root come before its rapid packages, roots in scan order.
    ASSERT_EQ(games.size(), 5u);
    EXPECT_EQ(games[2], expectedGames[2]);
    EXPECT_EQ(games[3], expectedGames[3]);
    EXPECT_EQ(games[4], expectedGames[4]);

    const ContentResolver resolver;
    BattleInfo battle;
    battle.engineVersion = "106.0";
    battle.map = "Tiny Test 1.0";
    battle.game = "Zero-K v1.12.3";
    EXPECT_EQ(resolver.ResolveBattleContent(battle, db).syncState, BattleSyncState::Ready);
    battle.map = "Folder Map";
    battle.game = "Drennic Wars";
    EXPECT_EQ(resolver.ResolveBattleContent(battle, db).syncState, BattleSyncState::Ready);
    battle.map = "Short";
    battle.engineVersion = "105.0";
    const BattleInfo partial = resolver.ResolveBattleContent(battle, db);
    EXPECT_EQ(partial.missing, (std::vector<std::string>{"engine: 105.0", "map: Short"}));
}

// Archives cut short (a download that stopped half way), unfinished or
// damaged at their end are listed as broken with the reason, never as maps:
// a battle on one of them is not ready. The whole ones beside them stay.
TEST(RealContent, ArchivesBrokenAtTheirEndAreNotMaps) {
    testsupport::TempDir work;
    const fs::path data = work / "data";
    const fs::path script = testsupport::SourceDir() / "tests/lobby/window/scan/make-spring-folder.sh";
    const auto made = RunShell("sh " + ShellQuote(script.string()) + " " + ShellQuote(data.string()) + " " +
                               ShellQuote((work / "make").string()) + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.output;
    const struct {
        const char* file;
        const char* make;  // a shell command in the maps folder; $A is the 7z map, $Z the zip map
        const char* reason;
    } cases[] = {
        {"Cut Seven.sd7", "head -c 100000 \"$A\" > \"$F\"", "cut short (its 7-Zip header lies past the end of the file)"},
        {"Unfinished.sd7", "cp \"$A\" \"$F\" && dd if=/dev/zero of=\"$F\" bs=1 seek=8 count=24 conv=notrunc",
         "unfinished (its 7-Zip start header was never written)"},
        {"Bad Sum.sd7", "cp \"$A\" \"$F\" && printf '\\377' | dd of=\"$F\" bs=1 seek=13 conv=notrunc",
         "damaged (its 7-Zip start header fails its checksum)"},
        {"Cut Zip.sdz", "head -c $(( $(stat -c %s \"$Z\") - 10 )) \"$Z\" > \"$F\"", "cut short (no zip end record)"},
        {"Hollow Zip.sdz", "{ head -c 5000 \"$Z\"; tail -c 22 \"$Z\"; } > \"$F\"",
         "cut short (its central directory lies past the end of the file)"},
    };
    for (const auto& c : cases) {
        const auto r = RunShell("cd " + ShellQuote((data / "maps").string()) +
                                " && A='Tiny Test 1.0.sd7' Z='Tiny Zip.sdz' F=" + ShellQuote(c.file) + " && " +
                                c.make + " 2>&1");
        ASSERT_EQ(r.status, 0) << c.file << ": " << r.output;
    }

    LocalContentDatabase db;
    ScanContentRoot(data, db);
    std::vector<std::string> maps, broken;
    for (const auto& m : db.maps) maps.push_back(m.fileName);
    for (const auto& b : db.brokenMaps) {
        broken.push_back(b.map.fileName + ": " + b.reason);
        EXPECT_EQ(b.map.name, fs::path(b.map.fileName).stem().string());
        EXPECT_EQ(b.map.archive, data / "maps" / b.map.fileName);
    }
    EXPECT_EQ(Sorted(maps), (std::vector<std::string>{"Tiny Test 1.0.sd7", "Tiny Zip.sdz"}));
    std::vector<std::string> expected;
    for (const auto& c : cases) expected.push_back(std::string(c.file) + ": " + c.reason);
    EXPECT_EQ(Sorted(broken), Sorted(expected));

    // A battle on a broken map misses it, and the broken archive tells why.
    const ContentResolver resolver;
    BattleInfo battle;
    battle.engineVersion = "106.0";
    battle.game = "Mini Game 1";
    battle.map = "Tiny Zip";
    EXPECT_EQ(resolver.ResolveBattleContent(battle, db).syncState, BattleSyncState::Ready);
    EXPECT_EQ(BrokenMapFor(db, battle.map), nullptr);
    for (const auto& c : cases) {
        battle.map = fs::path(c.file).stem().string();
        const BattleInfo resolved = resolver.ResolveBattleContent(battle, db);
        EXPECT_EQ(resolved.syncState, BattleSyncState::MissingMap) << c.file;
        EXPECT_EQ(resolved.missing, (std::vector<std::string>{"map: " + battle.map}));
        const BrokenMap* found = BrokenMapFor(db, battle.map);
        ASSERT_NE(found, nullptr) << c.file;
        EXPECT_EQ(found->map.fileName, c.file);
    }
}

// 7-Zip programs in the user's own tools folder, found before any other:
// each logs its run (a line feed in its arguments as "|") and hands over to
// the real one (or, with stall, waits until it is killed).
struct CountedTools {
    // stallFor: only runs whose arguments hold it wait.
    explicit CountedTools(bool stall = false, const std::string& stallFor = "") {
        const fs::path tools = UserDataDir() / "tools";
        fs::create_directories(tools);
        for (const char* name : {"7z", "7zr"}) {
            const std::string wait = "echo $$ > " + ShellQuote(pidFile.string()) + "\nsleep 300 & wait\n";
            const std::string real = std::string("exec /usr/bin/") + name + " \"$@\"\n";
            const std::string then = !stallFor.empty() ? "case \"$*\" in *" + stallFor + "*) " + wait + ";; esac\n" + real
                                     : stall         ? wait
                                                     : real;
            testsupport::WriteFile(tools / name, "#!/bin/sh\nprintf '%s\\n' \"$(printf '%s' \"" + std::string(name) +
                                                     " $*\" | tr '\\n' '|')\" >> " + ShellQuote(log.string()) +
                                                     "\n" + then);
            fs::permissions(tools / name, fs::perms::owner_all);
        }
    }
    ~CountedTools() {
        std::error_code ec;
        fs::remove_all(UserDataDir() / "tools", ec);
    }
    // The runs so far, one line each: the program's name and its arguments.
    std::vector<std::string> Runs() const {
        std::vector<std::string> runs;
        std::istringstream lines(testsupport::ReadFile(log));
        for (std::string line; std::getline(lines, line);) runs.push_back(line);
        return runs;
    }
    testsupport::TempDir dir;
    fs::path log = dir / "runs.txt", pidFile = dir / "pid.txt";
};

// A data folder of real content (make-spring-folder.sh: "Tiny Test 1.0.sd7"
// and "Tiny Zip.sdz" made by mapcompile and 7-Zip, a game, the engine) in
// work/data, with damaged copies (file, copied from, "smf" or "smt").
fs::path MakeData(const testsupport::TempDir& work, const std::vector<std::array<std::string, 3>>& damaged = {}) {
    const fs::path data = work / "data";
    const fs::path scripts = testsupport::SourceDir() / "tests/lobby/window/scan";
    const auto made = RunShell("sh " + ShellQuote((scripts / "make-spring-folder.sh").string()) + " " +
                               ShellQuote(data.string()) + " " + ShellQuote((work / "make").string()) + " 2>&1");
    EXPECT_EQ(made.status, 0) << made.output;
    for (const auto& [file, from, inside] : damaged) {
        const auto r = RunShell("sh " + ShellQuote((scripts / "damage-map.sh").string()) + " " +
                                ShellQuote((data / "maps" / from).string()) + " " +
                                ShellQuote((data / "maps" / file).string()) + " " + inside + " 2>&1");
        EXPECT_EQ(r.status, 0) << file << ": " << r.output;
    }
    return data;
}

std::vector<std::string> MapFiles(const LocalContentDatabase& db) {
    std::vector<std::string> files;
    for (const LocalMap& m : db.maps) files.push_back(m.fileName);
    return Sorted(files);
}

std::vector<std::string> BrokenFiles(const LocalContentDatabase& db) {
    std::vector<std::string> files;
    for (const BrokenMap& b : db.brokenMaps) files.push_back(b.map.fileName + ": " + b.reason);
    return Sorted(files);
}

// Maps made by mapcompile whose archives are whole at both ends but hold
// bytes overwritten inside their .smf or .smt: each is tested once with the
// 7-Zip program found and listed broken with that program's own words, never
// as a map, not even in what the scan hands on while it runs; a battle on
// one misses its map with that reason. The answers are kept (in this
// process and in the content cache) by path, size and time: a later scan,
// and a later process, does not test them again, while an archive that
// changed is tested anew.
TEST(RealContent, ArchivesDamagedInsideAreBrokenWithTheToolsOwnWords) {
    testsupport::ScopedEnv cache("XDG_CACHE_HOME", (fs::path(std::getenv("HOME")) / "cache").c_str());
    ForgetArchiveTestsOfThisProcess();
    testsupport::TempDir work;
    const fs::path data = work / "data";
    const fs::path scripts = testsupport::SourceDir() / "tests/lobby/window/scan";
    const auto made = RunShell("sh " + ShellQuote((scripts / "make-spring-folder.sh").string()) + " " +
                               ShellQuote(data.string()) + " " + ShellQuote((work / "make").string()) + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.output;
    // The reason: the program that ran, in its own words ("CRC Failed" or
    // "Data Error", as the overwritten bytes fall), first for the file
    // whose bytes were overwritten.
    const struct {
        const char* file;
        const char* from;
        const char* inside;
        const char* program;
    } damaged[] = {
        {"Zip Smt.sdz", "Tiny Zip.sdz", "smt", "7z"},
        {"Zip Smf.sdz", "Tiny Zip.sdz", "smf", "7z"},
        {"Seven Smt.sd7", "Tiny Test 1.0.sd7", "smt", "7zr"},
        {"Seven Smf.sd7", "Tiny Test 1.0.sd7", "smf", "7zr"},
    };
    const auto reasonOf = [&](const auto& d) {
        return std::regex("damaged: " + std::string(d.program) + " says (CRC Failed|Data Error) : maps/tiny\\." +
                          d.inside + "(; .*)?");
    };
    for (const auto& d : damaged) {
        const auto r = RunShell("sh " + ShellQuote((scripts / "damage-map.sh").string()) + " " +
                                ShellQuote((data / "maps" / d.from).string()) + " " +
                                ShellQuote((data / "maps" / d.file).string()) + " " + d.inside + " 2>&1");
        ASSERT_EQ(r.status, 0) << d.file << ": " << r.output;
    }
    const CountedTools tools;
    Settings settings;
    settings.content_paths = {data.string()};

    // The scan on a thread of its own, as the window runs it; what it hands
    // on meanwhile is looked at as the window would take it.
    ScanProgress progress;
    auto running = std::async(std::launch::async, [&] { return LocalContentScanner().Scan(settings, nullptr, &progress); });
    std::uint64_t seen = 0;
    int handed = 0;
    while (running.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        LocalContentDatabase so;
        ContentLooking looking;
        if (!progress.TakeNewer(seen, so, looking)) continue;
        ++handed;
        for (const LocalMap& map : so.maps)
            for (const auto& d : damaged) EXPECT_NE(map.fileName, d.file) << "listed as a map while the scan ran";
    }
    const LocalContentDatabase db = running.get();
    std::vector<std::string> maps;
    for (const LocalMap& m : db.maps) maps.push_back(m.fileName);
    EXPECT_EQ(Sorted(maps), (std::vector<std::string>{"Tiny Test 1.0.sd7", "Tiny Zip.sdz"}));
    ASSERT_EQ(db.brokenMaps.size(), 4u);
    // Each archive tested once, with the program whose name its reason
    // gives; a 7z archive listed once before (what it declares).
    std::vector<std::string> runs = tools.Runs();
    EXPECT_EQ(runs.size(), 9u);
    for (const auto& d : damaged) {
        const BrokenMap* broken = BrokenMapFor(db, fs::path(d.file).stem().string());
        ASSERT_NE(broken, nullptr) << d.file;
        EXPECT_EQ(broken->map.fileName, d.file);
        EXPECT_TRUE(std::regex_match(broken->reason, reasonOf(d))) << d.file << ": " << broken->reason;
        const std::string archive = (data / "maps" / d.file).string();
        EXPECT_EQ(std::count(runs.begin(), runs.end(), std::string(d.program) + " t -spd -- " + archive), 1)
            << d.file;
        EXPECT_EQ(std::count(runs.begin(), runs.end(), std::string(d.program) + " l -slt -spd -- " + archive),
                  d.program == std::string("7zr") ? 1 : 0)
            << d.file;
    }
    EXPECT_GE(handed, 1);

    // A battle on a damaged map misses it, and the archive tells why.
    BattleInfo battle;
    battle.engineVersion = "106.0";
    battle.game = "Mini Game 1";
    battle.map = "Zip Smt";
    const BattleInfo resolved = ContentResolver().ResolveBattleContent(battle, db);
    EXPECT_EQ(resolved.syncState, BattleSyncState::MissingMap);
    const BrokenMap* why = BrokenMapFor(db, battle.map);
    ASSERT_NE(why, nullptr);
    EXPECT_TRUE(std::regex_match(why->reason, reasonOf(damaged[0]))) << why->reason;

    // Known in this process, then in the content cache alone.
    EXPECT_EQ(LocalContentScanner().Scan(settings).brokenMaps.size(), 4u);
    EXPECT_EQ(tools.Runs().size(), 9u) << "tested again in the same process";
    ForgetArchiveTestsOfThisProcess();
    EXPECT_EQ(LocalContentScanner().Scan(settings).brokenMaps.size(), 4u);
    EXPECT_EQ(tools.Runs().size(), 9u) << "tested again although the content cache knows it";
    // A changed archive is tested again, alone.
    const fs::path changed = data / "maps" / damaged[0].file;
    fs::last_write_time(changed, fs::last_write_time(changed) + std::chrono::seconds(3));
    EXPECT_EQ(LocalContentScanner().Scan(settings).brokenMaps.size(), 4u);
    runs = tools.Runs();
    ASSERT_EQ(runs.size(), 10u);
    EXPECT_EQ(runs.back(), "7z t -spd -- " + changed.string());
}

// A 7-Zip test that does not end is stopped with the scan (the program
// quits): the scan ends at once and the program is killed.
TEST(RealContent, AStalledArchiveTestEndsWithTheScan) {
    testsupport::ScopedEnv cache("XDG_CACHE_HOME", (fs::path(std::getenv("HOME")) / "cache").c_str());
    ForgetArchiveTestsOfThisProcess();
    testsupport::TempDir work;
    WriteArchive(work / "data/maps/Stalled.sdz", 4096);
    const CountedTools tools(true);
    Settings settings;
    settings.content_paths = {(work / "data").string()};
    std::atomic<bool> stop{false};
    auto running = std::async(std::launch::async, [&] { return LocalContentScanner().Scan(settings, &stop); });
    int pid = 0;
    for (int i = 0; i < 12000 && pid <= 0; ++i) {
        pid = std::atoi(testsupport::ReadFile(tools.pidFile).c_str());
        if (pid <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(pid, 0) << "the archive test never started";
    const auto stopped = std::chrono::steady_clock::now();
    stop = true;
    ASSERT_EQ(running.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    running.get();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(30));
    EXPECT_TRUE(testsupport::ProcessEndsWithin(pid, 30));
}

// Names that 7-Zip would read as wildcards, list files or switches, or that
// hold a line feed: an intact map by such a name, in a folder beside
// damaged maps, is tested, listed and unpacked as itself (7-Zip told to
// take the name literally), by absolute and by relative path; the whole
// scan lists it as a map and tests each archive once, alone.
TEST(RealContent, ArchiveNamesAreTakenLiterallyBy7Zip) {
    testsupport::ScopedEnv cache("XDG_CACHE_HOME", (fs::path(std::getenv("HOME")) / "cache").c_str());
    testsupport::ScopedEnv runtime("VELLOC_RUNTIME_DIR", (fs::path(std::getenv("HOME")) / "runtime").c_str());
    InitRuntimeConfig(0, nullptr);
    ForgetArchiveTestsOfThisProcess();
    testsupport::TempDir work;
    // A wildcard would meet the damaged maps.
    const fs::path data = MakeData(work, {{"Damaged.sd7", "Tiny Test 1.0.sd7", "smf"},
                                          {"Damaged.sdz", "Tiny Zip.sdz", "smt"}});
    const fs::path maps = data / "maps";
    const std::string smf = testsupport::ReadFile(work / "make/tiny.smf");
    ASSERT_FALSE(smf.empty());
    const struct {
        std::string name;
        const char* from;
    } named[] = {
        {"*.sd7", "Tiny Test 1.0.sd7"}, {"*.sdz", "Tiny Zip.sdz"},   {"?amaged.sd7", "Tiny Test 1.0.sd7"},
        {"[D]amaged.sdz", "Tiny Zip.sdz"}, {"@list.sd7", "Tiny Test 1.0.sd7"}, {"-y.sdz", "Tiny Zip.sdz"},
        {"-x.sd7", "Tiny Test 1.0.sd7"},   {"Two\nLines.sd7", "Tiny Test 1.0.sd7"},
    };
    // "@list.sd7" as a list file would name the damaged map.
    testsupport::WriteFile(maps / "list.sd7", (maps / "Damaged.sd7").string() + "\n");
    for (const auto& n : named) fs::copy_file(maps / n.from, maps / n.name);
    for (const auto& n : named) {
        for (const fs::path& archive : {maps / n.name, fs::path(n.name)}) {
            SCOPED_TRACE(archive.string());
            const ScopedCurrentDir here(maps);
            const ArchiveTestResult test = TestMapArchive(archive);
            EXPECT_EQ(test.outcome, ArchiveTestResult::Outcome::Good) << test.reason;
            std::string error;
            EXPECT_TRUE(MapArchiveOpens(archive, error)) << error;
            std::string unpacked;
            ASSERT_TRUE(ExtractMapArchive(archive, unpacked, error)) << error;
            EXPECT_EQ(testsupport::ReadFile(unpacked), smf);
        }
    }

    const CountedTools tools;
    Settings settings;
    settings.content_paths = {data.string()};
    const LocalContentDatabase db = LocalContentScanner().Scan(settings);
    std::vector<std::string> expected = {"Tiny Test 1.0.sd7", "Tiny Zip.sdz"};
    for (const auto& n : named) expected.push_back(n.name);
    EXPECT_EQ(MapFiles(db), Sorted(expected));
    ASSERT_EQ(db.brokenMaps.size(), 3u);
    EXPECT_NE(BrokenMapFor(db, "Damaged"), nullptr);
    // Each archive's test names it alone, once (a line feed logged as "|").
    const std::vector<std::string> runs = tools.Runs();
    for (std::string file : expected) {
        std::replace(file.begin(), file.end(), '\n', '|');
        const std::string path = (maps / file).string();
        EXPECT_EQ(std::count_if(runs.begin(), runs.end(),
                                [&](const std::string& run) {
                                    return run.size() > path.size() + 12 && run.find(" t -spd -- ") != std::string::npos &&
                                           run.compare(run.size() - path.size(), path.size(), path) == 0;
                                }),
                  1)
            << file;
    }
}

// Archive bombs: map archives whose files declare more than one file may
// unpack to (1 GiB), a zip made of real zeros and a 7z whose header
// declares it, are listed broken for their size at once, without a test;
// the maps beside them are listed as usual.
TEST(RealContent, ArchivesDeclaringTooMuchAreBrokenForTheirSizeUntested) {
    testsupport::ScopedEnv cache("XDG_CACHE_HOME", (fs::path(std::getenv("HOME")) / "cache").c_str());
    ForgetArchiveTestsOfThisProcess();
    testsupport::TempDir work;
    const fs::path data = MakeData(work);
    const fs::path scripts = testsupport::SourceDir() / "tests/lobby/window/scan";
    const auto bomb = RunShell("sh " + ShellQuote((scripts / "make-zip-bomb.sh").string()) + " " +
                               ShellQuote((data / "maps/Bomb.sdz").string()) + " 2 " +
                               std::to_string((1ull << 30) + (64ull << 20)) + " 2>&1");
    ASSERT_EQ(bomb.status, 0) << bomb.output;
    const auto seven = RunShell("mkdir -p " + ShellQuote((work / "bomb/maps").string()) + " && cd " +
                                ShellQuote((work / "bomb").string()) + " && truncate -s 1100M maps/bomb.smt && 7z a -t7z "
                                "-mx1 " + ShellQuote((data / "maps/Bomb Seven.sd7").string()) + " maps >/dev/null 2>&1");
    ASSERT_EQ(seven.status, 0) << seven.output;
    const CountedTools tools;
    Settings settings;
    settings.content_paths = {data.string()};
    const LocalContentDatabase db = LocalContentScanner().Scan(settings);
    EXPECT_EQ(MapFiles(db), (std::vector<std::string>{"Tiny Test 1.0.sd7", "Tiny Zip.sdz"}));
    const std::vector<std::string> broken = BrokenFiles(db);
    ASSERT_EQ(broken.size(), 2u);
    EXPECT_EQ(broken[0], "Bomb Seven.sd7: too large to unpack: maps/bomb.smt holds 1.2 GB, more than the 1 GiB one "
                         "file may hold");
    EXPECT_EQ(broken[1], "Bomb.sdz: too large to unpack: maps/bomb0.smt holds 1.1 GB, more than the 1 GiB one file "
                         "may hold");
    // The 7z bomb's listing says it; neither is tested.
    for (const std::string& run : tools.Runs())
        EXPECT_TRUE(run.find("Bomb") == std::string::npos || run.rfind("7zr l -slt -spd -- ", 0) == 0) << run;
}

// A test that does not end within its time: the map is listed as not
// checkable in that time, and the answer is kept like any other (a later
// scan, and a later process, does not test it again; a changed archive is
// tested anew). Archives that never answer hold back only themselves: the
// maps behind them, more of them than the scan tests side by side, are
// listed while they wait.
TEST(RealContent, ArchivesOutOfTimeAreKeptAndHoldBackOnlyThemselves) {
    testsupport::ScopedEnv cache("XDG_CACHE_HOME", (fs::path(std::getenv("HOME")) / "cache").c_str());
    ForgetArchiveTestsOfThisProcess();
    SetArchiveTestSecondsInScan(30);
    struct Restore {
        ~Restore() { SetArchiveTestSecondsInScan(kMaxArchiveToolSeconds); }
    } restore;
    testsupport::TempDir work;
    const fs::path data = MakeData(work);
    const int slow = ArchiveTestsInScan() + 1;
    for (int i = 0; i < slow; ++i)
        fs::copy_file(data / "maps/Tiny Zip.sdz", data / "maps" / ("Slow " + std::to_string(i) + ".sdz"));
    const CountedTools tools(false, "Slow");
    Settings settings;
    settings.content_paths = {data.string()};
    ScanProgress progress;
    auto running = std::async(std::launch::async, [&] { return LocalContentScanner().Scan(settings, nullptr, &progress); });
    std::uint64_t seen = 0;
    bool listedWhileWaiting = false;
    while (running.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        LocalContentDatabase so;
        ContentLooking looking;
        if (progress.TakeNewer(seen, so, looking) && looking.maps &&
            MapFiles(so) == std::vector<std::string>{"Tiny Test 1.0.sd7", "Tiny Zip.sdz"})
            listedWhileWaiting = true;
    }
    EXPECT_TRUE(listedWhileWaiting);
    const LocalContentDatabase db = running.get();
    EXPECT_EQ(MapFiles(db), (std::vector<std::string>{"Tiny Test 1.0.sd7", "Tiny Zip.sdz"}));
    std::vector<std::string> expected;
    for (int i = 0; i < slow; ++i)
        expected.push_back("Slow " + std::to_string(i) + ".sdz: not checkable in 30 s (7z did not finish within 30 "
                           "seconds)");
    EXPECT_EQ(BrokenFiles(db), expected);

    const std::size_t runs = tools.Runs().size();
    ForgetArchiveTestsOfThisProcess();
    EXPECT_EQ(BrokenFiles(LocalContentScanner().Scan(settings)), expected);
    EXPECT_EQ(tools.Runs().size(), runs) << "tested again although the content cache knows it";
    const fs::path changed = data / "maps/Slow 0.sdz";
    fs::last_write_time(changed, fs::last_write_time(changed) + std::chrono::seconds(3));
    SetArchiveTestSecondsInScan(2);
    const LocalContentDatabase again = LocalContentScanner().Scan(settings);
    ASSERT_EQ(tools.Runs().size(), runs + 1);
    EXPECT_EQ(tools.Runs().back(), "7z t -spd -- " + changed.string());
    EXPECT_EQ(BrokenFiles(again).front(), "Slow 0.sdz: not checkable in 2 s (7z did not finish within 2 seconds)");
}

// 7z and 7za hidden (only 7zr, or no 7-Zip program at all): zip maps are
// checked by the built-in zip reader (a damaged one is broken, in its
// words); 7z maps by 7zr; without any program a 7z map cannot be checked:
// it is listed, and counted with what to install.
TEST(RealContent, WithoutSevenZipZipMapsAreCheckedHereAndTheRestCounted) {
    testsupport::ScopedEnv cache("XDG_CACHE_HOME", (fs::path(std::getenv("HOME")) / "cache").c_str());
    testsupport::TempDir work, onlySevenZr, noTools;
    const fs::path data = MakeData(work, {{"Zip Smt.sdz", "Tiny Zip.sdz", "smt"},
                                          {"Seven Smf.sd7", "Tiny Test 1.0.sd7", "smf"}});
    fs::create_symlink("/usr/bin/7zr", onlySevenZr / "7zr");
    Settings settings;
    settings.content_paths = {data.string()};
    const std::string zipBroken =
        "Zip Smt.sdz: damaged: the built-in zip reader says maps/tiny.smt does not unpack to what it stored (its "
        "checksum differs)";
    {
        ForgetArchiveTestsOfThisProcess();
        testsupport::ScopedEnv path("PATH", onlySevenZr.Path().c_str());
        const LocalContentDatabase db = LocalContentScanner().Scan(settings);
        EXPECT_EQ(MapFiles(db), (std::vector<std::string>{"Tiny Test 1.0.sd7", "Tiny Zip.sdz"}));
        ASSERT_EQ(BrokenFiles(db).size(), 2u);
        EXPECT_TRUE(std::regex_match(BrokenFiles(db)[0],
                                     std::regex("Seven Smf\\.sd7: damaged: 7zr says (CRC Failed|Data Error) : "
                                                "maps/tiny\\.smf(; .*)?")))
            << BrokenFiles(db)[0];
        EXPECT_EQ(BrokenFiles(db)[1], zipBroken);
        EXPECT_EQ(db.uncheckableMaps, 0u);
        EXPECT_EQ(UncheckableMapsText(db), "");
    }
    {
        // A new process without any 7-Zip program, and a cache that knows none of the archives.
        fs::remove_all(fs::path(std::getenv("HOME")) / "cache");
        ForgetArchiveTestsOfThisProcess();
        testsupport::ScopedEnv path("PATH", noTools.Path().c_str());
        const LocalContentDatabase db = LocalContentScanner().Scan(settings);
        EXPECT_EQ(MapFiles(db), (std::vector<std::string>{"Seven Smf.sd7", "Tiny Test 1.0.sd7", "Tiny Zip.sdz"}));
        EXPECT_EQ(BrokenFiles(db), (std::vector<std::string>{zipBroken}));
        EXPECT_EQ(db.uncheckableMaps, 2u);
        EXPECT_EQ(UncheckableMapsText(db), "2 map archives cannot be checked: install p7zip-full (7-Zip)");
        for (const std::string& warning : db.warnings) EXPECT_EQ(warning.find("not tested"), std::string::npos);
    }
    {
        // 7-Zip installed afterwards: what could not be checked is now.
        const LocalContentDatabase db = LocalContentScanner().Scan(settings);
        EXPECT_EQ(MapFiles(db), (std::vector<std::string>{"Tiny Test 1.0.sd7", "Tiny Zip.sdz"}));
        EXPECT_EQ(db.uncheckableMaps, 0u);
    }
}

// The archives' hashes are kept in the content cache by path, size and
// time: a later scan (and a later process) takes them from there without
// reading the files (an archive rewritten in place with its size and time
// kept keeps its old hash), while a touched archive is read again.
TEST(RealContent, ArchiveHashesAreKeptByPathSizeAndTime) {
    testsupport::ScopedEnv cache("XDG_CACHE_HOME", (fs::path(std::getenv("HOME")) / "cache").c_str());
    ForgetArchiveTestsOfThisProcess();
    testsupport::TempDir work;
    const fs::path data = MakeData(work);
    Settings settings;
    settings.content_paths = {data.string()};
    const fs::path map = data / "maps/Tiny Zip.sdz", game = data / "games/Mini Game 1.sdz";
    const auto hashes = [&](const LocalContentDatabase& db) {
        std::map<std::string, std::string> found;
        for (const LocalMap& m : db.maps) found[m.archive.string()] = m.hash;
        for (const LocalGame& g : db.games) found[g.location.string()] = g.hash;
        return found;
    };
    std::map<std::string, std::string> first = hashes(LocalContentScanner().Scan(settings));
    ASSERT_EQ(first.size(), 3u);
    for (const auto& [file, hash] : first) EXPECT_EQ(hash, PythonHash(file)) << file;

    // Rewritten in place, size and time kept: not read again.
    for (const fs::path& file : {map, game}) {
        const auto time = fs::last_write_time(file);
        std::string bytes = testsupport::ReadFile(file);
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5a);
        testsupport::WriteFile(file, bytes);
        fs::last_write_time(file, time);
    }
    EXPECT_EQ(hashes(LocalContentScanner().Scan(settings)), first);
    ForgetArchiveTestsOfThisProcess();
    EXPECT_EQ(hashes(LocalContentScanner().Scan(settings)), first);
    // Touched: read again.
    for (const fs::path& file : {map, game}) fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(3));
    const std::map<std::string, std::string> touched = hashes(LocalContentScanner().Scan(settings));
    EXPECT_EQ(touched.at(game.string()), PythonHash(game));
    EXPECT_NE(touched.at(game.string()), first.at(game.string()));
    // The rewritten map no longer passes its test: it is broken, not listed.
    EXPECT_EQ(touched.count(map.string()), 0u);
}

}  // namespace
