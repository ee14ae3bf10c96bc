// Rank and faction icons drawn by the lobby view into cells of a real window
// under Xvfb and checked on screenshots: the project's rank pictures, a side
// picture read out of a game archive by the engine's content library, one
// lying loose in a content folder, one among the assets of the current
// folder, and the generated badge; a frame while the library is busy; then
// the same sides once the library can no longer be found. The side names come through the same library, and
// fall back with it.
#include <gtest/gtest.h>

#include <SDL2/SDL_opengl.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "app/Mouse.h"
#include "app/util/RuntimeConfig.h"
#include "lobby/content/UnitsyncLibrary.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "tests/lobby/content/ContentTestSupport.h"
#include "tests/lobby/views/ViewFixture.h"
#include "tests/render/wm/DemoHostEnvironment.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Rgb;
using testsupport::RunShell;
using testsupport::ShellQuote;

fs::path Home() { return fs::path(std::getenv("HOME")); }

DemoHostEnvironment& host = DemoHostEnvironment::Add("IconsGuiTest", "icons-infolog.txt");

// The test game in the case's own data folder, made before the lobby window
// reads the folders.
struct CaseWithTheTestGame {
    CaseWithTheTestGame() {
        const fs::path script = testsupport::SourceDir() / "tests/lobby/content/make-test-game.sh";
        const auto made = RunShell(ShellQuote(script.string()) + " " + ShellQuote((Home() / ".spring").string()));
        EXPECT_EQ(made.status, 0) << made.output;
    }
};

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A 32x32 picture: a disc of the colour on white.
void Disc(const fs::path& file, const char* colour) {
    fs::create_directories(file.parent_path());
    const auto r = RunShell("convert -size 32x32 xc:white -fill '" + std::string(colour) +
                            "' -draw 'circle 16,16 16,4' PNG32:" + ShellQuote(file.string()));
    ASSERT_EQ(r.status, 0) << r.output;
}

// Pixel rectangles of the 1600x900 window, in the view's units.
struct Cell {
    int x, y, w, h;
    double X0() const { return x / 800.0 - 1; }
    double X1() const { return (x + w) / 800.0 - 1; }
    double Top() const { return 1 - y / 450.0; }
    double Bottom() const { return 1 - (y + h) / 450.0; }
    int Cx() const { return x + w / 2; }
    int Cy() const { return y + h / 2; }
};

const Rgb kDesk{26, 26, 26};

// A lobby window (not started) over the case's scanned data folder.
class IconsTest : protected CaseWithTheTestGame, public ViewFixture {
protected:
    IconsTest() : ViewFixture({.core = host.core()}), logStart_(testsupport::ReadFile(host.InfoLog()).size()) {
        window_.localContent = springlobby::LocalContentScanner().Scan(window_.settings);
    }

    // What the program-wide info log has taken since the case began.
    std::string LogText() const { return testsupport::ReadFile(host.InfoLog()).substr(logStart_); }

    // Draws frames until the screenshot passes the check.
    bool DrawUntil(const std::function<void()>& draw,
                   const std::function<bool(const testsupport::Screenshot&)>& check, testsupport::Screenshot& shot) {
        return ViewFixture::DrawUntil(draw, check, shot, "icons-failure.png");
    }

    void SelectGame(const std::string& game) {
        window_.state.battles.clear();
        springlobby::BattleInfo battle;
        battle.id = 3;
        battle.game = game;
        window_.state.battles.push_back(battle);
        window_.battleList.selected = 0;
    }

    // The side names once the content library's worker has answered.
    std::vector<std::string> SideNames() {
        std::vector<std::string> names = window_.SideNames();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (window_.sideNamesLoading && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            names = window_.SideNames();
        }
        return names;
    }

    // The side's icon once the worker has answered for its picture.
    const FactionIconTexture& Settled(const std::string& side) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (view_->FactionIcon(side).provisional && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return view_->FactionIcon(side);
    }

    std::size_t logStart_;
};

