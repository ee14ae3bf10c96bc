/*
 * Bind takes a snapshot of the server's keyboard map, collects the keysyms it lacks and puts them
 * on empty keycodes, noting these in keycodes_. Release writes NoSymbol back to the noted keycodes
 * and closes the connection. The first Bind opens that connection and it stays open until Release,
 * so a further Bind adds to the bindings already held.
 */
#include "tests/support/XKeyBindings.h"

#include <X11/Xlib.h>

#include <algorithm>

namespace testsupport {

namespace {

// The keysym of a code point: Latin-1 keysyms are the code points
// themselves; the others are the Unicode keysyms.
KeySym KeysymOf(char32_t codePoint) {
    // For example U+00E9 stays 0xE9, while U+20AC becomes 0x010020AC.
    if ((codePoint >= 0x20 && codePoint < 0x7F) || (codePoint >= 0xA0 && codePoint <= 0xFF)) return codePoint;
    return 0x01000000 | codePoint;
}

}  // namespace

XKeyBindings::~XKeyBindings() { Release(); }

bool XKeyBindings::Bind(const std::vector<char32_t>& codePoints, std::string* error) {
    const auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (!display_) display_ = XOpenDisplay(nullptr);
    if (!display_) return fail("cannot open the X display");
    int low = 0, high = 0, perKeycode = 0;
    XDisplayKeycodes(display_, &low, &high);
    KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(low), high - low + 1, &perKeycode);
    if (!map) return fail("cannot read the keyboard map");
    // The map is one flat array that starts at keycode low: with low 8 and 7 columns, keycode 10
    // column 1 is at index 15.
    const auto keysymAt = [&](int keycode, int column) { return map[(keycode - low) * perKeycode + column]; };
    const auto onMap = [&](KeySym keysym) {
        for (int k = low; k <= high; ++k)
            for (int c = 0; c < perKeycode; ++c)
                if (keysymAt(k, c) == keysym) return true;
        return false;
    };
    const auto spare = [&](int keycode) {
        for (int c = 0; c < perKeycode; ++c)
            if (keysymAt(keycode, c) != NoSymbol) return false;
        return std::find(keycodes_.begin(), keycodes_.end(), keycode) == keycodes_.end();
    };
    std::vector<KeySym> wanted;
    for (const char32_t cp : codePoints) {
        const KeySym keysym = KeysymOf(cp);
        if (!onMap(keysym) && std::find(wanted.begin(), wanted.end(), keysym) == wanted.end()) wanted.push_back(keysym);
    }
    // From the top of the range: xdotool takes its own spare keycode from
    // the bottom.
    std::size_t next = 0;
    for (int k = high; k >= low && next < wanted.size(); --k) {
        if (!spare(k)) continue;
        KeySym both[2] = {wanted[next], wanted[next]};  // the same with Shift
        XChangeKeyboardMapping(display_, k, 2, both, 1);
        keycodes_.push_back(k);
        ++next;
    }
    XFree(map);
    // Waits until the server has handled the changes, so other programs find the keys once Bind
    // returns.
    XSync(display_, False);
    // The keysyms that did get a keycode stay bound and noted, so Release still undoes them.
    if (next < wanted.size()) return fail("too few spare keycodes");
    return true;
}

void XKeyBindings::Release() {
    if (!display_) return;
    for (const int k : keycodes_) {
        KeySym none = NoSymbol;
        XChangeKeyboardMapping(display_, k, 1, &none, 1);
    }
    keycodes_.clear();
    XSync(display_, False);
    XCloseDisplay(display_);
    display_ = nullptr;
}

}  // namespace testsupport
