// Transforms for the tests' references, as 4x4 matrices acting on
// (x, y, z, 1): products and the inverse by plain linear algebra
// (elimination), rotations from the C library's sine and cosine, not the
// tool's shortcuts for rigid transforms.
#pragma once

#include <array>
#include <cstddef>

using vec3 = std::array<double, 3>;

struct xform {
    std::array<double, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double& at(size_t row, size_t column) { return m[row * 4 + column]; }
    double at(size_t row, size_t column) const { return m[row * 4 + column]; }
};

xform operator*(const xform& a, const xform& b);
// Gauss-Jordan elimination with partial pivoting.
xform inverse(xform a);

// a·(v, 1) and a·(v, 0).
vec3 move_point(const xform& a, const vec3& v);
vec3 move_direction(const xform& a, const vec3& v);

// The rotation about one axis by `a` radians, counter-clockwise looking
// down that axis.
xform axis_rotation(int axis, double a);
xform translation(double x, double y, double z);
// diag(x, y, z, 1), and the reflection that negates coordinate `axis`.
xform diagonal(double x, double y, double z);
xform reflection(int axis);

// Column j of a's rotation part: where it sends axis j.
vec3 column(const xform& a, size_t j);
double radians(double degrees);
// The compiler's QAngle (pitch, yaw, roll) in degrees: yaw about z, pitch
// about y, roll about x, roll applied first.
xform qangle_matrix(const vec3& q);
// The compiler's frame of an attachment's x_and_z_axes: x normalised, z
// made normal to it, y = z × x.
xform axes_frame(const vec3& x_axis, const vec3& z_axis);

// The largest difference of two points' coordinates, or of two
// transforms' entries.
double gap(const vec3& a, const vec3& b);
double gap(const xform& a, const xform& b);
