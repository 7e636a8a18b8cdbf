// The tests' reference transforms. See matrices.h.
#include "matrices.h"

#include <cmath>
#include <utility>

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

xform inverse(xform a)
{
    xform inverted;
    for (size_t column = 0; column < 4; ++column) {
        size_t pivot = column;
        for (size_t row = column + 1; row < 4; ++row)
            if (std::fabs(a.at(row, column)) > std::fabs(a.at(pivot, column)))
                pivot = row;
        for (size_t k = 0; k < 4; ++k) {
            std::swap(a.at(column, k), a.at(pivot, k));
            std::swap(inverted.at(column, k), inverted.at(pivot, k));
        }
        double scale = a.at(column, column);
        for (size_t k = 0; k < 4; ++k) {
            a.at(column, k) /= scale;
            inverted.at(column, k) /= scale;
        }
        for (size_t row = 0; row < 4; ++row) {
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
