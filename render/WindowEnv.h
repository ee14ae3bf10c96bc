// What the window layer reads of its surroundings: the SDL window's size in
// pixels and the clocks. Kept behind these functions so that geometry,
// hit-testing and the click timing run without a platform window.
#pragma once

#include <cstdint>

// The SDL window's width and height in pixels, each at least 1.
void WindowPixelSize(int* w, int* h);
// Seconds on the monotonic clock.
double MonotonicSeconds();
// Milliseconds since start-up, as SDL counts them.
std::uint64_t TicksMs();

// Test seams: a fixed window size (0 and 0 go back to the real window), and
// a clock in seconds that also drives the milliseconds (null goes back).
void SetWindowPixelSizeForTesting(int w, int h);
void SetClockForTesting(double (*clock)());
