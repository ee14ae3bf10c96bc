// The lobby window's content sync and map download actions: the names that
// match a battle's map to the mirror's archives, the Downloads page's row
// selection, the reaction to the download manager's events, the requests a
// busy manager refuses, and then real downloads from a local HTTP mirror
// (curl, maps compiled by mapcompile) into a Spring folder of real content,
// after which the content rescans and the battle turns ready.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "lobby/core/UserFolders.h"
#include "lobby/downloads/MapMirror.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "render/Velloc.h"
#include "tests/app/core/CoreFixture.h"
#include "tests/lobby/downloads/HttpTestServer.h"
#include "tests/lobby/window/LobbyTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using lobbytest::Console;
using lobbytest::HasLine;
using lobbytest::Pump;
using springlobby::BattleInfo;
using springlobby::BattleSyncState;
using springlobby::DownloadJobEvent;
using springlobby::DownloadSubject;
using springlobby::SubjectEnded;
using springlobby::SubjectProgress;
using springlobby::SubjectStarted;
using springlobby::MirrorMapEntry;

std::vector<MirrorMapEntry> Index(const std::vector<std::string>& names) {
    std::vector<MirrorMapEntry> index;
    for (const std::string& name : names) index.push_back({name, "http://127.0.0.1:1/" + name, ""});
    return index;
}

// Gives the window's manager an index as a finished refresh does.
void InstallIndex(SpringLobbyWindow& window, const std::vector<std::string>& names) {
    window.downloadManager.FinishIndexRefresh(true, springlobby::BuildMirrorIndex(names, "http://127.0.0.1:1"));
}

BattleInfo Battle(int id, const std::string& engine, const std::string& map, const std::string& game) {
    BattleInfo b;
    b.id = id;
    b.founder = "host" + std::to_string(id);
    b.title = "Battle " + std::to_string(id);
    b.engineVersion = engine;
    b.map = map;
    b.game = game;
    return b;
}

springlobby::LocalContentDatabase Maps(const std::vector<std::pair<std::string, std::string>>& nameAndFile) {
    springlobby::LocalContentDatabase db;
    for (const auto& [name, file] : nameAndFile) {
        springlobby::LocalMap map;
        map.name = name;
        map.fileName = file;
        db.maps.push_back(map);
    }
    return db;
}

