// Routes key presses and typed characters to widgets, the application and
// the windows, in a fixed order.
#pragma once

#include <SDL.h>

class Keyboard {
public:
    // Key-down dispatch; key-up events only update the modifiers.
    void ProcessKeyEvent(const SDL_KeyboardEvent& event);
    // Every byte of the UTF-8 text is offered to the widgets in turn.
    void ProcessTextInput(const char* text);

    // The modifier keys as of the last key event handled. SDL's own state
    // (SDL_GetModState) is already that of the last event queued: Ctrl
    // pressed, the wheel turned and Ctrl released between two frames would
    // read as no Ctrl when the wheel is handled.
    SDL_Keymod Modifiers() const { return modifiers; }

private:
    SDL_Keymod modifiers = KMOD_NONE;
};

// The core keyboard's modifiers, for pointer handling; SDL's state when
// there is no keyboard.
SDL_Keymod KeyModifiers();
