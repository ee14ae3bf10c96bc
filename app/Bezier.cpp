#include "app/Bezier.h"

#include "app/Core.h"
#include "app/util/GLColor.h"
#include "render/Rend.h"

BezierCurve::BezierCurve() {
    p0 = Vec3d{-2.0, 0.0, 0.0};
    p1 = Vec3d{-1.0, 1.0, 0.0};
    p2 = Vec3d{1.0, -1.0, 0.0};
    p3 = Vec3d{2.0, 0.0, 0.0};
}

Vec3d* BezierCurve::Evaluate(float t) const {
    const float u = 1.0f - t;
    const float t3 = 3.0f * t;
    const float u3 = 3.0f * u;
    const double uu = static_cast<double>(u), tt = static_cast<double>(t);
    const double a = uu * uu * uu;
    const double b = uu * uu * static_cast<double>(t3);
    const double c = tt * tt * static_cast<double>(u3);
    const double d = tt * tt * tt;
    Vec3d* p = new Vec3d();
    p->x = a * p0.x + b * p1.x + c * p2.x + d * p3.x;
    p->y = a * p0.y + b * p1.y + c * p2.y + d * p3.y;
    p->z = a * p0.z + b * p1.z + c * p2.z + d * p3.z;
    return p;
}

std::vector<Vec3d> BezierCurve::Sample() const {
    std::vector<Vec3d> points;
    if (segments <= 0) return points;
    points.reserve(static_cast<std::size_t>(segments));
    const float step = 1.0f / static_cast<float>(segments);
    float t = 0.0f;
    for (int i = 0; i < segments; ++i) {
        Vec3d* p = Evaluate(t);
        points.push_back(*p);
        delete p;
        t += step;
    }
    return points;
}

void BezierCurve::Draw() {
    Rend* rend = g_Core ? g_Core->rend : nullptr;
    const float a = rend ? rend->bezierA : 0.0f;
    const float b = rend ? rend->bezierB : 1.0f;
    p0 = Vec3d{-2.0 * a, b, 0.0};
    p3 = Vec3d{2.0 * a, b, 0.0};
    const GLColor white(1, 1, 1, 1);
    if (showControlPoints && rend && rend->Begin()) {
        const float e = 0.01f;
        for (const Vec3d* p : {&p0, &p1, &p2, &p3}) {
            const float x = static_cast<float>(p->x), y = static_cast<float>(p->y);
            rend->DrawQuad(&white, x - e, y + e, x + e, y - e);
        }
        rend->End();
    }
    std::vector<Point2F> line;
    if (segments > 0) {
        line.reserve(static_cast<std::size_t>(segments) + 1);
        const float step = 1.0f / static_cast<float>(segments);
        float t = 0.0f;
        for (int i = 0; i <= segments; ++i) {
            Vec3d* p = Evaluate(t);
            Point2F q;
            q.x = static_cast<float>(p->x);
            q.y = static_cast<float>(p->y);
            line.push_back(q);
            delete p;
            t += step;
        }
    }
    if (rend && rend->Begin()) {
        rend->DrawPolyline(line, &white, false, 1.0f);
        rend->End();
    }
}
