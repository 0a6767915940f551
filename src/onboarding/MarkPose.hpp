#pragma once
// The logo mark's geometry and its pose at a moment: each ring's turn, breathing transform and
// drifting colour, and the glowing core. Display-free; the mark view draws exactly this.
#include <array>
#include <cstdint>
#include <vector>

namespace ambrelle::onboarding {

struct MarkRing {
    double r0, r1;
    int n;
    double dash;  // 0: spokes from r0 to r1
    std::uint32_t hex;
    double turn, dir, breathe, phase;
};

struct MarkGeometry {
    double box;
    std::vector<MarkRing> rings;
    std::uint32_t core;
    double coreR, width;
    bool roundCap;
};

const MarkGeometry& markFull();
const MarkGeometry& markCompact();

// A 3×3 colour matrix: the hue rotation by `degrees`, then the saturation scaled by `saturation`.
struct MarkTint {
    std::array<double, 9> m;
    static MarkTint of(double degrees, double saturation);
    std::uint32_t apply(std::uint32_t hex) const;
};

// Tint i of the nine a mark drifts through (0 is the resting colour).
std::uint32_t markTint(std::uint32_t hex, int i);

struct Rgb {
    double r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};
Rgb rgbOf(std::uint32_t hex);

// 2×2 linear part applied about the mark's centre: x' = xx·x + xy·y, y' = yx·x + yy·y.
struct Affine {
    double xx = 1, xy = 0, yx = 0, yy = 1;
};

struct RingPose {
    double angle = 0;  // radians, clockwise on screen
    Affine breathe;
    Rgb colour;
};

struct MarkPose {
    std::vector<RingPose> rings;
    double coreScale = 0.85, coreOpacity = 0.85;
    Rgb coreColour;
};

// Cubic-bezier ease-in-ease-out (0.42, 0, 0.58, 1) at x in 0..1.
double easeInOut(double x);
// Where a forwards-then-backwards repeating animation of `duration` stands at `t`, 0..1.
double pingPong(double t, double duration);

// The pose at `t` seconds after the mark was built; `still` gives the resting pose.
MarkPose markPose(const MarkGeometry& g, bool mini, bool still, double t);

}  // namespace ambrelle::onboarding
