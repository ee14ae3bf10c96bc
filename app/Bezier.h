// A cubic Bezier curve that draws itself through the renderer.
#pragma once

#include <vector>

#include "app/util/VecMath.h"

class BezierCurve {
public:
    BezierCurve();

    // The point at t; the caller deletes it.
    Vec3d* Evaluate(float t) const;
    // n points at t = 0, 1/n, ..., (n - 1)/n.
    std::vector<Vec3d> Sample() const;
    // Moves the end points with the renderer's two values and draws the
    // curve (and, when asked, its control points) for the current frame.
    void Draw();

    Vec3d p0, p1, p2, p3;
    int segments = 100;
    bool showControlPoints = false;
};
