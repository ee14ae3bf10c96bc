// The pointer: pixel and normalised position, seven buttons and their
// states at the end of the window manager's last mouse processing.
#pragma once

#include <SDL.h>

class Mouse {
public:
    // Motion, button and wheel events; always true.
    bool ProcessEvent(const SDL_Event& event);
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
    // seconds of SDL's clock (the user's timing, however late a slow frame
    // handles it); -1 when the event carries no time.
    double buttonEventSeconds = -1;

    bool AnyButtonDown() const { return B1 || B2 || B3 || B4 || B5 || B6 || B7; }

private:
    void UpdateNormalized();
    void RunProcessing();
    bool* Button(int number);
};