TEST_F(IconsTest, RankPicturesAndTheTooltip) {
    // Where the tooltip box of the recorded icon lies, in window pixels.
    auto TooltipRightPx = [this] { return static_cast<int>((view_->rankTooltipX - 0.012 + 1) * 800); };
    auto TooltipMiddlePx = [this] {
        return static_cast<int>((1 - (std::min(view_->rankTooltipY + 0.022, 0.98) - 0.019)) * 450);
    };
    const Cell rank0{100, 100, 40, 40}, rank6{200, 100, 40, 40}, unknown{300, 100, 40, 40}, high{400, 100, 40, 40};
    const Cell edge{1560, 300, 40, 40};
    Mouse& mouse = *core().mouse;
    testsupport::Screenshot shot;
    const bool shown = DrawUntil(
        [&] {
            mouse.normX = edge.X0() + 0.02;
            mouse.normY = (edge.Top() + edge.Bottom()) / 2;
            view_->rankTooltipPending = false;
            view_->DrawRankIcon(0, rank0.X0(), rank0.Top(), rank0.X1(), rank0.Bottom());
            view_->DrawRankIcon(6, rank6.X0(), rank6.Top(), rank6.X1(), rank6.Bottom());
            view_->DrawRankIcon(-1, unknown.X0(), unknown.Top(), unknown.X1(), unknown.Bottom());
            view_->DrawRankIcon(12, high.X0(), high.Top(), high.X1(), high.Bottom());
            view_->DrawRankIcon(5, edge.X0(), edge.Top(), edge.X1(), edge.Bottom());
            if (view_->rankTooltipPending)
                DrawRankTooltip(view_->rankTooltipRank, view_->rankTooltipX, view_->rankTooltipY);
        },
        [&](const testsupport::Screenshot& s) {
            // The 24-pixel pictures sit in the cells' middles: the gold star,
            // the bronze chevron, the grey disc of the unknown rank (for 12
            // too), and the desk around them.
            return Near(s.At(rank6.Cx(), rank6.Cy()), {255, 210, 60}, 40) &&
                   Near(s.At(rank0.Cx() - 4, rank0.Cy()), {208, 138, 60}, 50) &&
                   Near(s.At(unknown.Cx() - 7, unknown.Cy()), {90, 100, 112}, 40) &&
                   Near(s.At(high.Cx() - 7, high.Cy()), {90, 100, 112}, 40) &&
                   Near(s.At(rank6.x + 2, rank6.y + 2), kDesk, 6) &&
                   // The tooltip of the icon at the window's right edge opens
                   // to its left: its dark fill just left of its right border.
                   Near(s.At(TooltipRightPx() - 4, TooltipMiddlePx()), {2, 3, 5}, 6);
        },
        shot);
    EXPECT_TRUE(shown) << "see icons-failure.png";
    EXPECT_TRUE(view_->rankTooltipPending);
    EXPECT_EQ(view_->rankTooltipRank, 5);
    EXPECT_NEAR(view_->rankTooltipX, (edge.X0() + edge.X1()) / 2 + 24.0 / 1600, 1e-9);
    EXPECT_EQ(view_->rankIcons.size(), 4u);  // 0, 6, 5 and the one entry for -1 and 12

    // As uploaded: the transparent ring around the star carries the colour
    // of its dark outline (filtering then blends no black in); the far
    // corners stay clear.
    const IconTexture& star = view_->RankIcon(6);
    ASSERT_TRUE(star.loaded);
    std::vector<std::uint8_t> texels(static_cast<std::size_t>(star.width) * star.height * 4);
    glBindTexture(GL_TEXTURE_2D, star.texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    int spread = 0;
    for (std::size_t i = 0; i < texels.size(); i += 4)
        if (texels[i + 3] == 0 && texels[i] + texels[i + 1] + texels[i + 2] > 30) ++spread;
    EXPECT_GT(spread, 20);
    EXPECT_EQ(texels[0] + texels[1] + texels[2] + texels[3], 0);
    EXPECT_EQ(Count(LogText(), "rank icon load failed"), 0u);
}

TEST_F(IconsTest, SidePicturesFromEverySource) {
    Disc(Home() / ".spring/sidepics/beta.png", "#0000ff");  // loose, beats the archive's green one
    const fs::path folder = fs::path(std::getenv("TMPDIR")) / "cwd";
    Disc(folder / "assets/quenmar/factions/delta.png", "#00c000");
    contenttest::ScopedCurrentDir cwd(folder);
    SelectGame("Test Wars 1.0");
    // The game's sides as the library reads them out of its archive.
    ASSERT_EQ(SideNames(), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));

    const Cell alpha{100, 300, 64, 64}, beta{200, 300, 64, 64}, gamma{300, 300, 64, 64}, delta{400, 300, 64, 64};
    testsupport::Screenshot shot;
    const bool shown = DrawUntil(
        [&] {
            view_->DrawFactionBadge("Alpha", alpha.X0(), alpha.Top(), alpha.X1(), alpha.Bottom());
            view_->DrawFactionBadge("Beta", beta.X0(), beta.Top(), beta.X1(), beta.Bottom());
            view_->DrawFactionBadge("Gamma", gamma.X0(), gamma.Top(), gamma.X1(), gamma.Bottom());
            view_->DrawFactionBadge("Delta", delta.X0(), delta.Top(), delta.X1(), delta.Bottom());
        },
        [&](const testsupport::Screenshot& s) {
            // Each picture fills its cell; the white around the discs is cut
            // away, so the desk shows in the corners.
            return Near(s.At(alpha.Cx(), alpha.Cy()), {255, 0, 0}, 40) &&
                   Near(s.At(alpha.x + 3, alpha.y + 3), kDesk, 8) &&
                   Near(s.At(beta.Cx(), beta.Cy()), {0, 0, 255}, 40) &&
                   Near(s.At(beta.x + 3, beta.y + 3), kDesk, 8) &&
                   Near(s.At(delta.Cx(), delta.Cy()), {0, 192, 0}, 40) &&
                   // The generated badge: its disc in the default colour and
                   // the yellow ring 12.76 texels out.
                   Near(s.At(gamma.Cx(), gamma.Cy()), {76, 183, 255}, 30) &&
                   Near(s.At(gamma.x + 57, gamma.Cy()), {255, 245, 80}, 40) &&
                   Near(s.At(gamma.x + 2, gamma.y + 2), kDesk, 8);
        },
        shot);
    EXPECT_TRUE(shown) << "see icons-failure.png";

    const std::string log = LogText();
    EXPECT_EQ(Count(log, "[Quenmar] faction icon 'Alpha' source=unitsync:testwars-1.0\n"), 1u) << log;
    EXPECT_EQ(Count(log, "[Quenmar] faction icon 'Beta' source=file:" + (Home() / ".spring/sidepics/beta.png").string() +
                             "\n"),
              1u);
    EXPECT_EQ(Count(log, "[Quenmar] faction icon 'Gamma' source=generated\n"), 1u);
    EXPECT_EQ(Count(log, "[Quenmar] faction icon 'Delta' source=asset:" +
                             (folder / "assets/quenmar/factions/delta.png").string() + "\n"),
              1u);
    EXPECT_EQ(Count(log, "unavailable"), 0u);
    // One entry per game and side: the same side in capitals is the same key.
    EXPECT_EQ(view_->factionIcons.count("testwars10:alpha"), 1u);
    EXPECT_EQ(&view_->FactionIcon("ALPHA"), &view_->FactionIcon("Alpha"));

    // A game the library cannot open: its sides get the generated badge.
    SelectGame("Broken Wars");
    EXPECT_EQ(Settled("Red").source, "generated");
    EXPECT_EQ(UnitsyncLibrary::Instance().lastError, "unitsync could not map game archive for Broken Wars");
}

