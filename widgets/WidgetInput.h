// What widgets read of the pointer each mouse-processing run: the seven
// buttons (0 left, 1 middle, 2 right, 3 wheel up, 4 wheel down, 5 and 6 the
// extra buttons) now and at the end of the window manager's previous run.
#pragma once

class Mouse;
class Velloc;
class Rend;

struct MouseButtons {
    bool down[7] = {};
    bool wentDown[7] = {};
    bool wentUp[7] = {};
};

MouseButtons ReadMouseButtons(const Mouse& m);

// The core's pointer record, window manager and renderer; null without them.
Mouse* CoreMouse();
Velloc* CoreVelloc();
Rend* CoreRend();
// Takes the mouse for the window manager's current run.
void CaptureMouse();
// The pointer moved since the window manager's previous run.
bool PointerMoved(const Mouse& m);
