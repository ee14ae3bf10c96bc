// Closing an X window as a window manager's close button does, for tests
// under Xvfb (which runs no window manager).
#pragma once

namespace testsupport {

// Sends the window the window manager's request to close (WM_PROTOCOLS with
// WM_DELETE_WINDOW); false when the display cannot be opened.
bool AskWindowToClose(unsigned long window);

}  // namespace testsupport
