/*
 * Computes what the logo mark looks like at a given time, as plain numbers with no drawing. Two
 * fixed geometries supply the rings, and markPose turns one of them and a time into angles,
 * breathing transforms and colours. The changing values, apart from the steady rotation, come from
 * the same pair of steps: pingPong folds time into a 0 to 1 sweep, and easeInOut smooths it. No
 * state is kept between calls, so equal inputs give equal poses.
 */
#include "onboarding/MarkPose.hpp"

#include <algorithm>
#include <cmath>

namespace ambrelle::onboarding {

// Neighbouring rings have opposite `dir` signs and turn against each other. The outermost radius,
// 111, stays inside half the box, 114.
const MarkGeometry& markFull() {
    static const MarkGeometry g{228,
                                {{19, 29, 24, 0, 0xFF3D86, 70, +1, 9, 0},
                                 {36, 46, 36, 0, 0xE2369A, 95, -1, 11, 3},
                                 {54, 62, 44, 0, 0xBA5CE4, 120, +1, 13, 7},
                                 {71, 80, 56, 0, 0x8E4DDF, 150, -1, 10, 2},
                                 {87, 95, 66, 0, 0x6F7CF0, 185, +1, 14, 9},
                                 {103, 111, 80, 0, 0x37CFE3, 230, -1, 12, 5}},
                                0xF8E24E,
                                5,
                                2.6,
                                true};
    return g;
}

const MarkGeometry& markCompact() {
    // These rings have a non-zero `dash`, so their second radius is left at 0.
    static const MarkGeometry g{26,
                                {{4.5, 0, 12, 1.0, 0xFF2E9F, 16, -1, 9, 6},
                                 {7.7, 0, 18, 1.1, 0xB14AFF, 24, +1, 10, 1},
                                 {11, 0, 24, 1.15, 0x5EEAFF, 34, -1, 12, 4}},
                                0xFFD23F,
                                1.5,
                                2.0,
                                false};
    return g;
}

// Both matrices are stored row by row, and each row sums to 1, so greys stay grey. Zero degrees
// with a saturation of 1 gives the identity.
MarkTint MarkTint::of(double degrees, double s) {
    const double a = degrees * M_PI / 180, c = std::cos(a), n = std::sin(a);
    const std::array<double, 9> h{0.213 + c * 0.787 - n * 0.213, 0.715 - c * 0.715 - n * 0.715,
                                  0.072 - c * 0.072 + n * 0.928, 0.213 - c * 0.213 + n * 0.143,
                                  0.715 + c * 0.285 + n * 0.140, 0.072 - c * 0.072 - n * 0.283,
                                  0.213 - c * 0.213 - n * 0.787, 0.715 - c * 0.715 + n * 0.715,
                                  0.072 + c * 0.928 + n * 0.072};
    const std::array<double, 9> sat{0.213 + 0.787 * s, 0.715 - 0.715 * s, 0.072 - 0.072 * s,
                                    0.213 - 0.213 * s, 0.715 + 0.285 * s, 0.072 - 0.072 * s,
                                    0.213 - 0.213 * s, 0.715 - 0.715 * s, 0.072 + 0.928 * s};
    MarkTint t{};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) {
            double v = 0;
            // Saturation stands on the left of the product, so a colour goes through the hue
            // rotation first.
            for (int j = 0; j < 3; ++j) v += sat[r * 3 + j] * h[j * 3 + k];
            t.m[r * 3 + k] = v;
        }
    return t;
}

