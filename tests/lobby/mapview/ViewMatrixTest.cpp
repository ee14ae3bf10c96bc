// The camera's matrices: the points they carry where OpenGL's classic
// matrix functions carried them.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "lobby/mapview/ViewMatrix.h"

namespace {

using Point = std::array<double, 4>;

Point Apply(const ViewMatrix& m, Point p) {
    Point r{};
    for (int row = 0; row < 4; ++row)
        for (int k = 0; k < 4; ++k) r[std::size_t(row)] += m[std::size_t(k * 4 + row)] * p[std::size_t(k)];
    return r;
}

// The point in normalised device coordinates (divided by w).
Point Project(const ViewMatrix& m, Point p) {
    Point r = Apply(m, p);
    for (double& v : r) v /= r[3];
    return r;
}

void ExpectNear(const Point& got, const Point& want, const char* what) {
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << what << " component " << i;
}

TEST(ViewMatrix, TurnsAndMovesPoints) {
    const struct {
        const char* what;
        ViewMatrix m;
        Point in, out;
    } cases[] = {
        {"turn 90 about x", RotationMatrix(90, 1, 0, 0), {0, 1, 0, 1}, {0, 0, 1, 1}},
        {"turn 90 about y", RotationMatrix(90, 0, 1, 0), {0, 0, 1, 1}, {1, 0, 0, 1}},
        {"turn 90 about z", RotationMatrix(90, 0, 0, 2), {1, 0, 0, 1}, {0, 1, 0, 1}},
        {"turn about a zero axis", RotationMatrix(90, 0, 0, 0), {1, 2, 3, 1}, {1, 2, 3, 1}},
        {"move", TranslationMatrix(1, -2, 3), {1, 1, 1, 1}, {2, -1, 4, 1}},
        {"a direction does not move", TranslationMatrix(1, -2, 3), {1, 1, 1, 0}, {1, 1, 1, 0}},
        // The second factor applies first: turned, then moved.
        {"turn then move", TranslationMatrix(0, 0, -10) * RotationMatrix(90, 1, 0, 0), {0, 1, 0, 1}, {0, 0, -9, 1}},
    };
    for (const auto& c : cases) ExpectNear(Apply(c.m, c.in), c.out, c.what);
}

TEST(ViewMatrix, ProjectionsMapTheViewVolumeOntoTheCube) {
    // glFrustum(l, r, b, t, n, f): the near rectangle's corners at depth -n
    // go to (+-1, +-1, -1); the far plane at -f to depth 1.
    const ViewMatrix frustum = FrustumMatrix(-2, 4, -1, 3, 5, 50);
    ExpectNear(Project(frustum, {-2, -1, -5, 1}), {-1, -1, -1, 1}, "near bottom left");
    ExpectNear(Project(frustum, {4, 3, -5, 1}), {1, 1, -1, 1}, "near top right");
    ExpectNear(Project(frustum, {40, 30, -50, 1}), {1, 1, 1, 1}, "far top right");
    const ViewMatrix ortho = OrthoMatrix(-2, 4, -1, 3, 5, 50);
    ExpectNear(Project(ortho, {-2, -1, -5, 1}), {-1, -1, -1, 1}, "ortho near bottom left");
    ExpectNear(Project(ortho, {4, 3, -50, 1}), {1, 1, 1, 1}, "ortho far top right");
    ExpectNear(Project(ortho, {1, 1, -27.5, 1}), {0, 0, 0, 1}, "ortho middle");
}

TEST(ViewMatrix, NormalsStayAtRightAnglesToTheSurface) {
    // A squashed and turned world: a surface's normal must stay at a right
    // angle to the surface's own directions, as moved by the matrix.
    ViewMatrix squash = IdentityMatrix();
    squash[0] = 2;
    squash[5] = 0.5;
    const ViewMatrix m = RotationMatrix(30, 1, 1, 0) * squash * TranslationMatrix(5, 6, 7);
    const ViewMatrix n = NormalMatrix(m);
    const Point normal = Apply(n, {1, 1, 0, 0});
    for (const Point& along : {Point{1, -1, 0, 0}, Point{0, 0, 1, 0}}) {
        const Point moved = Apply(m, along);
        EXPECT_NEAR(normal[0] * moved[0] + normal[1] * moved[1] + normal[2] * moved[2], 0, 1e-9);
    }
    EXPECT_EQ(n[12], 0);  // no translation
    // For a turn alone the normal matrix is the turn.
    const ViewMatrix turn = RotationMatrix(40, 0, 1, 1);
    ExpectNear(Apply(NormalMatrix(turn), {0.3, 0.4, 0.5, 0}), Apply(turn, {0.3, 0.4, 0.5, 0}), "turn");
    // A flat matrix has no inverse: the identity.
    ViewMatrix flat = IdentityMatrix();
    flat[10] = 0;
    EXPECT_EQ(NormalMatrix(flat), IdentityMatrix());
}

}  // namespace
