// The trust dialog without a display: in every window size it shows the
// server, the whole fingerprints and both buttons inside its box with no
// text over another; while open it takes every press, and its buttons
// answer the window's trust prompt.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/CoreSDL.h"
#include "app/Mouse.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "render/Velloc.h"
#include "tests/lobby/views/ViewFixture.h"
#include "tests/lobby/views/TextFitChecks.h"
#include "tests/lobby/window/LobbyTestSupport.h"

namespace {

using Prompt = SpringLobbyWindow::TrustPrompt;

// Thirty-two hex pairs joined by colons, 95 characters, the length of a SHA-256 digest. Both
// fingerprints are compared as whole strings, so a dropped, repeated or cut pair fails the test.
const std::string kOld =
    "0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9:0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9";
// Differs from kOld in every pair, so fingerprints drawn under each other's labels cannot pass.
const std::string kNew =
    "F0:E1:D2:C3:B4:A5:96:87:78:69:5A:4B:3C:2D:1E:0F:F0:E1:D2:C3:B4:A5:96:87:78:69:5A:4B:3C:2D:1E:0F";

class TrustDialog : public ViewFixture {
protected:
    TrustDialog() : ViewFixture({.mouse = true, .velloc = true}) {
        // Not the server of the prompts: an answer starts no connection.
        window_.settings.server_host = "elsewhere.invalid";
    }
    // Plays one click at a fixed point in the coordinates of the click regions: one pass of mouse
    // handling with the button down, then one with it up. It does not draw, so the view answers
    // from the regions of the last Draw, and a test must draw before it presses.
    void Press(double x, double y) {
        for (const bool down : {true, false}) {
            core().mouse->normX = x;
            core().mouse->normY = y;
            core().mouse->B1 = down;
            view_->MouseProcessing();
            // Makes the state just handled the previous one, so that the next pass can tell a
            // change of the button from a button held.
            core().mouse->StorePrevious();
        }
    }
    // The first region with this action, or null if the last Draw left none. The pointer goes into
    // the view's own list, so use it before the next Draw.
    const ClickRegion* Region(int action) const {
        for (const ClickRegion& r : view_->clickRegions)
            if (r.action == action) return &r;
        return nullptr;
    }
};

// The fingerprint that the drawn lines after the label hold, pieces joined.
std::string FingerprintAfter(const std::vector<DrawnItem>& drawn, const std::string& label) {
    std::string joined;
    bool after = false;
    for (const DrawnItem& t : drawn) {
        if (t.text == label) {
            after = true;
            continue;
        }
        // Items before the label are skipped; if the label was never drawn, the result stays empty
        // and the comparison with a real fingerprint fails.
        if (!after) continue;
        // A piece of a fingerprint is recognised by its two leading spaces. The first item without
        // them ends the run, which keeps the second fingerprint out of the first.
        if (t.text.rfind("  ", 0) != 0) break;
        // The colon at a line break is put back here: "  0A:1B" and "  2C:3D" give "0A:1B:2C:3D".
        joined += (joined.empty() ? "" : ":") + t.text.substr(2);
    }
    return joined;
}

TEST_F(TrustDialog, ShowsEverythingInsideItsBoxInEveryWindow) {
    const struct {
        const char* name;
        Prompt prompt;
        std::string yes;
        std::vector<std::pair<std::string, std::string>> fingerprints;  // label, fingerprint
    } cases[] = {
        {"certificate changed",
         {Prompt::CertificateChanged, "lobby.example.org:8200", kOld, kNew, ""},
         "Trust the new certificate",
         {{"Trusted so far (SHA-256):", kOld}, {"Shown now (SHA-256):", kNew}}},
        {"no TLS", {Prompt::NoTls, "lobby.example.org:8200", "", "", "FAILED cmd=STLS msg=" + std::string(150, 'x')},
         "Log in without TLS", {}},
        {"no TLS any more", {Prompt::NoTls, "[2001:db8::1]:8200", kOld, "", ""}, "Log in without TLS once",
         {{"Its certificate (SHA-256):", kOld}}},
    };
    std::vector<DrawnItem> drawn;
    SetPageDrawRecorder(&drawn);
    for (const auto& c : cases) {
        window_.trustPrompt = c.prompt;
        for (const auto& [width, height] : textfit::WindowSizes()) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(width) + " x " + std::to_string(height));
            core().coreSDL->width = width;
            core().coreSDL->height = height;
            // Otherwise the search below could stop at the box of an earlier window size.
            drawn.clear();
            view_->Draw(-1, 1, 1, -1, 0, 0);
            // The box is recorded as an item with its own text, which marks where the page behind
            // ends and the dialog begins.
            const auto box = std::find_if(drawn.begin(), drawn.end(),
                                          [](const DrawnItem& t) { return t.text == "trust dialog"; });
            ASSERT_NE(box, drawn.end());
            const DrawnItem frame = *box;
            // What the dialog drew: the items after its box.
            std::vector<DrawnItem> dialog(box + 1, drawn.end());
            // Touching the frame counts as inside. The vertical axis points up, so bottom is the
            // smaller value.
            for (const DrawnItem& t : dialog)
                EXPECT_TRUE(frame.x0 <= t.x0 && t.x1 <= frame.x1 && frame.bottom <= t.bottom && t.top <= frame.top)
                    << textfit::Describe(t);
            textfit::ExpectApart(dialog);
            std::vector<ClickRegion> buttons;
            // 57 declines and 58 accepts; regions of the page behind the dialog are left out.
            for (const ClickRegion& r : view_->clickRegions)
                if (r.action == 57 || r.action == 58) buttons.push_back(r);
            ASSERT_EQ(buttons.size(), 2u);
            textfit::ExpectOffControls(dialog, buttons);
            textfit::ExpectControlsApart(buttons);
            EXPECT_TRUE(textfit::DrawnWhole(dialog, "Stay disconnected"));
            EXPECT_TRUE(textfit::DrawnWhole(dialog, c.yes));
            // The server may stand within a longer sentence, so a part of an item is enough.
            EXPECT_TRUE(std::any_of(dialog.begin(), dialog.end(), [&](const DrawnItem& t) {
                return t.text.find(c.prompt.server) != std::string::npos;
            }));
            // The plain "no TLS" case lists no fingerprints, so nothing is compared there.
            for (const auto& [label, fingerprint] : c.fingerprints)
                EXPECT_EQ(FingerprintAfter(dialog, label), fingerprint) << label;
        }
    }
    SetPageDrawRecorder(nullptr);
}

