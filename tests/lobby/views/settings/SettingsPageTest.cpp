// The Settings page without a display: its controls and where they lie,
// what they change, the paths it shows and how often it looks for them.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <memory>
#include <string>

#include "app/CoreSDL.h"
#include "lobby/downloads/PrDownloader.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "tests/lobby/views/ViewFixture.h"
#include "tests/lobby/window/LobbyTestSupport.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

void MakeExecutable(const fs::path& file) {
    testsupport::WriteFile(file, "#!/bin/sh\n");
    fs::permissions(file, fs::perms::owner_all);
}

class SettingsPage : public ViewFixture {
protected:
    void Draw(double x0 = -0.9, double x1 = 0.5) {
        view_->clickRegions.clear();
        view_->DrawSettingsTab(x0, 0.9, x1);
    }
    const ClickRegion* Find(int action, int argument) const {
        for (const ClickRegion& r : view_->clickRegions)
            if (r.action == action && r.argument == argument) return &r;
        return nullptr;
    }

    testsupport::TempDir dir_;
    lobbytest::FakeClock clock_;
};

TEST_F(SettingsPage, ControlsLieWhereTheyShouldAndWork) {
    Draw();
    ASSERT_EQ(view_->clickRegions.size(), 4u);
    const ClickRegion* springrts = Find(22, 0);
    const ClickRegion* fennow = Find(22, 1);
    const ClickRegion* unready = Find(21, 0);
    const ClickRegion* tabs = Find(28, 8);
    ASSERT_TRUE(springrts && fennow && unready && tabs);
    // The value column starts right of the longest label, the selector in
    // it with two options each as wide as the wider caption; the checkbox
    // below, as wide as its caption needs.
    const double labels = MeasureUiText("pr-downloader binary:", 20).width + 0.02;
    EXPECT_NEAR(springrts->x0, -0.9 + std::max(0.22, labels), 1e-9);
    EXPECT_NEAR(springrts->x1 - springrts->x0, fennow->x1 - fennow->x0, 1e-9);
    EXPECT_GE(springrts->x1 - springrts->x0, MeasureUiText("SpringRTS", 20).width + 0.016 - 1e-9);
    EXPECT_LE(fennow->x1, 0.5);
    EXPECT_GE(fennow->top - fennow->bottom, 0.042 - 1e-9);
    EXPECT_NEAR(unready->x0, -0.9, 1e-9);
    EXPECT_GE(unready->x1, -0.9 + 0.26 - 1e-9);
    EXPECT_LT(unready->top, fennow->bottom);
    EXPECT_LT(tabs->top, unready->bottom);

    view_->RunAction(*fennow);
    EXPECT_EQ(window_.settings.rapid_repo_source, "fennow");
    view_->RunAction(*springrts);
    EXPECT_EQ(window_.settings.rapid_repo_source, "springrts");
    view_->RunAction(*unready);
    EXPECT_TRUE(window_.settings.unready_on_game_end);
    view_->RunAction(*tabs);
    EXPECT_EQ(window_.focusedField, 8);
    EXPECT_EQ(window_.activeTab, kTabSettings);

    // A narrow page keeps the value column right of the labels, and the
    // selector ends at the page's edge.
    Draw(-0.5, -0.1);
    ASSERT_TRUE((fennow = Find(22, 1)));
    EXPECT_NEAR(Find(22, 0)->x0, -0.5 + labels, 1e-9);
    EXPECT_LE(fennow->x1, -0.1 + 1e-9);
}

