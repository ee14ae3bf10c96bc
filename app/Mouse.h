// The pointer: pixel and normalised position, seven buttons and their
// states at the end of the window manager's last mouse processing.
#pragma once

#include <SDL.h>

#include <cstdint>

// The clock a click's time is on: two times compare only on one clock.
enum class ClickClock : std::uint8_t {
    Monotonic,     // when the program handled the click
    SdlEvents,     // when SDL pumped the event
    WindowServer,  // when the X server saw the button (its own event time)
};

class Mouse {
public:
    // Motion, button and wheel events; always true.
    bool ProcessEvent(const SDL_Event& event);
    // The window system's event that SDL hands over just before it
    // translates it: an X button event's server time is kept for the mouse
    // event that follows it.
    void NoteWindowSystemEvent(const SDL_SysWMmsg* msg);
    // Any other event in between: the kept time belongs to no click.
    void ForgetWindowSystemTime() { pendingServerButton_ = 0; }
    // Buttons, normalised and pixel position become the previous ones.
    void StorePrevious();
    void UpdateDragDelta();

    int x = 0, y = 0;  // window pixels from the top-left corner
    int prevX = 0, prevY = 0;
    double normX = 0, normY = 0;  // normalised, less the window manager's pan
    double prevNormX = 0, prevNormY = 0;
    double pressX = 0, pressY = 0;
    double dragX = 0, dragY = 0;
    double dragDeltaX = 0, dragDeltaY = 0;
    bool B1 = false, B2 = false, B3 = false, B4 = false, B5 = false, B6 = false, B7 = false;
    bool prevB1 = false, prevB2 = false, prevB3 = false, prevB4 = false, prevB5 = false, prevB6 = false,
         prevB7 = false;

    // When the button event (or wheel pulse) being handled happened, in
    // seconds of buttonEventClock: the X server's time of the button when
    // the window system gave it, else SDL's stamp (the user's timing either
    // way, however late a slow frame handles it); -1 when the event carries
    // no time.
    double buttonEventSeconds = -1;
    ClickClock buttonEventClock = ClickClock::SdlEvents;

    bool AnyButtonDown() const { return B1 || B2 || B3 || B4 || B5 || B6 || B7; }

private:
    // The time of the event being handled: the kept server time when it is
    // this button's, else SDL's stamp.
    void TakeEventTime(int sdlButton, Uint32 sdlStamp);
    void UpdateNormalized();
    void RunProcessing();
    bool* Button(int number);

    int pendingServerButton_ = 0;  // X button number; 0: none kept
    std::uint32_t pendingServerMs_ = 0;
    // X server times are 32-bit milliseconds that wrap after 49.7 days.
    std::uint32_t lastServerMs_ = 0;
    std::uint64_t serverWraps_ = 0;
    bool sawServerTime_ = false;
};