// The temporary files of downloads that a killed run left in the maps and
// downloads folders are removed at the next start; one that a running
// download holds locked, and files of other names, stay.
TEST(ContentSyncStart, LeftoverDownloadFilesAreRemovedAtStart) {
    testsupport::TempDir dir;
    const fs::path maps = dir.Path() / "data/maps";
    lobbytest::WriteSettings({{"content_paths", {(dir.Path() / "data").string()}}});
    const std::vector<std::string> kept = {".quenmar-Ab12Cd.part.sd7", ".quenmar-held01.part", ".quenmar-x.part",
                                           "keep.sd7"};
    for (const std::string& name : kept) testsupport::WriteFile(maps / name, std::string(4096, 'x'));
    testsupport::WriteFile(maps / ".quenmar-Ab12Cd.part", std::string(1 << 20, 'x'));
    testsupport::WriteFile(springlobby::DownloadsDir() / ".quenmar-zz99ZZ.part", std::string(4096, 'x'));
    const int held = ::open((maps / ".quenmar-held01.part").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    SpringLobbyWindow window(1);
    ASSERT_TRUE(window.Init());
    ::close(held);
    EXPECT_EQ(testsupport::FolderNames(maps), kept);
    EXPECT_EQ(testsupport::FolderNames(springlobby::DownloadsDir()), std::vector<std::string>{});
    EXPECT_TRUE(HasLine(window, "downloads: removed 2 unfinished download files left by an earlier run"))
        << Console(window);
}

TEST(ContentSyncNames, MirrorMatchesInstalledMapsAndPercentages) {
    const struct {
        const char* map;
        std::vector<std::string> files;
        int expected;
    } finds[] = {
        // The names themselves are matched by MirrorFileMatches (its table
        // holds the cases); here the index walk.
        {"Foo 1.0", {"bar.sd7", "foo_1.sd7"}, 1},
        {"Tiny Test v1", {"Tiny Test v1.sd7", "tiny_test_v1.sdz"}, 0},  // the first match wins
        {"Crater", {"crater_plains_1.sd7"}, -1},
        {"Foo", {}, -1},
    };
    for (const auto& c : finds) {
        SCOPED_TRACE(c.map);
        EXPECT_EQ(SpringLobbyWindow::FindMirrorMap(c.map, Index(c.files)), c.expected);
    }

    const auto db = Maps({{"Tiny Test v1", "Tiny Test v1.sd7"}, {"Delta Siege Dry", "deltasiegedry.sd7"}});
    const struct {
        const char* file;
        bool installed;
    } installs[] = {
        // InstalledMapNames decides (its table holds the cases); here the
        // database's maps are all asked.
        {"tiny_test_v1.sdz", true},
        {"Delta Siege.sd7", true},
        {"Comet Catcher.sd7", false},
    };
    for (const auto& c : installs) {
        SCOPED_TRACE(c.file);
        const MirrorMapEntry entry{c.file, "", ""};
        EXPECT_EQ(IsMirrorMapInstalled(db, entry), c.installed);
        EXPECT_EQ(InstalledMirrorMaps(db, {entry}), std::vector<char>{c.installed ? char(1) : char(0)});
    }
    EXPECT_FALSE(IsMirrorMapInstalled(springlobby::LocalContentDatabase{}, {"Tiny Test v1.sd7", "", ""}));

    const struct {
        const char* text;
        const char* word;
        int percent;
    } percents[] = {
        {"map download x.sd7: 45%", "map download ", 45},
        {"map download x.sd7: 150%", "map download ", 100},
        {"map download x.sd7: pr-downloader", "map download ", -1},
        {"map download x.sd7: 45%", "engine download ", -1},
        {"map download Big%20Map.sd7: 45%", "map download ", 45},  // not the "%" of the name
        {"map download 50%off.sd7: failed", "map download ", -1},
        {"map download x.sd7: 12.7%", "map download ", 12},
        {"", "", -1},
    };
    for (const auto& c : percents) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParsePercentAfter(c.text, c.word), c.percent);
    }
}

