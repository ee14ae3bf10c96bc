// The X screen straight through Xlib, for tests under Xvfb: closing a window
// as a window manager's close button does (Xvfb runs no window manager), and
// one pixel read in a fraction of a millisecond, where a whole screenshot
// through guitest.sh takes up to seconds on a loaded machine.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "tests/support/TestSupport.h"

namespace testsupport {

// Sends the window the window manager's request to close (WM_PROTOCOLS with
// WM_DELETE_WINDOW); false when the display cannot be opened.
bool AskWindowToClose(unsigned long window);

// The colour of one pixel of the screen, (0, 0) the top left; false when
// the display cannot be opened or the point lies off the screen.
bool ReadScreenPixel(int x, int y, Rgb* out);

// Counts the frames a window shows, from outside: each frame the program
// presents draws the window anew, which the X server reports as damage. A
// thread of its own reads the reports from construction to destruction.
class PresentedFrames {
public:
    explicit PresentedFrames(unsigned long window);
    ~PresentedFrames();
    PresentedFrames(const PresentedFrames&) = delete;
    PresentedFrames& operator=(const PresentedFrames&) = delete;

    // False when the display or its damage reports cannot be had.
    bool Ok() const { return ok_.load(); }
    std::uint64_t Count() const { return count_.load(); }

private:
    void Run(unsigned long window);
    std::atomic<bool> ok_{false}, ready_{false}, stop_{false};
    std::atomic<std::uint64_t> count_{0};
    std::thread thread_;
};

}  // namespace testsupport
