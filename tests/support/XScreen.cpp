/*
 * These helpers reach the X server over connections of their own. The two functions open one per
 * call and close it before they return. The frame counter's connection belongs to its thread
 * alone; the test's thread and that one share just the atomics: ready_ ends the constructor's
 * wait, ok_ says that counting began, and stop_ ends the loop.
 */
#include "tests/support/XScreen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <chrono>

namespace testsupport {

bool AskWindowToClose(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

bool ReadScreenPixel(int x, int y, Rgb* out) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const int screen = DefaultScreen(display);
    bool ok = false;
    // XGetImage on a point off the screen raises an X error, which by default ends the process.
    if (x >= 0 && y >= 0 && x < DisplayWidth(display, screen) && y < DisplayHeight(display, screen)) {
        if (XImage* image = XGetImage(display, RootWindow(display, screen), x, y, 1, 1, AllPlanes, ZPixmap)) {
            const unsigned long pixel = XGetPixel(image, 0, 0);
            // Shifts the mask down to bit 0 and scales the value to 0..255: mask 0xFF00 on pixel
            // 0x336699 gives 102, and 16 under a 5-bit mask gives 16 * 255 / 31 = 131.
            const auto channel = [pixel](unsigned long mask) {
                int shift = 0;
                while (mask && !(mask & 1)) {
                    mask >>= 1;
                    ++shift;
                }
                return mask ? static_cast<int>(((pixel >> shift) & mask) * 255 / mask) : 0;
            };
            *out = Rgb{channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask)};
            XDestroyImage(image);
            ok = true;
        }
    }
    XCloseDisplay(display);
    return ok;
}

// thread_ is declared after the atomics, so they are initialised before Run uses them. The wait
// lasts until damage is being watched, so frames drawn after construction are counted; a failed
// start sets ready_ too and ends it.
PresentedFrames::PresentedFrames(unsigned long window) : thread_([this, window] { Run(window); }) {
    while (!ready_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

PresentedFrames::~PresentedFrames() {
    stop_ = true;
    thread_.join();
}

namespace {
// The window may be gone (the program quit) before its damage is: the
// errors that follow are no reason to end the test.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }
}  // namespace

void PresentedFrames::Run(unsigned long window) {
    XSetErrorHandler(&IgnoreXError);
    Display* display = XOpenDisplay(nullptr);
    int eventBase = 0, errorBase = 0;
    if (!display || !XDamageQueryExtension(display, &eventBase, &errorBase)) {
        if (display) XCloseDisplay(display);
        ready_ = true;
        return;
    }
    // One report each time the window goes from untouched to drawn; taking
    // the damage away makes the next frame report again.
    const Damage damage = XDamageCreate(display, window, XDamageReportNonEmpty);
    XSync(display, False);
    ok_ = true;
    ready_ = true;
    while (!stop_.load()) {
        // Poll only with Xlib's own queue empty, since events already read no longer make the
        // socket readable. The 50 ms limit lets the loop notice stop_ on an idle window.
        if (XPending(display) == 0) {
            pollfd p{ConnectionNumber(display), POLLIN, 0};
            ::poll(&p, 1, 50);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == eventBase + XDamageNotify) {
            ++count_;
            XDamageSubtract(display, damage, None, None);
            XFlush(display);
        }
    }
    XDamageDestroy(display, damage);
    XCloseDisplay(display);
}

}  // namespace testsupport