TEST(ContentSyncSelection, RowsAreClampedToggledAndRanged) {
    SpringLobbyWindow window;
    window.SelectMirrorRow(2, false, false);  // no index yet
    EXPECT_EQ(window.selectedMirrorRow, -1);
    EXPECT_TRUE(window.selectedMirrorRows.empty());

    InstallIndex(window, {"a.sd7", "b.sd7", "c.sd7", "d.sd7", "e.sd7"});
    window.SelectMirrorRow(7, false, false);
    EXPECT_EQ(window.selectedMirrorRow, 4);
    EXPECT_EQ(window.selectedMirrorRows, std::set<int>{4});

    InstallIndex(window, {"a.sd7", "b.sd7", "c.sd7", "d.sd7", "e.sd7", "f.sd7", "g.sd7"});
    window.SelectMirrorRow(2, false, false);
    window.SelectMirrorRow(5, true, true);  // Shift wins over Ctrl
    EXPECT_EQ(window.selectedMirrorRows, (std::set<int>{2, 3, 4, 5}));
    EXPECT_EQ(window.mirrorSelectionAnchor, 2);
    EXPECT_EQ(window.selectedMirrorRow, 5);
    window.SelectMirrorRow(3, true, false);
    EXPECT_EQ(window.selectedMirrorRows, (std::set<int>{2, 4, 5}));
    EXPECT_EQ(window.mirrorSelectionAnchor, 3);
    window.SelectMirrorRow(0, false, true);  // from the new anchor down
    EXPECT_EQ(window.selectedMirrorRows, (std::set<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(window.selectedMirrorRow, 0);
    window.SelectMirrorRow(-5, false, false);
    EXPECT_EQ(window.selectedMirrorRow, -1);
    EXPECT_EQ(window.mirrorSelectionAnchor, -1);
    EXPECT_TRUE(window.selectedMirrorRows.empty());

    // Rows of an older, longer index are no download.
    window.selectedMirrorRows = {9, 12};
    window.selectedMirrorRow = 20;
    window.DownloadSelectedMirrorMaps();
    EXPECT_TRUE(HasLine(window, "map download blocked: select a map in Downloads first")) << Console(window);
    EXPECT_FALSE(window.fetches[ContentFetch::Map].Running());
}

// The jobs' own typed updates: what they are about, for which battle.
DownloadSubject Item(DownloadSubject::Kind kind, const std::string& name, int battle = -1) {
    return {kind, name, battle};
}
constexpr auto kEngine = DownloadSubject::Kind::Engine;
constexpr auto kGame = DownloadSubject::Kind::Game;
constexpr auto kMap = DownloadSubject::Kind::Map;

TEST(ContentSyncEvents, ProgressValuesTheDialogAndTheIndexRefresh) {
    SpringLobbyWindow window;
    window.StartFetches({"105.1"}, {"Some Game"}, {"Big Map"}, 7);
    window.fetches[ContentFetch::Game].percent = 30;
    window.HandleDownloadEvent({1, "engine download 105.1: unpacking", false});
    window.HandleDownloadEvent({1, "game download Some Game: pr-downloader", false});
    EXPECT_EQ(window.fetches[ContentFetch::Engine].percent, 0);
    EXPECT_EQ(window.fetches[ContentFetch::Game].percent, 30);
    EXPECT_EQ(window.lastDownloadMessage, "game download Some Game: pr-downloader");
    EXPECT_TRUE(HasLine(window, "engine download 105.1: unpacking"));

    // The bars follow what the job says of its items, not the words of its
    // lines: a line that reads like progress moves nothing, an update
    // worded otherwise does, and one for another battle's sync does not.
    window.HandleDownloadEvent({1, "map download Big Map: 45%", false});
    EXPECT_EQ(window.fetches[ContentFetch::Map].percent, 0);
    window.HandleDownloadEvent(SubjectProgress(Item(kMap, "Big Map", 7), 45, "fetching: 45 of 100"));
    EXPECT_EQ(window.fetches[ContentFetch::Map].percent, 45);
    window.HandleDownloadEvent(SubjectProgress(Item(kMap, "Big Map", 8), 80, "another battle's map"));
    EXPECT_EQ(window.fetches[ContentFetch::Map].percent, 45);
    window.HandleDownloadEvent(SubjectProgress(Item(kMap, "Big Map", 7), 100, "the map is here"));
    EXPECT_EQ(window.fetches[ContentFetch::Map].percent, 100);
    EXPECT_EQ(window.fetches[ContentFetch::Engine].percent, 0);
    EXPECT_FALSE(window.dialogOpen);

    window.HandleDownloadEvent(SubjectEnded(Item(kEngine, "105.1", 7), true, "HTTP 404", "engine download 105.1: failed"));
    EXPECT_TRUE(window.dialogOpen);
    EXPECT_FALSE(window.confirmationDialog);
    EXPECT_EQ(window.dialogTitle, "Sync failed");
    EXPECT_EQ(window.dialogBody, "engine download 105.1: failed");
    window.HandleDownloadEvent({3, "sync failed\nno route to the mirror", false});
    window.HandleDownloadEvent({3, "", false});
    EXPECT_EQ(window.dialogBody, "Unable to sync missing content.");
    window.CloseDialog();

    // When the job has ended, the bars go and their results take their
    // place: the map got there, the engine failed (with its own reason),
    // the game never said it got there (the job's reason).
    window.HandleDownloadEvent(SubjectEnded(Item(DownloadSubject::Kind::Job, "", 7), true, "no route to the mirror",
                                            "sync failed\nno route to the mirror"));
    window.EndFetches(window.fetchJobs);
    const struct {
        ContentFetch::Kind kind;
        bool failed;
        const char* result;
    } ended[] = {{ContentFetch::Engine, true, "Engine download failed: HTTP 404"},
                 {ContentFetch::Game, true, "Mod download failed: no route to the mirror"},
                 {ContentFetch::Map, false, "Map download complete"}};
    for (const auto& e : ended) {
        EXPECT_FALSE(window.fetches[e.kind].Running()) << e.result;
        EXPECT_EQ(window.fetches[e.kind].failed, e.failed) << e.result;
        EXPECT_EQ(window.fetches[e.kind].result, e.result);
    }
    // A fetch of a later job stays.
    window.StartFetches({}, {}, {"Big Map"});
    window.EndFetches(window.fetchJobs - 1);
    EXPECT_TRUE(window.fetches[ContentFetch::Map].Running());
    EXPECT_TRUE(window.fetches[ContentFetch::Engine].result.empty()) << "a new job's start clears old results";

    // A failed refresh drops the waiting battle map; a completed one clears
    // the rows of the old index and runs the waiting download, which here
    // finds no match. Only the refresh's own end counts, not a line that
    // reads like one.
    const DownloadSubject index{DownloadSubject::Kind::Index, "http://127.0.0.1:1", -1};
    window.pendingMapDownload = true;
    window.pendingMapName = "Map A";
    window.HandleDownloadEvent({3, "map mirror refresh failed: curl exit 7", false});
    EXPECT_TRUE(window.pendingMapDownload);
    window.CloseDialog();
    window.HandleDownloadEvent(SubjectEnded(index, true, "curl exit 7", "the index could not be had"));
    EXPECT_FALSE(window.pendingMapDownload);
    EXPECT_TRUE(window.pendingMapName.empty());
    EXPECT_TRUE(window.dialogOpen);
    window.CloseDialog();

    InstallIndex(window, {"a.sd7", "b.sd7", "c.sd7"});
    window.SelectMirrorRow(1, false, false);
    window.SelectMirrorRow(2, true, false);
    window.pendingMapDownload = true;
    window.pendingMapName = "Map A";
    window.StartFetches({}, {}, {"Map A"});
    window.HandleDownloadEvent({4, "map mirror refresh complete: 3 maps", false});
    EXPECT_TRUE(window.pendingMapDownload);
    window.HandleDownloadEvent(SubjectEnded(index, false, "", "3 maps in the index"));
    EXPECT_FALSE(window.pendingMapDownload);
    EXPECT_EQ(window.selectedMirrorRow, -1);
    EXPECT_TRUE(window.selectedMirrorRows.empty());
    EXPECT_TRUE(HasLine(window, "map download blocked: Tamsel index has no close match for Map A")) << Console(window);
    EXPECT_EQ(window.dialogBody,
              "Map not found on server, cannot download.\n\nMap: Map A\n\nRefresh the map index or check whether the "
              "server uses a different map version/name.");
    // The map's bar ends there, with the reason.
    EXPECT_FALSE(window.fetches[ContentFetch::Map].Running());
    EXPECT_TRUE(window.fetches[ContentFetch::Map].failed);
    EXPECT_EQ(window.fetches[ContentFetch::Map].result, "Map download failed: not found in the map index");
}

// Maps fetched one after another in one job: each battle's bar shows its
// own map's turn and its own end, not the whole job's.
TEST(ContentSyncEvents, EachMapOfABatchHasItsOwnEnd) {
    SpringLobbyWindow window;
    for (const char* map : {"Map A", "Map B", "Map C"})
        window.state.battles.push_back(Battle(static_cast<int>(window.state.battles.size()) + 1, "105.1", map, "G"));
    window.StartFetches({}, {}, {"Map_A.sd7", "Map_B.sd7"});
    const auto shown = [&](int i) { return window.FetchFor(window.state.battles[i], ContentFetch::Map); };
    window.HandleDownloadEvent(SubjectStarted(Item(kMap, "Map_A.sd7"), "map download started 1/2: Map_A.sd7"));
    window.HandleDownloadEvent(SubjectProgress(Item(kMap, "Map_A.sd7"), 40, "map download Map_A.sd7: 40%"));
    ASSERT_TRUE(shown(0) && shown(1));
    EXPECT_EQ(shown(0)->percent, 40);
    EXPECT_EQ(shown(1)->percent, 0) << "waits its turn";
    EXPECT_FALSE(shown(2));
    window.HandleDownloadEvent(SubjectEnded(Item(kMap, "Map_A.sd7"), false, "", "map download complete: Map_A.sd7"));
    window.HandleDownloadEvent(SubjectStarted(Item(kMap, "Map_B.sd7"), "map download started 2/2: Map_B.sd7"));
    EXPECT_FALSE(shown(0)->Running());
    EXPECT_EQ(shown(0)->result, "Map download complete");
    EXPECT_TRUE(shown(1)->Running());
    window.HandleDownloadEvent(
        SubjectEnded(Item(kMap, "Map_B.sd7"), true, "HTTP 404", "map download failed: Map_B.sd7: HTTP 404"));
    window.HandleDownloadEvent(SubjectEnded({}, true, "Map_B.sd7: HTTP 404",
                                            "map download incomplete: 1/2 maps downloaded\nMap_B.sd7: HTTP 404", true));
    window.EndFetches(window.fetchJobs);
    EXPECT_FALSE(shown(0)->failed);
    EXPECT_EQ(shown(0)->result, "Map download complete");
    EXPECT_TRUE(shown(1)->failed);
    EXPECT_EQ(shown(1)->result, "Map download failed: HTTP 404");
    // Games are no maps: a game's update moves no map bar.
    window.StartFetches({}, {"G"}, {"Map_C.sd7"});
    window.HandleDownloadEvent(SubjectProgress(Item(kGame, "G"), 70, "game download G: 70%"));
    EXPECT_EQ(shown(2)->percent, 0);
    EXPECT_EQ(window.fetches[ContentFetch::Game].percent, 70);
}

TEST(ContentSyncBattles, TheBattleChosenWhatIsLoggedAndTheRequestsABusyManagerRefuses) {
    testsupport::TempDir dir;
    HttpTestServer server(dir.Path(), 4096, 0.0);  // no engine archives: 404s
    ASSERT_TRUE(server.Running());
    SpringLobbyWindow window;
    window.settings.content_paths = {dir.Path() / "data"};
    window.settings.map_mirror_url.clear();
    window.settings.engine_mirror_url = server.Url("/engines");
    window.settings.pr_downloader_executable = "/nonexistent/pr-downloader";
    // A PATH without pr-downloader: the sync has no other source.
    testsupport::ScopedEnv path("PATH", "/usr/bin:/bin");

    window.ResyncBattle();
    EXPECT_TRUE(HasLine(window, "sync blocked: no current or selected battle"));

    // On the Room page the room's battle (with another battle selected in
    // the list); on the other pages the selected one.
    window.state.battles.push_back(Battle(1, "104.0", "Map A", "Game A"));
    window.state.battles.push_back(Battle(2, "105.1", "Map B", "Game B"));
    window.battleList.SetBattles(window.state.battles);
    window.battleList.selected = 0;
    window.roomBattleId = 2;
    window.activeTab = kTabRoom;
    window.ResyncBattle();
    // Its engine first, alone; the hints are for the whole battle.
    const std::vector<std::string> engineFirst = {
        "Engine Needed first",
        "sync queued for battle 2",
        "engine sync queued for 105.1; press Re-Sync again after engine install is verified",
        "engine: pr-downloader --download-engine \"105.1\"",
        "map: pr-downloader --download-map \"Map B\" or mirror Map B.sd7/.sdz",
        "game/mod: pr-downloader --download-game \"Game B\""};
    std::vector<std::string> logged;
    for (const springlobby::ChatMessage& m : window.state.console) logged.push_back(m.text);
    EXPECT_EQ(std::vector<std::string>(logged.end() - 6, logged.end()), engineFirst) << Console(window);
    EXPECT_EQ(window.lastDownloadMessage, "Engine Needed first");
    EXPECT_EQ(window.fetches[ContentFetch::Engine].percent, 0);
    EXPECT_FALSE(window.fetches[ContentFetch::Game].Running());
    EXPECT_FALSE(window.fetches[ContentFetch::Map].Running());
    // The battle's map asked for meanwhile (no index yet, and no refresh
    // taken): nothing waits and the sync's bar stays its own.
    window.DownloadBattleMap();
    EXPECT_FALSE(window.pendingMapDownload);
    EXPECT_EQ(window.fetches[ContentFetch::Engine].percent, 0);
    EXPECT_FALSE(window.fetches[ContentFetch::Map].Running());

    // The engine is nowhere: the sync fails and says so. Its bar goes in
    // the frame that finds the manager idle, which may be the one after the
    // failure's dialog.
    ASSERT_TRUE(lobbytest::PumpUntil(
        window, Pump::Frames,
        [&] {
            return window.dialogOpen && window.dialogBody.rfind("sync failed\n", 0) == 0 &&
                   !window.fetches[ContentFetch::Engine].Running();
        },
        std::chrono::seconds(120)))
        << Console(window);
    EXPECT_EQ(window.dialogTitle, "Sync failed");
    // With the mirror's own answer as the reason.
    EXPECT_TRUE(HasLine(window, "engine download 105.1: failed: HTTP 404")) << Console(window);
    // The bar has gone with the job, the reason in its place.
    EXPECT_FALSE(window.fetches[ContentFetch::Engine].Running());
    EXPECT_TRUE(window.fetches[ContentFetch::Engine].failed);
    EXPECT_EQ(window.fetches[ContentFetch::Engine].result, "Engine download failed: HTTP 404");
    // What the failed sync may have written is scanned all the same.
    EXPECT_TRUE(HasLine(window, "local scan queued")) << Console(window);
    ASSERT_TRUE(lobbytest::PumpUntil(
        window, Pump::Frames, [&] { return !window.ContentScanRunning(); }, std::chrono::seconds(120)));
    const std::vector<std::string> requests = server.Requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                            [](const std::string& r) { return r.rfind("/engines/105.1/", 0) == 0; }))
        << requests.size();
    window.CloseDialog();

    // While an index refresh hangs on a stalled mirror every request is
    // refused, and nothing says otherwise.
    window.settings.map_mirror_url = server.Url("/stall/maps");
    window.FetchMapIndex();
    EXPECT_TRUE(HasLine(window, "downloads: fetching Tamsel map index"));
    window.state.console.clear();
    window.ClearFetches();
    window.activeTab = kTabBattles;
    {
        // The refusal shows on screen too.
        CoreFixture core;
        core.core().velloc = new Velloc();
        window.ResyncBattle();  // the selected row's battle, though in the room of another
        const std::vector<Notification>& shown = core.core().velloc->Notifications;
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].Kind, 3);
        EXPECT_EQ(shown[0].Title, "Sync Missing");
        EXPECT_EQ(shown[0].Text, "Battle 1: engine 104.0 needed first: sync already running");
    }
    EXPECT_TRUE(HasLine(window, "engine: pr-downloader --download-engine \"104.0\"")) << Console(window);
    window.DownloadBattleEngine();
    window.FetchMapIndex();
    const std::string console = Console(window);
    EXPECT_TRUE(HasLine(window, "sync already running")) << console;
    EXPECT_TRUE(HasLine(window, "download manager busy")) << console;
    EXPECT_EQ(console.find("engine sync queued"), std::string::npos) << console;
    EXPECT_EQ(console.find("fetching Tamsel map index"), std::string::npos) << console;
    EXPECT_EQ(console.find("sync progress will appear here"), std::string::npos) << console;
    for (const ContentFetch& fetch : window.fetches) EXPECT_FALSE(fetch.Running());

    // The battle's map in the mirror search.
    SpringLobbyWindow searching;
    searching.state.battles.push_back(Battle(2, "105.1", "Map B", "Game B"));
    searching.battleList.SetBattles(searching.state.battles);
    InstallIndex(searching, {"Map_A.sd7", "map_b_v2.sdz", "Map_B.sd7", "__.sd7", "Other.sd7", "MapB Remake.sd7",
                             "mapb.sd7", "x_mapb_y.sd7"});
    searching.SearchBattleMapInMirror();
    EXPECT_EQ(searching.activeTab, kTabDownloads);
    EXPECT_EQ(searching.downloadsSearch, "Map B");
    EXPECT_EQ(Console(searching),
              "map search close matches for Map B:\n  __.sd7\n  Map_B.sd7\n  map_b_v2.sdz\n  MapB Remake.sd7\n"
              "  mapb.sd7\n");
}

