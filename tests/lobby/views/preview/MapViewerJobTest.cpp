// The map viewer's preparation without a display: the request key, the
// choice of the local map, and the job on the job system's workers with its
// completion on the main thread, over maps in a real data folder that the
// content scan finds. Only failures reach the viewer here (no OpenGL), which
// is enough to see which request's result is applied and which are dropped.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/util/JobSystem.h"
#include "lobby/content/LocalContent.h"
#include "lobby/mapview/MapArchive.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "tests/lobby/mapview/MapTestData.h"
#include "tests/lobby/views/ViewFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoSmf = "map viewer unavailable: archive contains no SMF";

springlobby::BattleInfo Battle(const std::string& map, const std::string& hash = "-1234",
                               std::map<std::string, std::string> tags = {}) {
    springlobby::BattleInfo battle;
    battle.id = 7;
    battle.map = map;
    battle.mapHash = hash;
    battle.scriptTags = std::move(tags);
    return battle;
}

TEST(MapViewerRequestKey, JoinsMapHashAndTheTrimmedWaterLevel) {
    struct Case {
        springlobby::BattleInfo battle;
        std::string key;
    } cases[] = {
        {Battle("Tiny Test 1.0", "-1234"), "Tiny Test 1.0|-1234|waterlevel="},
        {Battle("Tiny", "5", {{"game/waterlevel", "  2\t"}}), "Tiny|5|waterlevel=2"},
        {Battle("Tiny", "5", {{"game/waterlevel", "3"}, {"game/mapoptions/water_level", "1"}}),
         "Tiny|5|waterlevel=1"},
        {Battle("Tiny", "5", {{"game/startmetal", "3"}}), "Tiny|5|waterlevel="},
        {Battle("", ""), "||waterlevel="},
    };
    for (const Case& c : cases) EXPECT_EQ(MapViewerRequestKey(c.battle), c.key);
}

