/*
 * Supplies fixed colours and turns design sizes into scaled, bounded ones. Palette functions hand
 * out pointers to static objects, while the status functions return fresh values. The two scale
 * factors are plain globals: the setters bound them, and the scaling functions read them on each
 * call, so a change affects later results only.
 */
#include "app/util/GLColor.h"

#include <algorithm>
#include <cmath>

#define QUENMAR_PALETTE_COLOUR(name, r, g, b, a) \
    const GLColor* name() {                      \
        static const GLColor colour(r, g, b, a); \
        return &colour;                          \
    }

QUENMAR_PALETTE_COLOUR(YellowColor, 1.0f, 1.0f, 0.0f, 1.0f)
QUENMAR_PALETTE_COLOUR(SilverColor, 0.75f, 0.75f, 0.8f, 1.0f)
QUENMAR_PALETTE_COLOUR(SnowColor, 0.96f, 0.98f, 1.0f, 1.0f)
QUENMAR_PALETTE_COLOUR(LightSteelColor, 0.76f, 0.82f, 0.9f, 1.0f)
QUENMAR_PALETTE_COLOUR(MidnightColor, 0.05f, 0.08f, 0.14f, 0.98f)
QUENMAR_PALETTE_COLOUR(PaleBlueColor, 0.7f, 0.78f, 0.92f, 1.0f)
QUENMAR_PALETTE_COLOUR(DenimColor, 0.22f, 0.34f, 0.56f, 1.0f)
QUENMAR_PALETTE_COLOUR(SlateColor, 0.52f, 0.58f, 0.66f, 1.0f)

#undef QUENMAR_PALETTE_COLOUR

GLColor StatusTextColor(unsigned kind) {
    switch (kind) {
        case 1: return GLColor(0.42f, 0.82f, 0.98f, 1.0f);
        case 2: return GLColor(0.34f, 0.92f, 0.56f, 1.0f);
        case 3: return GLColor(1.0f, 0.82f, 0.28f, 1.0f);
        case 4: return GLColor(1.0f, 0.44f, 0.44f, 1.0f);
        default: return GLColor(0.7f, 0.76f, 0.9f, 1.0f);
    }
}

GLColor StatusBackgroundColor(unsigned kind) {
    switch (kind) {
        case 1: return GLColor(0.08f, 0.12f, 0.18f, 0.98f);
        case 2: return GLColor(0.08f, 0.16f, 0.12f, 0.98f);
        case 3: return GLColor(0.18f, 0.12f, 0.05f, 0.98f);
        case 4: return GLColor(0.19f, 0.08f, 0.08f, 0.98f);
        default: return GLColor(0.16f, 0.2f, 0.3f, 0.98f);
    }
}

namespace {

double g_uiScale = 1.0;
double g_pixelScale = 1.0;

// Rounds first and applies the caller's bounds afterwards, with the lower bound winning over a
// smaller max. For example, 22.5 with bounds 1 and 20 rounds to 23 and gives 20, while bounds 10
// and 5 give 10 for any product. Not-a-number ends at the lower bound.
int RoundAndClamp(double product, int min, int max) {
    double rounded = std::round(product);
    // Keep the conversion defined for sizes beyond int (and not-a-number).
    if (!(rounded > -2147483648.0)) rounded = -2147483648.0;
    if (rounded > 2147483647.0) rounded = 2147483647.0;
    int value = static_cast<int>(rounded);
    int lo = min > 0 ? min : 1;
    int hi = max > lo ? max : lo;
    if (value < lo) value = lo;
    if (value > hi) value = hi;
    return value;
}

// A not-a-number v fails both comparisons and comes back unchanged, unlike in RoundAndClamp.
double ClampLoHi(double v, double lo, double hi) {
    if (v < lo) v = lo;
    double top = std::max(lo, hi);
    if (v > top) v = top;
    return v;
}

}  // namespace

double GetUiScale() { return g_uiScale; }
void SetUiScale(double zoom) {
    // std::max and std::min would let a not-a-number through, and it would then spoil each later
    // scaled size; the previous zoom stays instead.
    if (std::isnan(zoom)) return;
    g_uiScale = std::min(std::max(zoom, 0.2), 3.0);
}
double GetPixelScale() { return g_pixelScale; }
void SetPixelScale(double scale) {
    if (std::isnan(scale)) return;
    g_pixelScale = std::min(std::max(scale, 0.25), 4.0);
}

int ScalePx(int px, int min, int max) {
    // Both factors are applied before the single rounding: 3 px at 1.5 and 1.5 is 6.75, so 7,
    // whereas rounding after each factor would give 8.
    return RoundAndClamp(static_cast<double>(px) * g_pixelScale * g_uiScale, min, max);
}

int ScalePxUnzoomed(int px, int min, int max) {
    return RoundAndClamp(static_cast<double>(px) * g_pixelScale, min, max);
}

// Only v is zoomed; lo and hi are taken as final limits.
double ScaleClamp(double v, double lo, double hi) { return ClampLoHi(v * g_uiScale, lo, hi); }
double Clamp(double v, double lo, double hi) { return ClampLoHi(v, lo, hi); }