// Real content in the sandbox's Spring folder, and a mirror that offers the
// same compiled map under other names.
class ContentSyncMirror : public ::testing::Test {
protected:
    void SetUp() override {
        data_ = fs::path(std::getenv("HOME")) / ".spring";
        const fs::path script = testsupport::SourceDir() / "tests/lobby/window/scan/make-spring-folder.sh";
        const auto made = testsupport::RunShell("sh " + testsupport::ShellQuote(script.string()) + " " +
                                                testsupport::ShellQuote(data_.string()) + " " +
                                                testsupport::ShellQuote((dir_.Path() / "make").string()));
        ASSERT_EQ(made.status, 0) << made.output;
        const fs::path mirror = dir_.Path() / "mirror/maps";
        fs::create_directories(mirror);
        fs::copy_file(data_ / "maps/Tiny Test 1.0.sd7", mirror / "Other Map.sd7");
        fs::copy_file(data_ / "maps/Tiny Test 1.0.sd7", mirror / "Third_Map.sd7");
        testsupport::WriteFile(mirror / "index.html",
                               "<a href=\"Other%20Map.sd7\">Other Map</a>\n<a href=\"Third_Map.sd7\">3</a>\n"
                               "<a href=\"Tiny%20Test%201.0.sd7\">Tiny</a>\n");
        fs::copy_file(data_ / "maps/Tiny Test 1.0.sd7", mirror / "Tiny Test 1.0.sd7");
        server_ = std::make_unique<HttpTestServer>(dir_.Path() / "mirror", 16 * 1024, 0.05);
        ASSERT_TRUE(server_->Running());
        lobbytest::WriteSettings({{"content_paths", {data_.string()}}, {"map_mirror_url", server_->Url("/slow/maps")}});
    }

