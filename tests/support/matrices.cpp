// The tests' reference transforms. See matrices.h.
#include "matrices.h"

#include <algorithm>
#include <cmath>
#include <utility>

// The rightmost factor acts first: (a * b) applied to a point equals a applied to what b gives.
xform operator*(const xform& a, const xform& b)
{
    xform c;
    for (size_t i = 0; i < 4; ++i)
        for (size_t j = 0; j < 4; ++j) {
            double sum = 0;
            for (size_t k = 0; k < 4; ++k)
                sum += a.at(i, k) * b.at(k, j);
            c.at(i, j) = sum;
        }
    return c;
}

// Row operations that turn `a` (a copy, so the caller's stays whole) into the identity turn the
// identity that `inverted` starts as into the inverse. `a` must be invertible, since a pivot of
// zero is divided by unchecked.
xform inverse(xform a)
{
    xform inverted;
    for (size_t column = 0; column < 4; ++column) {
        // Only rows from `column` down may be the pivot; those above already hold finished
        // columns.
        size_t pivot = column;
        for (size_t row = column + 1; row < 4; ++row)
            if (std::fabs(a.at(row, column)) > std::fabs(a.at(pivot, column)))
                pivot = row;
        for (size_t k = 0; k < 4; ++k) {
            std::swap(a.at(column, k), a.at(pivot, k));
            std::swap(inverted.at(column, k), inverted.at(pivot, k));
        }
        // Copied first, because the loop below overwrites this entry with 1 at k == column.
        double scale = a.at(column, column);
        for (size_t k = 0; k < 4; ++k) {
            a.at(column, k) /= scale;
            inverted.at(column, k) /= scale;
        }
        for (size_t row = 0; row < 4; ++row) {
            // The pivot row gets factor 0, or it would subtract itself away. The factor is read
            // before the loop, which clears that entry.
            double factor = row == column ? 0 : a.at(row, column);
            for (size_t k = 0; k < 4; ++k) {
                a.at(row, k) -= factor * a.at(column, k);
                inverted.at(row, k) -= factor * inverted.at(column, k);
            }
        }
    }
    return inverted;
}

namespace {

// `w` weighs the translation column: 1 adds it for a point, 0 drops it for a direction. The bottom
// row is not used.
vec3 move(const xform& a, const vec3& v, double w)
{
    vec3 out;
    for (size_t i = 0; i < 3; ++i)
        out[i] = a.at(i, 0) * v[0] + a.at(i, 1) * v[1] + a.at(i, 2) * v[2] + a.at(i, 3) * w;
    return out;
}

}  // namespace

vec3 move_point(const xform& a, const vec3& v)
{
    return move(a, v, 1);
}

vec3 move_direction(const xform& a, const vec3& v)
{
    return move(a, v, 0);
}

xform axis_rotation(int axis, double a)
{
    double c = std::cos(a), s = std::sin(a);
    // The two axes that turn, in cyclic order, so one sign pattern serves all three. For axis 1, u
    // = 2 and v = 0, and a quarter turn sends z to x.
    size_t u = static_cast<size_t>((axis + 1) % 3), v = static_cast<size_t>((axis + 2) % 3);
    xform r;
    r.at(u, u) = c;
    r.at(u, v) = -s;
    r.at(v, u) = s;
    r.at(v, v) = c;
    return r;
}

xform translation(double x, double y, double z)
{
    xform t;
    t.at(0, 3) = x;
    t.at(1, 3) = y;
    t.at(2, 3) = z;
    return t;
}

xform diagonal(double x, double y, double z)
{
    xform d;
    const double values[3] = {x, y, z};
    for (size_t k = 0; k < 3; ++k)
        d.at(k, k) = values[k];
    return d;
}

xform reflection(int axis)
{
    return diagonal(axis == 0 ? -1 : 1, axis == 1 ? -1 : 1, axis == 2 ? -1 : 1);
}

vec3 column(const xform& a, size_t j) { return {a.at(0, j), a.at(1, j), a.at(2, j)}; }

double radians(double degrees) { return degrees * 3.14159265358979323846 / 180; }

// Yaw alone, {0, 90, 0}, sends x to y.
xform qangle_matrix(const vec3& q)
{
    return axis_rotation(2, radians(q[1])) * axis_rotation(1, radians(q[0])) * axis_rotation(0, radians(q[2]));
}

// Neither axis may be zero, nor the two parallel, or a length of zero is divided by. With x = (2,
// 0, 0) and z = (1, 0, 1), x becomes (1, 0, 0), `along` is 1, z becomes (0, 0, 1) and y is (0, 1,
// 0).
xform axes_frame(const vec3& x_axis, const vec3& z_axis)
{
    vec3 x = x_axis, z = z_axis;
    auto normalise = [](vec3& v) {
        double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (double& c : v)
            c /= n;
    };
    normalise(x);
    // This is the length of z's part along x only because x already has length 1.
    double along = z[0] * x[0] + z[1] * x[1] + z[2] * x[2];
    for (size_t k = 0; k < 3; ++k)
        z[k] -= along * x[k];
    normalise(z);
    vec3 y{z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
    xform f;
    for (size_t i = 0; i < 3; ++i) {
        f.at(i, 0) = x[i];
        f.at(i, 1) = y[i];
        f.at(i, 2) = z[i];
    }
    return f;
}

double gap(const vec3& a, const vec3& b)
{
    double most = 0;
    for (size_t k = 0; k < 3; ++k)
        most = std::max(most, std::fabs(a[k] - b[k]));
    return most;
}

double gap(const xform& a, const xform& b)
{
    double most = 0;
    for (size_t k = 0; k < 16; ++k)
        most = std::max(most, std::fabs(a.m[k] - b.m[k]));
    return most;
}
