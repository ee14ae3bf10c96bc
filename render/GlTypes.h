// The value types the renderer draws with: colours and points. They belong
// to the framework's utilities; this header only bridges until those are on
// every branch and is removed then.
#pragma once

#if __has_include("app/util/GLColor.h")
#include "app/util/GLColor.h"
#else
struct GLColor {
    GLColor() = default;
    GLColor(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}
    virtual ~GLColor() = default;
    GLColor(const GLColor&) = default;
    GLColor& operator=(const GLColor&) = default;
    float r = 0.0f, g = 0.75f, b = 0.0f, a = 1.0f;
};
#endif

#if __has_include("app/util/VecMath.h")
#include "app/util/VecMath.h"
#else
struct Point2F {
    float x = 0.0f, y = 0.0f;
};
struct Vec3d {
    double x = 0.0, y = 0.0, z = 0.0;
};
#endif