    testsupport::TempDir dir_;
    fs::path data_;
    std::unique_ptr<HttpTestServer> server_;
};

TEST_F(ContentSyncMirror, BattleMapsDownloadFromTheMirrorAndTheBattlesTurnReady) {
    SpringLobbyWindow window(1);
    ASSERT_TRUE(window.Init());
    window.state.battles.push_back(Battle(1, "106.0", "Other Map", "Mini Game 1"));
    window.state.battles.push_back(Battle(2, "106.0", "Third Map", "Mini Game 1"));
    window.battleList.SetBattles(window.state.battles);
    window.battleList.selected = 0;
    window.activeTab = kTabBattles;

    // The start's index refresh and scan. Until the scan has looked, no map
    // is fetched; then the map asked for waits for the index if the refresh
    // still runs, and is matched and fetched.
    EXPECT_TRUE(HasLine(window, "downloads: fetching Tamsel map index"));
    if (window.LookingFor(*window.RoomOrSelectedBattle())) {
        window.DownloadBattleMap();
        EXPECT_FALSE(window.pendingMapDownload);
        EXPECT_FALSE(window.fetches[ContentFetch::Map].Running());
        EXPECT_TRUE(HasLine(window, "scanning local content... nothing is fetched before it has looked"));
    }
    ASSERT_TRUE(lobbytest::PumpUntil(
        window, Pump::Frames, [&] { return !window.ContentScanRunning(); }, std::chrono::seconds(120)));
    window.DownloadBattleMap();
    ASSERT_TRUE(lobbytest::PumpUntil(
        window, Pump::Frames, [&] { return HasLine(window, "map download matched: Other Map -> Other Map.sd7"); },
        std::chrono::seconds(60)))
        << Console(window);
    EXPECT_EQ(window.selectedMirrorRows, std::set<int>{0});
    std::set<int> seen;
    ASSERT_TRUE(lobbytest::PumpUntil(
        window, Pump::Frames,
        [&] {
            if (window.fetches[ContentFetch::Map].Running()) seen.insert(window.fetches[ContentFetch::Map].percent);
            return window.state.battles[0].syncState == BattleSyncState::Ready;
        },
        std::chrono::seconds(120)))
        << Console(window);
    EXPECT_GE(seen.size(), 3u) << "no progress between start and end";
    ASSERT_TRUE(lobbytest::PumpUntil(
        window, Pump::Frames, [&] { return !window.fetches[ContentFetch::Map].Running(); }, std::chrono::seconds(60)));
    EXPECT_EQ(window.fetches[ContentFetch::Map].result, "Map download complete");
    EXPECT_TRUE(fs::exists(data_ / "maps/Other Map.sd7"));
    EXPECT_FALSE(window.dialogOpen) << window.dialogBody;

    // "Sync missing" for the other battle fetches its map through the sync.
    window.battleList.selected = 1;
    window.ResyncBattle();
    EXPECT_TRUE(HasLine(window, "sync queued for battle 2")) << Console(window);
    EXPECT_TRUE(HasLine(window, "sync progress will appear here; content will rescan automatically when complete"));
    EXPECT_FALSE(window.fetches[ContentFetch::Engine].Running());
    EXPECT_FALSE(window.fetches[ContentFetch::Game].Running());
    EXPECT_EQ(window.fetches[ContentFetch::Map].percent, 0);
    // Only under the battle whose map it fetches.
    EXPECT_TRUE(window.FetchFor(window.state.battles[1], ContentFetch::Map).has_value());
    EXPECT_FALSE(window.FetchFor(window.state.battles[0], ContentFetch::Map).has_value());
    ASSERT_TRUE(lobbytest::PumpUntil(
        window, Pump::Frames, [&] { return window.state.battles[1].syncState == BattleSyncState::Ready; },
        std::chrono::seconds(120)))
        << Console(window);
    EXPECT_TRUE(HasLine(window, "sync complete; rescanning local content"));
    ASSERT_TRUE(lobbytest::PumpUntil(
        window, Pump::Frames, [&] { return !window.fetches[ContentFetch::Map].Running(); }, std::chrono::seconds(60)));
    EXPECT_EQ(window.fetches[ContentFetch::Map].result, "Map download complete");
    EXPECT_TRUE(fs::exists(data_ / "maps/Third_Map.sd7"));
    EXPECT_EQ(window.battleList.At(1)->syncState, BattleSyncState::Ready);

    // Nothing is missing any more.
    window.ResyncBattle();
    EXPECT_TRUE(HasLine(window, "All required content appears local.")) << Console(window);
    EXPECT_TRUE(HasLine(window, "sync complete: required content already appears local"));
    for (const ContentFetch::Kind kind : {ContentFetch::Engine, ContentFetch::Game, ContentFetch::Map})
        EXPECT_FALSE(window.FetchFor(window.state.battles[1], kind).has_value()) << kind;

    // A row chosen on the Downloads page.
    window.SelectMirrorRow(2, false, false);
    window.DownloadSelectedMirrorMaps();
    EXPECT_TRUE(HasLine(window, "map download queued: Tiny Test 1.0.sd7")) << Console(window);
    ASSERT_TRUE(lobbytest::PumpUntil(
        window, Pump::Frames, [&] { return window.downloadManager.State() != springlobby::DownloadState::Running; },
        std::chrono::seconds(120)));
    EXPECT_EQ(window.downloadManager.State(), springlobby::DownloadState::Complete) << Console(window);
}

