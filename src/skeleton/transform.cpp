// Bone transforms. See transform.h. With the bone rule's own sine, cosine
// and arc tangent and without contraction into fused multiply-adds, every
// product and sum is rounded on its own: the same bytes on every platform.
#include "skeleton/transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "skeleton/bone_math.h"

namespace smd_internal {

namespace {

// Below this |cos ry| a rotation is taken as in gimbal lock: rx and rz are
// then one degree of freedom, and rx stays as it was.
constexpr double gimbal_lock = 1e-6;

}  // namespace

transform_t compose(const transform_t& a, const transform_t& b)
{
    transform_t c;
    multiply_rotations(a.r, b.r, c.r);
    rotate_vector(a.r, b.t, c.t);
    for (int i = 0; i < 3; ++i)
        c.t[i] += a.t[i];
    return c;
}

void bone_rotation(const double angles[3], double rotation[9])
{
    double sines[3], cosines[3];
    for (int k = 0; k < 3; ++k)
        bone_sincos(angles[k], &sines[k], &cosines[k]);
    euler_rotation_of(sines, cosines, rotation);
}

void euler_rotation_of(const double sines[3], const double cosines[3], double rotation[9])
{
    const double sa = sines[0], ca = cosines[0], sb = sines[1], cb = cosines[1], sc = sines[2], cc = cosines[2];
    rotation[0] = cc * cb;
    rotation[1] = cc * sb * sa - sc * ca;
    rotation[2] = cc * sb * ca + sc * sa;
    rotation[3] = sc * cb;
    rotation[4] = sc * sb * sa + cc * ca;
    rotation[5] = sc * sb * ca - cc * sa;
    rotation[6] = -sb;
    rotation[7] = cb * sa;
    rotation[8] = cb * ca;
}

void bone_angles(const double rotation[9], const double reference[3], double angles[3])
{
    const double* r = rotation;
    double cb = std::sqrt(r[0] * r[0] + r[3] * r[3]);
    double b = bone_atan2(-r[6], cb);
    auto nearest = [](double x, double to) {
        constexpr double turn = 2 * pi;
        constexpr double turns_per_radian = 1 / turn;
        return x + turn * std::floor((to - x) * turns_per_radian + 0.5);
    };
    if (cb < gimbal_lock) {
        double a = reference[0];
        double c = r[6] < 0 ? a - bone_atan2(r[1], r[4]) : bone_atan2(-r[1], r[4]) - a;
        angles[0] = a;
        angles[1] = nearest(b, reference[1]);
        angles[2] = nearest(c, reference[2]);
        return;
    }
    double a = bone_atan2(r[7], r[8]);
    double c = bone_atan2(r[3], r[0]);
    double first[3] = {nearest(a, reference[0]), nearest(b, reference[1]), nearest(c, reference[2])};
    double second[3] = {nearest(a + pi, reference[0]), nearest(pi - b, reference[1]), nearest(c + pi, reference[2])};
    double first_gap = 0, second_gap = 0;
    for (int k = 0; k < 3; ++k) {
        first_gap = std::max(first_gap, std::fabs(first[k] - reference[k]));
        second_gap = std::max(second_gap, std::fabs(second[k] - reference[k]));
    }
    std::memcpy(angles, second_gap < first_gap ? second : first, sizeof first);
}

}  // namespace smd_internal
