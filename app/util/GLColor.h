// RGBA colours, the shared palette and the UI scale.
#pragma once

// Four floats meant to lie in 0..1, never clamped.
struct GLColor {
    GLColor() = default;
    GLColor(float red, float green, float blue, float alpha) : r(red), g(green), b(blue), a(alpha) {}
    GLColor(const GLColor&) = default;
    GLColor& operator=(const GLColor&) = default;
    virtual ~GLColor() {}

    float r = 0.0f;
    float g = 0.75f;
    float b = 0.0f;
    float a = 1.0f;
};

// Shared palette: one process-wide colour each, made on first use (safe from
// any thread). Never free or change it; copy it to get a colour of your own.
const GLColor* YellowColor();
const GLColor* SilverColor();
const GLColor* SnowColor();
const GLColor* LightSteelColor();
const GLColor* MidnightColor();
const GLColor* PaleBlueColor();
const GLColor* DenimColor();
const GLColor* SlateColor();

// Status colours by kind: 1 blue, 2 green, 3 amber, 4 red, else neutral.
GLColor StatusTextColor(unsigned kind);
GLColor StatusBackgroundColor(unsigned kind);

// The UI zoom (1.0 at start, kept in 0.2..3) and the pixel scale (1.0 at
// start, kept in 0.25..4). Main thread only.
double GetUiScale();
void SetUiScale(double zoom);
double GetPixelScale();
void SetPixelScale(double scale);

// px times the pixel scale and the UI zoom, rounded half away from zero,
// then kept in [max(min, 1) .. max(max, that lower bound)].
int ScalePx(int px, int min, int max);
// The same without the UI zoom.
int ScalePxUnzoomed(int px, int min, int max);
// v times the UI zoom, kept in [lo .. max(lo, hi)].
double ScaleClamp(double v, double lo, double hi);
// v kept in [lo .. max(lo, hi)].
double Clamp(double v, double lo, double hi);
