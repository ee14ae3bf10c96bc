// When a click happened, and the rule that makes two clicks a double click:
// one rule for the window manager's windows and for every widget.
#pragma once

#include "app/Mouse.h"

// The moment of a click: its button event's own time (the X server's, else
// SDL's) when the event carries one (two clicks a slow frame apart are still
// a double click), else the monotonic clock's time when it is handled.
struct ClickTime {
    double seconds = -1;  // negative: no click
    ClickClock clock = ClickClock::Monotonic;
};

// The click being handled now, as the pointer record saw its button event;
// null: the monotonic clock's now.
ClickTime CurrentClickTime(const Mouse* mouse);
// Seconds from an earlier click to a later one; -1 when there was no earlier
// click or the two are on different clocks (their difference means nothing).
double SecondsBetweenClicks(const ClickTime& earlier, const ClickTime& later);
// Whether a click that many seconds after the one before it (as
// SecondsBetweenClicks gives them) is the second of a double click: at
// least 0 and below 0.3 (the single-precision value, compared as a double)
// for the window manager; a widget also takes one exactly 0.3 after.
bool IsDoubleClickInterval(double seconds, bool upToLimit = false);
