/*
 * Times clicks by their button event or else the monotonic clock; intervals that cannot be
 * measured come out as -1, which the double-click test refuses.
 */
#include "render/ClickTime.h"

#include "app/Mouse.h"
#include "render/WindowEnv.h"

ClickTime CurrentClickTime(const Mouse* mouse) {
    if (mouse && mouse->buttonEventSeconds >= 0) return {mouse->buttonEventSeconds, mouse->buttonEventClock};
    return {MonotonicSeconds(), ClickClock::Monotonic};
}

double SecondsBetweenClicks(const ClickTime& earlier, const ClickTime& later) {
    if (earlier.seconds < 0 || earlier.clock != later.clock) return -1;
    return later.seconds - earlier.seconds;
}

bool IsDoubleClickInterval(double seconds, bool upToLimit) {
    if (seconds < 0) return false;
    // As a double, 0.3f is about 0.30000001, slightly above the inclusive limit of 0.3.
    return upToLimit ? seconds <= 0.3 : seconds < static_cast<double>(0.3f);
}
