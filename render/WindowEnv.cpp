/*
 * Supplies the window size and the clocks to the window layer, taking a test value when one is set
 * and otherwise asking g_Core, the system clock or SDL.
 */
#include "render/WindowEnv.h"

#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <cmath>

#include "app/Core.h"
#include "app/CoreSDL.h"

namespace {
int g_testWidth = 0;
int g_testHeight = 0;
double (*g_testClock)() = nullptr;
}  // namespace

void WindowPixelSize(int* w, int* h) {
    int width = 1, height = 1;
    // A test size counts only if both sides are positive.
    if (g_testWidth > 0 && g_testHeight > 0) {
        width = g_testWidth;
        height = g_testHeight;
    } else if (g_Core && g_Core->coreSDL) {
        width = g_Core->coreSDL->width;
        height = g_Core->coreSDL->height;
    }
    if (w) *w = std::max(width, 1);
    if (h) *h = std::max(height, 1);
}

double MonotonicSeconds() {
    if (g_testClock) return g_testClock();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::uint64_t TicksMs() {
    // Negative test times become 0 before the unsigned cast; 0.0016 s rounds to 2 ms.
    if (g_testClock) return static_cast<std::uint64_t>(std::llround(std::max(g_testClock(), 0.0) * 1000.0));
    return SDL_GetTicks64();
}

void SetWindowPixelSizeForTesting(int w, int h) {
    g_testWidth = w;
    g_testHeight = h;
}

void SetClockForTesting(double (*clock)()) { g_testClock = clock; }