TEST_F(TrustDialog, TakesEveryPressAndItsButtonsAnswer) {
    const struct {
        const char* name;
        int action;
        std::string logged;
        std::string fingerprint;  // trusted afterwards
    } cases[] = {
        {"stay disconnected", 57, "staying disconnected from lobby.example.org:8200", kOld},
        {"trust", 58, "the new certificate of lobby.example.org:8200 is trusted from now on, SHA-256 " + kNew, kNew},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set afresh for each case: declining must leave kOld stored, while trusting must replace
        // it with kNew.
        window_.settings.server_fingerprints["lobby.example.org:8200"] = kOld;
        window_.trustPrompt = {Prompt::CertificateChanged, "lobby.example.org:8200", kOld, kNew, ""};
        window_.activeTab = kTabLogin;
        view_->Draw(-1, 1, 1, -1, 0, 0);
        // A tab behind the dialog does not take the press.
        const ClickRegion* tab = nullptr;
        // The tab's region is still listed while the dialog is open, so the press lands on a real
        // target and only the dialog can hold it back.
        for (const ClickRegion& r : view_->clickRegions)
            if (r.action == 1 && r.argument == kTabSettings) tab = &r;
        ASSERT_NE(tab, nullptr);
        Press((tab->x0 + tab->x1) / 2, (tab->top + tab->bottom) / 2);
        EXPECT_EQ(window_.activeTab, kTabLogin);
        EXPECT_TRUE(window_.trustPrompt.Open());

        view_->Draw(-1, 1, 1, -1, 0, 0);
        const ClickRegion* button = Region(c.action);
        ASSERT_NE(button, nullptr);
        Press((button->x0 + button->x1) / 2, (button->top + button->bottom) / 2);
        EXPECT_FALSE(window_.trustPrompt.Open());
        EXPECT_TRUE(lobbytest::HasLine(window_, c.logged));
        EXPECT_EQ(window_.settings.server_fingerprints["lobby.example.org:8200"], c.fingerprint);
        // The prompt's server is not the one in the settings, so even a trusting answer leaves the
        // client idle.
        EXPECT_FALSE(window_.client.IsRunning());
        // Closed, it draws nothing more.
        view_->Draw(-1, 1, 1, -1, 0, 0);
        EXPECT_EQ(Region(57), nullptr);
    }
}

}  // namespace
