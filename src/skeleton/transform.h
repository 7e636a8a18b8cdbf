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
transform_t inverse(const transform_t& a);

// M·a and a·M for the reflection M in the plane where coordinate `axis`
// is 0.
transform_t reflect_left(transform_t a, int axis);
transform_t reflect_right(transform_t a, int axis);

// The format's rotation of a bone line's angles (rx, ry, rz):
// R = Rz(rz)·Ry(ry)·Rx(rx), row major.
void bone_rotation(const double angles[3], double rotation[9]);
// The same rotation from the angles' sines and cosines.
void euler_rotation_of(const double sines[3], const double cosines[3], double rotation[9]);

// The transform of a bone line's values: px py pz, then rx ry rz.
transform_t bone_transform(const double values[6]);

// The angles of `rotation`: of the two Euler branches, each angle moved by
// whole turns, the triple whose largest difference from `reference` (the
// bone's triple written before) is smallest; in gimbal lock (|cos ry| below
// 1e-6) rx stays reference[0] and rz is solved.
void bone_angles(const double rotation[9], const double reference[3], double angles[3]);

}  // namespace smd_internal