// The row names the pr-downloader that a sync would run: the same finder
// with the same settings.
TEST_F(SettingsPage, PrDownloaderIsTheOneTheJobsFind) {
    testsupport::ScopedEnv path("PATH", nullptr);
    springlobby::Settings s;
    EXPECT_EQ(PrDownloaderLabel(s), "(not found)");
    s.pr_downloader_executable = (dir_ / "tools/../nowhere/pr-downloader").string();
    EXPECT_EQ(PrDownloaderLabel(s), (dir_ / "nowhere/pr-downloader").string() + " (not found)");

    // Beside the configured engine, in its "bin", above it; in a content
    // path's engine folder; on PATH. A configured file that is no program
    // is passed over, as the sync passes it over.
    const fs::path engine = dir_ / "opt/spring/spring";
    MakeExecutable(engine);
    MakeExecutable(dir_ / "data/engine/105.0/pr-downloader");
    MakeExecutable(dir_ / "b/pr-downloader.exe");  // not a name outside Windows-engine mode
    MakeExecutable(dir_ / "c/pr-downloader");
    const std::string list = "::" + (dir_ / "a").string() + "::" + (dir_ / "b").string() + ":" +
                             (dir_ / "c").string() + ":";
    testsupport::ScopedEnv set("PATH", list.c_str());
    const struct {
        const char* make;  // made executable before the look, when not empty
        bool engine, content;
        std::string shown;
    } cases[] = {
        {"", false, false, (dir_ / "c/pr-downloader").string()},
        {"", false, true, (dir_ / "data/engine/105.0/pr-downloader").string()},
        {"opt/pr-downloader-static", true, true, (dir_ / "opt/pr-downloader-static").string()},
        {"opt/spring/bin/pr-downloader", true, true, (dir_ / "opt/spring/bin/pr-downloader").string()},
        {"opt/spring/pr-downloader-static", true, false, (dir_ / "opt/spring/pr-downloader-static").string()},
    };
    for (const auto& c : cases) {
        if (*c.make) MakeExecutable(dir_ / c.make);
        s.engine_executable = c.engine ? engine.string() : "";
        s.content_paths.clear();
        if (c.content) s.content_paths.push_back(dir_ / "data");
        std::string found;
        EXPECT_EQ(PrDownloaderLabel(s, &found), c.shown) << c.make;
        EXPECT_EQ(found, springlobby::FindPrDownloader(s, springlobby::PrDownloaderNames()));
    }
}

// With a pr-downloader that never reads PRD_RAPID_REPO_MASTER the rapid
// source row says that the switch has no effect; with one that reads it,
// or with none, it says nothing of the kind.
TEST_F(SettingsPage, RapidSourceRowTellsWhenTheSwitchHasNoEffect) {
    const fs::path reads = dir_ / "reads/pr-downloader", ignores = dir_ / "ignores/pr-downloader";
    testsupport::WriteFile(reads, "#!/bin/sh\necho \"${PRD_RAPID_REPO_MASTER}\"\n");
    testsupport::WriteFile(ignores, "#!/bin/sh\necho repos.gz\n");
    fs::permissions(reads, fs::perms::owner_all);
    fs::permissions(ignores, fs::perms::owner_all);
    const struct {
        std::string configured;
        bool ignored;
    } cases[] = {{reads.string(), false}, {ignores.string(), true}, {"", false}};
    testsupport::ScopedEnv path("PATH", (dir_ / "empty").c_str());
    for (const auto& c : cases) {
        window_.settings.pr_downloader_executable = c.configured;
        Draw();
        EXPECT_EQ(view_->settingsPaths.rapidSourceIgnored, c.ignored) << c.configured;
    }
    // Debian's own, which takes its repository list from a fixed address.
    if (fs::exists("/usr/games/pr-downloader")) EXPECT_FALSE(springlobby::ReadsRapidMasterVariable("/usr/games/pr-downloader"));
    // A name split over two of the pieces the file is read in is still found.
    std::string big(65536 - 10, 'x');
    big += "PRD_RAPID_REPO_MASTER";
    testsupport::WriteFile(dir_ / "big", big);
    EXPECT_TRUE(springlobby::ReadsRapidMasterVariable(dir_ / "big"));
    EXPECT_FALSE(springlobby::ReadsRapidMasterVariable(dir_ / "missing"));
}

// The page looks at the file system again when the settings it shows
// change, else at most once a second.
TEST_F(SettingsPage, PathsAreLookedForOnceASecond) {
    const std::string bin = (dir_ / "bin").string();
    testsupport::ScopedEnv path("PATH", bin.c_str());
    window_.settings.script_directory = dir_ / "scripts/../scripts";
    Draw();
    EXPECT_EQ(view_->settingsPaths.springBinary, "(auto)");
    EXPECT_EQ(view_->settingsPaths.prDownloader, "(not found)");
    EXPECT_EQ(view_->settingsPaths.scriptDirectory, (dir_ / "scripts").string());

    MakeExecutable(dir_ / "bin/pr-downloader");
    clock_.Advance(0.5);
    Draw();
    EXPECT_EQ(view_->settingsPaths.prDownloader, "(not found)");  // not yet looked for again
    clock_.Advance(0.6);
    Draw();
    EXPECT_EQ(view_->settingsPaths.prDownloader, (dir_ / "bin/pr-downloader").string());

    window_.settings.engine_executable = (dir_ / "engine/spring").string();
    Draw();  // a changed setting shows at once
    EXPECT_EQ(view_->settingsPaths.springBinary, (dir_ / "engine/spring").string());
}

}  // namespace
