// The views' tests' setting: a core with its runtime folders in a temporary
// folder (or one made elsewhere, with a real window), a lobby window and its
// view. The members go in this order, so that the view goes before its
// window and the window before the core.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL2/SDL_opengl.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Core.h"
#include "app/CoreSDL.h"
#include "app/Mouse.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "render/Velloc.h"
#include "tests/app/core/CoreFixture.h"
#include "tests/support/TestSupport.h"

class ViewFixture : public ::testing::Test {
protected:
    // What a case needs of the core beyond its folders.
    struct Needs {
        bool screen = true;       // an SDL window of 1600x900
        bool mouse = false;       // a mouse
        bool velloc = false;      // the UI framework, and the view over the whole frame
        std::uint64_t viewId = 52000;
        std::uint64_t windowId = 1;
        // A core made elsewhere, with a real window of 1600x900 on screen
        // (tests/render/wm/DemoHostEnvironment.h): used as it is, in place
        // of a core of the fixture's own and the parts above.
        Core* core = nullptr;
    };

    ViewFixture() : ViewFixture(Needs{}) {}
    explicit ViewFixture(const Needs& needs)
        : needs_(needs),
          fixture_(needs.core ? nullptr : std::make_unique<CoreFixture>()),
          core_(needs.core ? needs.core : &fixture_->core()),
          window_(needs.windowId) {
        if (fixture_) {
            if (needs.mouse) core().mouse = new Mouse();
            if (needs.screen) {
                core().coreSDL = new CoreSDL();
                SetWindowSize(1600, 900);
            }
            if (needs.velloc) core().velloc = new Velloc();
        }
        MakeView();
    }

    Core& core() { return *core_; }

    void SetWindowSize(int width, int height) {
        core().coreSDL->width = width;
        core().coreSDL->height = height;
    }

    // A new lobby window and view in place of the case's, for a setting of
    // their own; the window keeps its place, so references to it stay good.
    void NewWindow() {
        view_.reset();
        std::destroy_at(&window_);
        std::construct_at(&window_, needs_.windowId);
        MakeView();
    }

    // The click regions of an action, in drawing order.
    std::vector<const ClickRegion*> Regions(int action) const {
        std::vector<const ClickRegion*> out;
        for (const ClickRegion& r : view_->clickRegions)
            if (r.action == action) out.push_back(&r);
        return out;
    }

    // On the real window of a core made elsewhere: draws frames until the
    // screenshot passes the check, for a generous while on a loaded machine.
    // The last screenshot stays in shot; when none passed, it is also saved
    // in TMPDIR under the failure name.
    bool DrawUntil(const std::function<void()>& draw, const std::function<bool(const testsupport::Screenshot&)>& check,
                   testsupport::Screenshot& shot, const char* failure) {
        for (int attempt = 0; attempt < 40; ++attempt) {
            glViewport(0, 0, 1600, 900);
            glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            draw();
            core().coreSDL->SwapWindow();
            glFinish();
            std::string error;
            if (shot.Take(&error) && check(shot)) return true;
            SDL_Delay(250);
        }
        shot.SaveAs(std::filesystem::path(std::getenv("TMPDIR")) / failure);
        return false;
    }

    const Needs needs_;
    std::unique_ptr<CoreFixture> fixture_;
    Core* core_;
    SpringLobbyWindow window_;
    std::unique_ptr<SpringLobbyView> view_;

private:
    void MakeView() {
        view_ = std::make_unique<SpringLobbyView>(needs_.viewId, &window_);
        if (needs_.velloc) {
            view_->x1 = -1;
            view_->y1 = 1;
            view_->x2 = 1;
            view_->y2 = -1;
        }
    }
};
