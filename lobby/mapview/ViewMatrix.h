// The 4 x 4 matrices of the map viewer's camera, column by column as OpenGL
// takes them, built as the classic glFrustum, glOrtho, glTranslate and
// glRotate build theirs.
#pragma once

#include <array>

using ViewMatrix = std::array<double, 16>;

ViewMatrix IdentityMatrix();
ViewMatrix FrustumMatrix(double left, double right, double bottom, double top, double zNear, double zFar);
ViewMatrix OrthoMatrix(double left, double right, double bottom, double top, double zNear, double zFar);
ViewMatrix TranslationMatrix(double x, double y, double z);
// A turn by `degrees` about the axis (x, y, z), counter-clockwise looking
// down the axis towards the origin.
ViewMatrix RotationMatrix(double degrees, double x, double y, double z);
// a * b: b's transform applies first.
ViewMatrix operator*(const ViewMatrix& a, const ViewMatrix& b);
// The matrix that turns normals as m turns positions: the inverse transpose
// of m's upper 3 x 3 (the rest as the identity); the identity when that
// part cannot be inverted.
ViewMatrix NormalMatrix(const ViewMatrix& m);
// The matrix in single precision, as the shaders take it.
std::array<float, 16> ToFloats(const ViewMatrix& m);
