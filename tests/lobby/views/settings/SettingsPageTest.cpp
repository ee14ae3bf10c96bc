// The Settings page without a display: its controls and where they lie,
// what they change, the paths it shows and how often it looks for them.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <memory>
#include <string>

#include "app/CoreSDL.h"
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

TEST_F(SettingsPage, PrDownloaderSearch) {
    testsupport::ScopedEnv path("PATH", nullptr);
    springlobby::Settings s;
    EXPECT_EQ(PrDownloaderLabel(s, "(auto)"), "(PATH)");
    s.pr_downloader_executable = (dir_ / "tools/../nowhere/pr-downloader").string();
    EXPECT_EQ(PrDownloaderLabel(s, "(auto)"), (dir_ / "nowhere/pr-downloader").string());
    s.pr_downloader_executable.clear();

    const fs::path engine = dir_ / "opt/spring/spring";
    MakeExecutable(engine);
    MakeExecutable(dir_ / "opt/pr-downloader-static");
    EXPECT_EQ(PrDownloaderLabel(s, engine.string()), (dir_ / "opt/pr-downloader-static").string());
    MakeExecutable(dir_ / "opt/spring/bin/pr-downloader");
    EXPECT_EQ(PrDownloaderLabel(s, engine.string()), (dir_ / "opt/spring/bin/pr-downloader").string());
    MakeExecutable(dir_ / "opt/spring/pr-downloader-static");
    EXPECT_EQ(PrDownloaderLabel(s, engine.string()), (dir_ / "opt/spring/pr-downloader-static").string());
    testsupport::WriteFile(dir_ / "opt/spring/pr-downloader", "not executable");
    EXPECT_EQ(PrDownloaderLabel(s, engine.string()), (dir_ / "opt/spring/pr-downloader-static").string());

    // PATH: empty entries are skipped; the ".exe" form is tried after each name.
    MakeExecutable(dir_ / "b/pr-downloader.exe");
    MakeExecutable(dir_ / "c/pr-downloader");
    const std::string list = "::" + (dir_ / "a").string() + "::" + (dir_ / "b").string() + ":" +
                             (dir_ / "c").string() + ":";
    testsupport::ScopedEnv set("PATH", list.c_str());
    EXPECT_EQ(PrDownloaderLabel(s, "(auto)"), (dir_ / "b/pr-downloader.exe").string());
    EXPECT_EQ(PrDownloaderLabel(s, (dir_ / "none/spring").string()), (dir_ / "b/pr-downloader.exe").string());
    testsupport::ScopedEnv onlyEmpty("PATH", "::");
    EXPECT_EQ(PrDownloaderLabel(s, "(auto)"), "(PATH)");
}

// The page looks at the file system again when the settings it shows
// change, else at most once a second.
TEST_F(SettingsPage, PathsAreLookedForOnceASecond) {
    const std::string bin = (dir_ / "bin").string();
    testsupport::ScopedEnv path("PATH", bin.c_str());
    window_.settings.script_directory = dir_ / "scripts/../scripts";
    Draw();
    EXPECT_EQ(view_->settingsPaths.springBinary, "(auto)");
    EXPECT_EQ(view_->settingsPaths.prDownloader, "(PATH)");
    EXPECT_EQ(view_->settingsPaths.scriptDirectory, (dir_ / "scripts").string());

    MakeExecutable(dir_ / "bin/pr-downloader");
    clock_.Advance(0.5);
    Draw();
    EXPECT_EQ(view_->settingsPaths.prDownloader, "(PATH)");  // not yet looked for again
    clock_.Advance(0.6);
    Draw();
    EXPECT_EQ(view_->settingsPaths.prDownloader, (dir_ / "bin/pr-downloader").string());

    window_.settings.engine_executable = (dir_ / "engine/spring").string();
    Draw();  // a changed setting shows at once
    EXPECT_EQ(view_->settingsPaths.springBinary, (dir_ / "engine/spring").string());
}

}  // namespace
