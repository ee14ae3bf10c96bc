// Where the window goes on a display: no larger than its usable area, and
// wholly on it, centred.
#include <gtest/gtest.h>

#include "app/CoreSDL.h"

namespace {

TEST(WindowPlacement, NoLargerThanTheUsableAreaAndWhollyOnIt) {
    struct Case {
        SDL_Rect usable;
        int w, h;
        SDL_Rect want;
    };
    const Case cases[] = {
        {{0, 0, 1024, 640}, 1600, 900, {0, 0, 1024, 640}},           // a small screen: its size, at its corner
        {{0, 0, 2560, 1440}, 1600, 900, {480, 270, 1600, 900}},       // a large one: the size kept, centred
        {{0, 27, 1920, 1053}, 1600, 900, {160, 103, 1600, 900}},      // below a desktop panel
        {{0, 27, 1366, 741}, 1600, 900, {0, 27, 1366, 741}},          // the panel's band left free
        {{1920, 0, 1280, 1024}, 1600, 900, {1920, 62, 1280, 900}},    // a second display, right of the first
        {{0, 0, 1600, 900}, 1600, 900, {0, 0, 1600, 900}},            // exactly the screen
        {{0, 0, 0, 0}, 1600, 900, {0, 0, 1600, 900}},                 // no size known: the size kept
    };
    for (const Case& c : cases) {
        const SDL_Rect r = WindowPlacement(c.usable, c.w, c.h);
        SCOPED_TRACE(std::to_string(c.usable.x) + "," + std::to_string(c.usable.y) + " " + std::to_string(c.usable.w) +
                     "x" + std::to_string(c.usable.h));
        EXPECT_EQ(r.x, c.want.x);
        EXPECT_EQ(r.y, c.want.y);
        EXPECT_EQ(r.w, c.want.w);
        EXPECT_EQ(r.h, c.want.h);
        if (c.usable.w > 0) {
            EXPECT_GE(r.x, c.usable.x);
            EXPECT_GE(r.y, c.usable.y);
            EXPECT_LE(r.x + r.w, c.usable.x + c.usable.w);
            EXPECT_LE(r.y + r.h, c.usable.y + c.usable.h);
        }
    }
}

}  // namespace
