/*
 * Builds camera transforms in double precision, combines them by multiplication and narrows them
 * to float as a last step. Element access goes through At, which alone knows the storage order
 * apart from ToFloats, which copies the elements in the order they lie. The builders start from
 * zeros or the identity and fill in just the elements that differ. Input that has no direction or
 * no inverse yields the identity in RotationMatrix and NormalMatrix, while the projections divide
 * by their ranges unchecked.
 */
#include "lobby/mapview/ViewMatrix.h"

#include <cmath>
#include <numbers>

namespace {

// Element (row, column).
double& At(ViewMatrix& m, int row, int column) { return m[std::size_t(column * 4 + row)]; }
double At(const ViewMatrix& m, int row, int column) { return m[std::size_t(column * 4 + row)]; }

}  // namespace

ViewMatrix IdentityMatrix() {
    ViewMatrix m{};
    for (int i = 0; i < 4; ++i) At(m, i, i) = 1;
    return m;
}

// Each pair of limits must differ. Depth z = -zNear comes out as -1 and z = -zFar as 1 after the
// division by w.
ViewMatrix FrustumMatrix(double left, double right, double bottom, double top, double zNear, double zFar) {
    ViewMatrix m{};
    At(m, 0, 0) = 2 * zNear / (right - left);
    At(m, 0, 2) = (right + left) / (right - left);
    At(m, 1, 1) = 2 * zNear / (top - bottom);
    At(m, 1, 2) = (top + bottom) / (top - bottom);
    At(m, 2, 2) = -(zFar + zNear) / (zFar - zNear);
    At(m, 2, 3) = -2 * zFar * zNear / (zFar - zNear);
    // The bottom row makes w equal to -z, which gives the perspective division; hence the start
    // from zeros, not the identity.
    At(m, 3, 2) = -1;
    return m;
}

ViewMatrix OrthoMatrix(double left, double right, double bottom, double top, double zNear, double zFar) {
    ViewMatrix m = IdentityMatrix();
    At(m, 0, 0) = 2 / (right - left);
    At(m, 0, 3) = -(right + left) / (right - left);
    At(m, 1, 1) = 2 / (top - bottom);
    At(m, 1, 3) = -(top + bottom) / (top - bottom);
    At(m, 2, 2) = -2 / (zFar - zNear);
    At(m, 2, 3) = -(zFar + zNear) / (zFar - zNear);
    return m;
}

ViewMatrix TranslationMatrix(double x, double y, double z) {
    ViewMatrix m = IdentityMatrix();
    At(m, 0, 3) = x;
    At(m, 1, 3) = y;
    At(m, 2, 3) = z;
    return m;
}

ViewMatrix RotationMatrix(double degrees, double x, double y, double z) {
    const double length = std::sqrt(x * x + y * y + z * z);
    // Written as a negation so that a NaN length is caught along with zero.
    if (!(length > 0)) return IdentityMatrix();
    x /= length;
    y /= length;
    z /= length;
    const double radians = degrees * std::numbers::pi / 180;
    const double c = std::cos(radians), s = std::sin(radians), t = 1 - c;
    ViewMatrix m = IdentityMatrix();
    // The axis-angle formula: 90 degrees about (0, 0, 1) has c = 0, s = 1, t = 1 and turns the x
    // axis onto the y axis.
    At(m, 0, 0) = x * x * t + c;
    At(m, 0, 1) = x * y * t - z * s;
    At(m, 0, 2) = x * z * t + y * s;
    At(m, 1, 0) = y * x * t + z * s;
    At(m, 1, 1) = y * y * t + c;
    At(m, 1, 2) = y * z * t - x * s;
    At(m, 2, 0) = x * z * t - y * s;
    At(m, 2, 1) = y * z * t + x * s;
    At(m, 2, 2) = z * z * t + c;
    return m;
}

ViewMatrix operator*(const ViewMatrix& a, const ViewMatrix& b) {
    ViewMatrix m{};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += At(a, row, k) * At(b, k, column);
            At(m, row, column) = sum;
        }
    return m;
}

ViewMatrix NormalMatrix(const ViewMatrix& m) {
    // The inverse of the upper 3 x 3 through its cofactors; transposed, the
    // cofactor matrix over the determinant is the inverse transpose.
    const auto a = [&m](int row, int column) { return At(m, row, column); };
    double cofactor[3][3];
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            // Taking the indices cyclically builds the cofactor's sign in, so no separate
            // (-1)^(row + column) is needed.
            const int r0 = (row + 1) % 3, r1 = (row + 2) % 3, c0 = (column + 1) % 3, c1 = (column + 2) % 3;
            cofactor[row][column] = a(r0, c0) * a(r1, c1) - a(r0, c1) * a(r1, c0);
        }
    const double determinant = a(0, 0) * cofactor[0][0] + a(0, 1) * cofactor[0][1] + a(0, 2) * cofactor[0][2];
    ViewMatrix n = IdentityMatrix();
    if (!(std::abs(determinant) > 1e-300) || !std::isfinite(determinant)) return n;
    // Scaling x by 2 gives cofactors 1, 2, 2 on the diagonal and determinant 2, so normals are
    // scaled by 0.5, 1, 1.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) At(n, row, column) = cofactor[row][column] / determinant;
    return n;
}

std::array<float, 16> ToFloats(const ViewMatrix& m) {
    std::array<float, 16> f{};
    for (std::size_t i = 0; i < 16; ++i) f[i] = float(m[i]);
    return f;
}
