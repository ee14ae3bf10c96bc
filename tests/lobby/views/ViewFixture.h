// The views' tests' setting: a core with its runtime folders in a temporary
// folder, a lobby window and its view. The members go in this order, so that
// the view goes before its window and the window before the core.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/Core.h"
#include "app/CoreSDL.h"
#include "app/Mouse.h"
#include "lobby/views/SpringLobbyView.h"
#include "lobby/window/SpringLobbyWindow.h"
#include "render/Velloc.h"
#include "tests/app/core/CoreFixture.h"

class ViewFixture : public ::testing::Test {
protected:
    // What a case needs of the core beyond its folders.
    struct Needs {
        bool screen = true;       // an SDL window of 1600x900
        bool mouse = false;       // a mouse
        bool velloc = false;      // the UI framework, and the view over the whole frame
        std::uint64_t viewId = 52000;
        std::uint64_t windowId = 1;
    };

    ViewFixture() : ViewFixture(Needs{}) {}
    explicit ViewFixture(const Needs& needs) : window_(needs.windowId) {
        if (needs.mouse) core().mouse = new Mouse();
        if (needs.screen) {
            core().coreSDL = new CoreSDL();
            SetWindowSize(1600, 900);
        }
        if (needs.velloc) core().velloc = new Velloc();
        view_ = std::make_unique<SpringLobbyView>(needs.viewId, &window_);
        if (needs.velloc) {
            view_->x1 = -1;
            view_->y1 = 1;
            view_->x2 = 1;
            view_->y2 = -1;
        }
    }

    Core& core() { return fixture_.core(); }

    void SetWindowSize(int width, int height) {
        core().coreSDL->width = width;
        core().coreSDL->height = height;
    }

    // The click regions of an action, in drawing order.
    std::vector<const ClickRegion*> Regions(int action) const {
        std::vector<const ClickRegion*> out;
        for (const ClickRegion& r : view_->clickRegions)
            if (r.action == action) out.push_back(&r);
        return out;
    }

    CoreFixture fixture_;
    SpringLobbyWindow window_;
    std::unique_ptr<SpringLobbyView> view_;
};
