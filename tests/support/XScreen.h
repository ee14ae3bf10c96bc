// The X screen straight through Xlib, for tests under Xvfb: closing a window
// as a window manager's close button does (Xvfb runs no window manager), and
// one pixel read in a fraction of a millisecond, where a whole screenshot
// through guitest.sh takes up to seconds on a loaded machine.
#pragma once

#include "tests/support/TestSupport.h"

namespace testsupport {

// Sends the window the window manager's request to close (WM_PROTOCOLS with
// WM_DELETE_WINDOW); false when the display cannot be opened.
bool AskWindowToClose(unsigned long window);

// The colour of one pixel of the screen, (0, 0) the top left; false when
// the display cannot be opened or the point lies off the screen.
bool ReadScreenPixel(int x, int y, Rgb* out);

}  // namespace testsupport