// The frame never waits for the content library. Here the game's names are
// known but its pictures not yet read, and the library is held (as by a
// long call of the worker) with a names read of another game waiting behind
// it: the badge is drawn at once as the generated one, and the archive's
// picture replaces it once the worker has read it.
TEST_F(IconsTest, ABusyLibraryIsNeverWaitedFor) {
    SelectGame("Test Wars 1.0");
    const std::vector<std::string> names = SideNames();
    ASSERT_EQ(names, (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    window_.sidePictures.clear();
    const std::size_t logBefore = LogText().size();

    std::atomic<bool> frameDone{false}, heldThroughFrame{false};
    std::promise<void> locked;
    std::thread holder([&] {
        std::lock_guard<std::mutex> hold(UnitsyncLibrary::Instance().mutex);
        locked.set_value();
        // Until the frame is back; a frame that waits on the lock gets it
        // after a generous while and fails below instead of hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!frameDone && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        heldThroughFrame = frameDone.load();
    });
    locked.get_future().wait();
    SelectGame("Broken Wars");
    window_.SideNames();
    EXPECT_TRUE(window_.sideNamesLoading);
    SelectGame("Test Wars 1.0");
    EXPECT_EQ(window_.SideNames(), names);
    EXPECT_FALSE(window_.sideNamesLoading);

    const Cell alpha{100, 700, 64, 64};
    const auto draw = [&] { view_->DrawFactionBadge("Alpha", alpha.X0(), alpha.Top(), alpha.X1(), alpha.Bottom()); };
    testsupport::Screenshot shot;
    const bool generated = DrawUntil(
        draw, [&](const testsupport::Screenshot& s) { return Near(s.At(alpha.Cx(), alpha.Cy()), {76, 183, 255}, 30); },
        shot);
    const FactionIconTexture meanwhile = view_->FactionIcon("Alpha");
    frameDone = true;
    holder.join();
    EXPECT_TRUE(heldThroughFrame) << "the frame waited for the library";
    EXPECT_TRUE(generated) << "see icons-failure.png";
    EXPECT_TRUE(meanwhile.provisional);
    EXPECT_EQ(meanwhile.source, "generated");

    const bool real = DrawUntil(
        draw, [&](const testsupport::Screenshot& s) { return Near(s.At(alpha.Cx(), alpha.Cy()), {255, 0, 0}, 40); },
        shot);
    EXPECT_TRUE(real) << "see icons-failure.png";
    EXPECT_FALSE(view_->FactionIcon("Alpha").provisional);
    const std::string log = LogText().substr(logBefore);
    EXPECT_EQ(Count(log, "[Quenmar] faction icon 'Alpha' source=unitsync:testwars-1.0\n"), 1u) << log;
    EXPECT_EQ(Count(log, "[Quenmar] faction icon 'Alpha' source=generated\n"), 0u) << log;
}

TEST_F(IconsTest, WithoutTheLibrary) {
    Disc(Home() / ".spring/sidepics/beta.png", "#0000ff");  // loose, found without the library
    fs::remove_all(Home() / ".spring/engine");
    window_.localContent = springlobby::LocalContentScanner().Scan(window_.settings);
    // The side names fall back too: the sides the scan read from the game
    // folder, and for the archive the list by game family.
    SelectGame("Broken Wars");
    EXPECT_EQ(SideNames(), (std::vector<std::string>{"Red", "Blue"}));
    SelectGame("Test Wars 1.0");
    EXPECT_EQ(SideNames(), (std::vector<std::string>{"ARM", "CORE"}));
    window_.state.battles.clear();  // no battle: every local game is searched
    const Cell alpha{100, 500, 64, 64}, beta{200, 500, 64, 64};
    testsupport::Screenshot shot;
    const bool shown = DrawUntil(
        [&] {
            view_->DrawFactionBadge("Alpha", alpha.X0(), alpha.Top(), alpha.X1(), alpha.Bottom());
            view_->DrawFactionBadge("Beta", beta.X0(), beta.Top(), beta.X1(), beta.Bottom());
        },
        [&](const testsupport::Screenshot& s) {
            return Near(s.At(alpha.Cx(), alpha.Cy()), {76, 183, 255}, 30) &&
                   Near(s.At(beta.Cx(), beta.Cy()), {0, 0, 255}, 40);
        },
        shot);
    EXPECT_TRUE(shown) << "see icons-failure.png";
    EXPECT_EQ(Settled("Alpha").source, "generated");
    EXPECT_EQ(view_->factionIcons.count(":alpha"), 1u);
    const std::string log = LogText();
    EXPECT_EQ(Count(log, "[Quenmar] unitsync faction icons unavailable: libunitsync.so not found\n"), 1u) << log;
}

}  // namespace