// A mirror whose index has no end, or one declared 1 TiB long: the refresh
// ends at the size cap and says so, and a map download that waited for it
// fails with that reason, in the dialog and under the battle.
TEST_F(ContentSyncMirror, AMapWaitingForAnIndexTooLargeFailsWithItsReason) {
    for (const char* path : {"/endless/maps", "/declared/maps"}) {
        SCOPED_TRACE(path);
        lobbytest::WriteSettings({{"content_paths", {data_.string()}}, {"map_mirror_url", server_->Url(path)}});
        SpringLobbyWindow window(1);
        ASSERT_TRUE(window.Init());
        window.state.battles.push_back(Battle(1, "106.0", "Other Map", "Mini Game 1"));
        window.battleList.SetBattles(window.state.battles);
        window.battleList.selected = 0;
        ASSERT_TRUE(lobbytest::PumpUntil(
            window, Pump::Frames, [&] { return !window.contentLooking.maps; }, std::chrono::seconds(120)));
        // The refresh at start may still run (the map then waits for it)
        // or have failed already (the map then asks for another).
        window.DownloadBattleMap();
        EXPECT_TRUE(window.pendingMapDownload) << Console(window);
        ASSERT_TRUE(lobbytest::PumpUntil(
            window, Pump::Frames, [&] { return window.dialogOpen; }, std::chrono::seconds(120)))
            << Console(window);
        const std::string reason = "map mirror refresh failed: the index is larger than 64 MiB at " + server_->Url(path);
        EXPECT_EQ(window.dialogBody.rfind(reason, 0), 0u) << window.dialogBody;
        EXPECT_FALSE(window.pendingMapDownload);
        ASSERT_TRUE(lobbytest::PumpUntil(
            window, Pump::Frames, [&] { return !window.fetches[ContentFetch::Map].Running(); },
            std::chrono::seconds(60)));
        EXPECT_EQ(window.fetches[ContentFetch::Map].result, "Map download failed: " + reason);
        EXPECT_TRUE(window.downloadManager.MapIndexSnapshot().empty());
        EXPECT_TRUE(HasLine(window, reason)) << Console(window);
        window.Shutdown();
    }
}

}  // namespace
