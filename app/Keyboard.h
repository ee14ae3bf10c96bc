// Routes key presses and typed characters to widgets, the application and
// the windows, in a fixed order.
#pragma once

#include <SDL.h>

class Keyboard {
public:
    // Key-down dispatch; key-up events are ignored.
    void ProcessKeyEvent(const SDL_KeyboardEvent& event);
    // Every byte of the UTF-8 text is offered to the widgets in turn.
    void ProcessTextInput(const char* text);
};
