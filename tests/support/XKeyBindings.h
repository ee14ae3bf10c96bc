// Keys for characters that the X keyboard map lacks, held by a test.
//
// xdotool types such a character by binding it to a spare keycode, pressing
// that key and binding the next character to the same keycode a moment
// later. X programs translate a key into text when they read its event, from
// the map as it is then: a program that reads its events once a frame finds
// the key already bound to the next character, or to nothing, and gets the
// wrong text or none. Characters bound here keep keys of their own while the
// object lives, which xdotool then presses like any key on the map.
#pragma once

#include <string>
#include <vector>

struct _XDisplay;

namespace testsupport {

class XKeyBindings {
public:
    XKeyBindings() = default;
    ~XKeyBindings();
    XKeyBindings(const XKeyBindings&) = delete;
    XKeyBindings& operator=(const XKeyBindings&) = delete;

    // Binds each code point not yet on the map to a spare keycode of the
    // display named by DISPLAY; false (and an explanation in error) when the
    // display cannot be opened or there are too few spare keycodes.
    bool Bind(const std::vector<char32_t>& codePoints, std::string* error = nullptr);
    // Gives the keycodes back (unbound), as at the start.
    void Release();

private:
    _XDisplay* display_ = nullptr;
    std::vector<int> keycodes_;
};

}  // namespace testsupport