std::uint32_t MarkTint::apply(std::uint32_t hex) const {
    const double in[3] = {((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0, (hex & 0xFF) / 255.0};
    std::uint32_t out = 0;
    for (int r = 0; r < 3; ++r) {
        // A strong colour can leave the 0 to 1 range after the matrix. Without the clamp its value
        // would spill into the neighbouring channel's bits when packed.
        const double v = std::clamp(m[r * 3] * in[0] + m[r * 3 + 1] * in[1] + m[r * 3 + 2] * in[2], 0.0, 1.0);
        out = (out << 8) | static_cast<std::uint32_t>(std::lround(v * 255));
    }
    return out;
}

// Tint 0 is already turned by -14 degrees, so even the resting colour differs from the raw hex.
// Tint 8 reaches 18 degrees and a saturation of 1.15.
std::uint32_t markTint(std::uint32_t hex, int i) { return MarkTint::of(-14 + 4.0 * i, 1 + 0.01875 * i).apply(hex); }

Rgb rgbOf(std::uint32_t hex) {
    return {((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0, (hex & 0xFF) / 255.0};
}

double easeInOut(double x) {
    x = std::clamp(x, 0.0, 1.0);
    // Solve bx(u) = x for the curve's parameter, then take by(u).
    auto bez = [](double p1, double p2, double u) {
        const double v = 1 - u;
        return 3 * v * v * u * p1 + 3 * v * u * u * p2 + u * u * u;
    };
    // The curve's x rises steadily with u, so halving the interval always closes in on the answer;
    // 40 rounds leave an error near 2^-40. An input of 0.5 gives 0.5, and 0.25 gives about 0.129.
    double lo = 0, hi = 1, u = x;
    for (int i = 0; i < 40; ++i) {
        u = (lo + hi) / 2;
        if (bez(0.42, 0.58, u) < x) lo = u;
        else hi = u;
    }
    return bez(0, 1, u);
}

double pingPong(double t, double duration) {
    if (duration <= 0) return 0;
    // One full cycle is there and back. With a duration of 48, t = 60 gives 60 / 48 = 1.25, which
    // folds to 0.75 on the way back. Negative times count as 0.
    double u = std::fmod(std::max(t, 0.0), 2 * duration) / duration;
    return u > 1 ? 2 - u : u;
}

namespace {

Rgb mixRgb(const Rgb& a, const Rgb& b, double w) {
    return {a.r + (b.r - a.r) * w, a.g + (b.g - a.g) * w, a.b + (b.b - a.b) * w};
}

// The 48 s drift through the nine tints, eased over each pass.
Rgb hueAt(std::uint32_t hex, double t) {
    const double x = easeInOut(pingPong(t, 48)) * 8;
    // Capped at 7 because i + 1 is read as well: at x = 8 this mixes tints 7 and 8 with full
    // weight on 8, never asking for a ninth step.
    const int i = std::min(7, static_cast<int>(std::floor(x)));
    return mixRgb(rgbOf(markTint(hex, i)), rgbOf(markTint(hex, i + 1)), x - i);
}

// Scale then rotate, eased through the four breathing keys.
Affine breatheAt(double t, double duration) {
    struct Key {
        double at, sx, sy, deg;
    };
    static const Key keys[4] = {{0, 1, 1, 0}, {0.35, 1.035, 0.975, 4}, {0.7, 0.975, 1.03, -3}, {1, 1.015, 1.015, 0}};
    const double x = pingPong(t, duration);
    int k = 0;
    while (k < 2 && x > keys[k + 1].at) ++k;
    // k stops at 2, so a following key exists. At x = 0.525, halfway from 0.35 to 0.7, the scales
    // are 1.005 and 1.0025 and the angle is 0.5 degrees.
    const Key &a = keys[k], &b = keys[k + 1];
    const double w = easeInOut((x - a.at) / (b.at - a.at));
    const double sx = a.sx + (b.sx - a.sx) * w, sy = a.sy + (b.sy - a.sy) * w;
    const double r = (a.deg + (b.deg - a.deg) * w) * M_PI / 180, c = std::cos(r), s = std::sin(r);
    return {c * sx, -s * sy, s * sx, c * sy};
}

}  // namespace

MarkPose markPose(const MarkGeometry& g, bool mini, bool still, double t) {
    MarkPose p;
    const double speed = mini ? 3 : 1;
    for (const auto& ring : g.rings) {
        RingPose r;
        if (still) {
            r.colour = rgbOf(markTint(ring.hex, 0));
        } else {
            // Only the fraction of a turn is kept. A mini ring with `turn` 24 at t = 2 stands at 2
            // * 3 / 24, a quarter turn.
            r.angle = ring.dir * 2 * M_PI * std::fmod(t * speed / ring.turn, 1.0);
            // The phase shifts each ring along its own cycle so they don't breathe in step. It is
            // added in unscaled seconds, while the mini mark's cycle is three times shorter.
            r.breathe = breatheAt(t + ring.phase, ring.breathe / speed);
            r.colour = hueAt(ring.hex, t);
        }
        p.rings.push_back(r);
    }
    if (still) {
        // The core's scale and opacity keep their defaults of 0.85, which are also the low point
        // of the moving glow.
        p.coreColour = rgbOf(markTint(g.core, 0));
        return p;
    }
    const double glow = easeInOut(pingPong(t, mini ? 2 : 6));
    p.coreScale = 0.85 + 0.3 * glow;
    p.coreOpacity = 0.85 + 0.15 * glow;
    p.coreColour = hueAt(g.core, t);
    return p;
}

}  // namespace ambrelle::onboarding
