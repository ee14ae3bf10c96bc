// A text area for the model tests: focused, 40 columns of 20-pixel text in
// a 1600x900 viewport (no core: the font falls back to cells of half the
// pixel size), SDL's video started on its dummy driver for the clipboard.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/WindowEnv.h"
#include "widgets/GLTextArea.h"

class TextAreaTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    static void TearDownTestSuite() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

    void SetUp() override {
        SetWindowPixelSizeForTesting(1600, 900);
        SDL_SetModState(KMOD_NONE);
        area.Init();
        area.Focused = true;
        area.FontSize = 20;  // cells 10 x 20 pixels, rows 25 pixels
        // 40 columns of 10 pixels and 10 rows of 25 pixels, with room to spare.
        area.x1 = -0.5;
        area.x2 = -0.5 + 412.0 / 800;
        area.y1 = 0.5;
        area.y2 = 0.5 - 262.0 / 450;
        area.TextChangedListeners.push_back([this](std::string t) { changed.push_back(std::move(t)); });
        area.ClipboardListeners.push_back([this](std::string t) { clipboard.push_back(std::move(t)); });
        area.SubmitListeners.push_back([this](std::string t) { submitted.push_back(std::move(t)); });
    }
    void TearDown() override {
        area.Destroy();
        SetWindowPixelSizeForTesting(0, 0);
    }

    // Places text and caret (and the selection's anchor, -1 for none)
    // without notifying.
    void Start(const std::string& text, int caret, int anchor = -1) {
        area.SetText(text, false);
        area.PreferredColumn = -1;
        area.SetCaret(caret, false);
        if (anchor >= 0) {
            area.SetCaret(anchor, false);
            area.SetCaret(caret, true);
        }
    }
    bool Key(SDL_Keycode key, bool shift = false, bool ctrl = false, bool alt = false) {
        return area.HandleKey(static_cast<unsigned>(key), shift, ctrl, alt);
    }
    void Type(const std::string& bytes) {
        for (char c : bytes) area.HandleTextInput(c);
    }
    static void SetClipboard(const std::string& text) { SDL_SetClipboardText(text.c_str()); }

    GLTextArea area{7};
    std::vector<std::string> changed, clipboard, submitted;
};
