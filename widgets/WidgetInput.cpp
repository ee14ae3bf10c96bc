/*
 * Turns the mouse record's paired current and previous fields into per-button levels and edges,
 * and reaches the core's objects through g_Core, giving null while there is no core.
 */
#include "widgets/WidgetInput.h"

#include "app/Core.h"
#include "app/Mouse.h"
#include "render/Velloc.h"

MouseButtons ReadMouseButtons(const Mouse& m) {
    const bool now[7] = {m.B1, m.B2, m.B3, m.B4, m.B5, m.B6, m.B7};
    const bool before[7] = {m.prevB1, m.prevB2, m.prevB3, m.prevB4, m.prevB5, m.prevB6, m.prevB7};
    MouseButtons b;
    for (int i = 0; i < 7; ++i) {
        b.down[i] = now[i];
        // A button held across both runs has now and before true, so it is down without wentDown.
        b.wentDown[i] = now[i] && !before[i];
        b.wentUp[i] = !now[i] && before[i];
    }
    return b;
}

Mouse* CoreMouse() { return g_Core ? g_Core->mouse : nullptr; }
Velloc* CoreVelloc() { return g_Core ? g_Core->velloc : nullptr; }
Rend* CoreRend() { return g_Core ? g_Core->rend : nullptr; }

void CaptureMouse() {
    if (Velloc* v = CoreVelloc()) v->MouseCaptured = true;
}

bool PointerMoved(const Mouse& m) { return m.x != m.prevX || m.y != m.prevY; }