TEST(LocalMapScore, RanksNameStemAndFileMatches) {
    auto local = [](const std::string& name, const std::string& file) {
        springlobby::LocalMap m;
        m.name = name;
        m.fileName = file;
        return m;
    };
    struct Case {
        springlobby::LocalMap map;
        std::string battleMap;
        int score;
    } cases[] = {
        {local("Tiny_Test_1.0", "Tiny_Test_1.0.sd7"), "Tiny Test 1.0", 1000},
        {local("other", "tiny test.sdz"), "Tiny Test", 1000},   // the file's stem
        {local("other", "tiny.sdz"), "tinysdz", 950},           // the whole file name
        {local("Foo_1", "Foo_1.sd7"), "Foo 1.0", 900},         // without the final ".0"
        {local("x", "Foo1.sd7"), "Foo1sd7.0", 850},     // the file name without it
        {local("Foo_1", "Foo_1.sd7"), "Foo 2", 0},
        {local("", ""), "!!!", 0},                              // no letters or digits
        {local("Tiny", "Tiny.sd7"), "", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(LocalMapScore(c.map, c.battleMap), c.score) << c.battleMap;
}

TEST(PreviewWaterLevel, FollowsTheTagOnlyOnTempestMaps) {
    SmfTerrain terrain;
    terrain.minHeight = -40;
    struct Case {
        std::string map, tag;
        float level;
    } cases[] = {
        {"TempestV3", "1", -41}, {"Tempest_V3 1.2", "2", 145}, {"tempestv3", " 2 ", 145},
        {"TempestV3", "7", 95},  {"TempestV3", "abc", 95},     {"TempestV3", "2x", 95},
        {"TempestV3", "", 0},    {"Tiny Test", "2", 0},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> tags;
        if (!c.tag.empty()) tags["game/mapoptions/waterlevel"] = c.tag;
        EXPECT_EQ(PreviewWaterLevel(Battle(c.map, "1", tags), terrain), c.level) << c.map << " " << c.tag;
    }
}

// A view over a window whose content scan sees $HOME/.spring/maps, with a
// core whose job system runs two workers.
class MapViewerJob : public ViewFixture {
protected:
    MapViewerJob() : ViewFixture({.screen = false, .viewId = 52001, .windowId = 0}) {
        core().jobSystem = new JobSystem(2);
        window_.view = view_.get();
        maps_ = fs::path(std::getenv("HOME")) / ".spring" / "maps";
        fs::create_directories(maps_);
    }
    ~MapViewerJob() override {
        window_.view = nullptr;
        view_.reset();
        Jobs().Stop(false);
        Jobs().RunMainThreadCallbacks(0);
    }

    JobSystem& Jobs() { return *core().jobSystem; }
    std::uint64_t Submitted() { return Jobs().GetStats().submitted; }

    // A ".sdz" whose map file is no SMF map: the scan lists it, the
    // extraction works and the map does not load.
    void WriteDamaged(const std::string& file) { ASSERT_TRUE(maptest::WriteUnloadableZip(maps_ / file)); }
    // A map folder without an SMF file.
    void WriteEmptyFolder(const std::string& folder) {
        testsupport::WriteFile(maps_ / folder / "mapinfo.lua", "return { name = \"Empty\" }\n");
    }

    // Runs the main thread's callbacks until no preparation is in flight.
    void Settle() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (view_->mapViewerLoading && std::chrono::steady_clock::now() < deadline) {
            Jobs().RunMainThreadCallbacks(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(view_->mapViewerLoading) << "the preparation never completed";
        // Completions of older requests that are still on their way.
        while (Jobs().PendingJobCount() > 0 || Jobs().GetStats().active.size() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Jobs().RunMainThreadCallbacks(0);
    }

    fs::path maps_;
};

TEST_F(MapViewerJob, AMapWithoutALocalArchiveSaysSoAndLogsItOncePerKey) {
    window_.ScanLocalContentNow();
    testing::internal::CaptureStdout();
    for (int frame = 0; frame < 5; ++frame) EXPECT_FALSE(view_->EnsureMapViewer(Battle("Absent\x1b[2J Map")));
    EXPECT_FALSE(view_->EnsureMapViewer(Battle("Absent\x1b[2J Map", "99")));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(view_->mapViewerStatus, "map viewer unavailable: local map not found");
    EXPECT_EQ(Submitted(), 0u);
    // Once for each of the two keys, with the control bytes escaped.
    const std::string line = "map viewer: no local archive for 'Absent\\x1b[2J Map'";
    const std::size_t first = out.find(line);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find(line, first + 1), std::string::npos) << out;
    EXPECT_EQ(out.find(line, out.find(line, first + 1) + 1), std::string::npos) << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
}

TEST_F(MapViewerJob, WithoutRunningWorkersThePreviewIsUnavailable) {
    WriteEmptyFolder("Empty.sdd");
    window_.ScanLocalContentNow();
    Jobs().Stop(false);
    EXPECT_FALSE(view_->EnsureMapViewer(Battle("Empty")));
    EXPECT_EQ(view_->mapViewerStatus, "map viewer unavailable: background job system is not running");
    EXPECT_FALSE(view_->mapViewerLoading);
    // Once the workers run, the next frame prepares the map.
    Jobs().Start(1);
    EXPECT_FALSE(view_->EnsureMapViewer(Battle("Empty")));
    EXPECT_EQ(view_->mapViewerStatus, "map viewer loading...");
    Settle();
    EXPECT_EQ(view_->mapViewerStatus, kNoSmf);
}

TEST_F(MapViewerJob, ADamagedArchiveShowsItsErrorAndIsNotExtractedAgainUntilTheKeyOrTheContentChanges) {
    WriteDamaged("Broken_Map.sdz");
    WriteEmptyFolder("Other.sdd");
    window_.ScanLocalContentNow();
    const springlobby::BattleInfo broken = Battle("Broken Map");

    testing::internal::CaptureStdout();
    EXPECT_FALSE(view_->EnsureMapViewer(broken));
    EXPECT_EQ(view_->mapViewerStatus, "map viewer loading...");
    EXPECT_FALSE(view_->EnsureMapViewer(broken));  // the same request is awaited, not repeated
    EXPECT_EQ(Submitted(), 1u);
    Settle();
    const std::string error = view_->mapViewerStatus;
    EXPECT_EQ(error.rfind("map viewer unavailable: ", 0), 0u) << error;
    EXPECT_GT(error.size(), std::string("map viewer unavailable: ").size());
    // What was unpacked does not stay in the map cache: a repaired archive
    // is unpacked afresh.
    std::error_code ec;
    const fs::path archive = maps_ / "Broken_Map.sdz";
    EXPECT_FALSE(fs::exists(MapArchiveCacheFolder(archive, fs::file_size(archive), fs::last_write_time(archive)), ec));

    // Frame after frame: the failure stays on show and nothing starts again.
    for (int frame = 0; frame < 50; ++frame) EXPECT_FALSE(view_->EnsureMapViewer(broken));
    EXPECT_EQ(Submitted(), 1u);
    EXPECT_EQ(view_->mapViewerStatus, error);
    EXPECT_FALSE(view_->mapViewerLoading);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("selected '" + (maps_ / "Broken_Map.sdz").string() + "' score=1000 for 'Broken Map'"),
              std::string::npos)
        << out;
    const std::size_t logged = out.find("[Quenmar] " + error + "\n");
    ASSERT_NE(logged, std::string::npos) << out;
    EXPECT_EQ(out.find("[Quenmar] " + error + "\n", logged + 1), std::string::npos) << out;

    // Another battle, then this one again: a new attempt.
    EXPECT_FALSE(view_->EnsureMapViewer(Battle("Other")));
    Settle();
    EXPECT_EQ(view_->mapViewerStatus, kNoSmf);
    EXPECT_FALSE(view_->EnsureMapViewer(broken));
    EXPECT_EQ(Submitted(), 3u);
    Settle();
    EXPECT_EQ(view_->mapViewerStatus, error);
    // Only the water level changes: another key, another attempt.
    EXPECT_FALSE(view_->EnsureMapViewer(Battle("Broken Map", "-1234", {{"game/waterlevel", "2"}})));
    EXPECT_EQ(Submitted(), 4u);
    Settle();
    EXPECT_FALSE(view_->EnsureMapViewer(Battle("Broken Map", "-1234", {{"game/waterlevel", "2"}})));
    EXPECT_EQ(Submitted(), 4u);

    // A content scan may bring a repaired archive: one more attempt.
    window_.ScanLocalContentNow();
    EXPECT_FALSE(view_->EnsureMapViewer(Battle("Broken Map", "-1234", {{"game/waterlevel", "2"}})));
    EXPECT_EQ(Submitted(), 5u);
    Settle();
}

TEST_F(MapViewerJob, OfTwoEqualMapsTheEarlierInTheScanIsPrepared) {
    // Both answer to "Twin"; the first the scan listed wins.
    WriteDamaged("Twin.sdz");
    WriteEmptyFolder("Twin.sdd");
    window_.ScanLocalContentNow();
    ASSERT_EQ(window_.localContent.maps.size(), 2u);
    EXPECT_EQ(LocalMapScore(window_.localContent.maps[0], "Twin"), 1000);
    EXPECT_EQ(LocalMapScore(window_.localContent.maps[1], "Twin"), 1000);
    testing::internal::CaptureStdout();
    view_->EnsureMapViewer(Battle("Twin"));
    Settle();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("selected '" + window_.localContent.maps[0].archive.string() + "' score=1000"),
              std::string::npos)
        << out;
}

TEST_F(MapViewerJob, OnlyTheNewestRequestsResultReachesTheView) {
    WriteDamaged("Alpha.sdz");
    WriteEmptyFolder("Beta.sdd");
    window_.ScanLocalContentNow();
    const springlobby::BattleInfo a = Battle("Alpha"), b = Battle("Beta");

    // A, then B while A runs: A's result is dropped, B's applied.
    testing::internal::CaptureStdout();
    view_->EnsureMapViewer(a);
    view_->EnsureMapViewer(b);
    EXPECT_EQ(view_->mapViewerGeneration, 2u);
    Settle();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(view_->mapViewerStatus, kNoSmf);
    EXPECT_EQ(out.find("[Quenmar] map viewer unavailable: "), out.find(std::string("[Quenmar] ") + kNoSmf)) << out;

    // A, B, then A again: a third job; only its result is applied, once.
    testing::internal::CaptureStdout();
    view_->EnsureMapViewer(a);
    view_->EnsureMapViewer(b);
    view_->EnsureMapViewer(a);
    EXPECT_EQ(view_->mapViewerGeneration, 5u);
    Settle();
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(view_->mapViewerStatus, kNoSmf);
    EXPECT_EQ(out.find(kNoSmf), std::string::npos) << out;
    const std::size_t first = out.find("[Quenmar] map viewer unavailable: ");
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find("[Quenmar] map viewer unavailable: ", first + 1), std::string::npos) << out;
}

TEST_F(MapViewerJob, AResultForAViewThatIsGoneTouchesNothing) {
    WriteDamaged("Alpha.sdz");
    window_.ScanLocalContentNow();
    view_->EnsureMapViewer(Battle("Alpha"));
    window_.view = nullptr;
    view_.reset();
    // The completion arrives after the view: it must not reach it (the
    // address sanitizer reports any use of the freed view).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (Jobs().GetStats().completed < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(Jobs().GetStats().completed, 1u);
    EXPECT_EQ(Jobs().RunMainThreadCallbacks(0), 1u);
}

}  // namespace
