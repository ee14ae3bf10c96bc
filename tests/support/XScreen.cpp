#include "tests/support/XScreen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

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
    if (x >= 0 && y >= 0 && x < DisplayWidth(display, screen) && y < DisplayHeight(display, screen)) {
        if (XImage* image = XGetImage(display, RootWindow(display, screen), x, y, 1, 1, AllPlanes, ZPixmap)) {
            const unsigned long pixel = XGetPixel(image, 0, 0);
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

}  // namespace testsupport
