// Bone transforms: the format's rotation of a bone line, rigid transforms
// composed and inverted, the reflection on either side, and the angles of
// a rotation written back as a bone line's.
#pragma once

namespace smd_internal {

// A rigid transform: rotation r (row major) then translation t, acting on
// column vectors.
struct transform_t {
    double r[9];
    double t[3];
};

inline constexpr transform_t identity_transform{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};

// a·b: b first, then a.
transform_t compose(const transform_t& a, const transform_t& b);

// Rotations as row-major 3×3 matrices (inline for the frames' loop; the
// whole project is built without contraction, so every build rounds them
// alike): c = a·b and out = r·v (either may be an operand), the transpose.
inline void multiply_rotations(const double a[9], const double b[9], double c[9])
{
    double product[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            product[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
    for (int k = 0; k < 9; ++k)
        c[k] = product[k];
}

inline void rotate_vector(const double r[9], const double v[3], double out[3])
{
    double result[3];
    for (int i = 0; i < 3; ++i)
        result[i] = r[i * 3] * v[0] + r[i * 3 + 1] * v[1] + r[i * 3 + 2] * v[2];
    for (int k = 0; k < 3; ++k)
        out[k] = result[k];
}

inline void transpose_rotation(const double a[9], double t[9])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            t[i * 3 + j] = a[j * 3 + i];
}

// The inverse of a rigid transform: the rotation transposed, the
// translation turned back.
inline transform_t inverse(const transform_t& a)
{
    transform_t c;
    transpose_rotation(a.r, c.r);
    rotate_vector(c.r, a.t, c.t);
    for (double& v : c.t)
        v = -v;
    return c;
}

// M·a and a·M for the reflection M in the plane where coordinate `axis`
// is 0: M·a negates row `axis` of the rotation and the translation's
// component, a·M column `axis` of the rotation. (Inline: only signs change,
// so no build of them can round otherwise.)
inline transform_t reflect_left(transform_t a, int axis)
{
    double* row = a.r + 3 * axis;
    row[0] = -row[0];
    row[1] = -row[1];
    row[2] = -row[2];
    a.t[axis] = -a.t[axis];
    return a;
}

inline transform_t reflect_right(transform_t a, int axis)
{
    for (int at = axis; at < 9; at += 3)
        a.r[at] = -a.r[at];
    return a;
}

// The format's rotation of a bone line's angles (rx, ry, rz):
// R = Rz(rz)·Ry(ry)·Rx(rx), row major.
void bone_rotation(const double angles[3], double rotation[9]);
// The same rotation from the angles' sines and cosines.
void euler_rotation_of(const double sines[3], const double cosines[3], double rotation[9]);

// The transform of a bone line's values: px py pz, then rx ry rz.
inline transform_t bone_transform(const double values[6])
{
    transform_t x;
    bone_rotation(values + 3, x.r);
    x.t[0] = values[0];
    x.t[1] = values[1];
    x.t[2] = values[2];
    return x;
}

// The angles of `rotation`: of the two Euler branches, each angle moved by
// whole turns, the triple whose largest difference from `reference` (the
// bone's triple written before) is smallest; in gimbal lock (|cos ry| below
// 1e-6) rx stays reference[0] and rz is solved.
void bone_angles(const double rotation[9], const double reference[3], double angles[3]);

}  // namespace smd_internal
