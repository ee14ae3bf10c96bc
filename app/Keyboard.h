// Routes key presses and typed characters to widgets, the application and
// the windows, in a fixed order.
#pragma once

#include <SDL.h>

class Keyboard {
public:
    // Key-down dispatch; key-up events only update the modifiers (and end a
    // held shortcut).
    void ProcessKeyEvent(const SDL_KeyboardEvent& event);
    // Every byte of the UTF-8 text is offered to the widgets in turn, unless
    // the text is the character of a shortcut's key.
    void ProcessTextInput(const char* text);

    // The modifier keys as of the last key event handled. SDL's own state
    // (SDL_GetModState) is already that of the last event queued: Ctrl
    // pressed, the wheel turned and Ctrl released between two frames would
    // read as no Ctrl when the wheel is handled.
    SDL_Keymod Modifiers() const { return modifiers; }

private:
    // The dispatch of a key-down; true when someone took the key.
    bool DispatchKey(const SDL_KeyboardEvent& event);

    SDL_Keymod modifiers = KMOD_NONE;
    // A shortcut's key-down (a key with Ctrl or Alt that was taken) drops
    // the text event SDL sends right after it; the key, while it is held,
    // keeps its repeats from typing too.
    bool dropNextText_ = false;
    SDL_Keycode shortcutKey_ = SDLK_UNKNOWN;
};

// The core keyboard's modifiers, for pointer handling; SDL's state when
// there is no keyboard.
SDL_Keymod KeyModifiers();
