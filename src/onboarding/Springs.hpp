#pragma once
// The curves screens move along: a damped spring given by its response and damping fraction,
// and the plain eases. Each maps seconds since the start to progress from 0 towards 1.
namespace ambrelle::onboarding {

struct Spring {
    double response = 0.55;  // seconds of one undamped period
    double damping = 0.9;    // fraction of critical damping
    // Progress at `t` seconds of a move from rest at 0 to rest at 1.
    double at(double t) const;
    // Seconds until the move stays within 0.001 of its end.
    double settle() const;
};

// The shared spring of every screen, and the faster one of a pressed glowing button.
inline constexpr Spring motionSpring{0.55, 0.9};
inline constexpr Spring pressSpring{0.25, 0.8};

// A value moving on a spring towards a target that may change mid-way: a new target starts from
// where the value is, at the speed it has, so an interrupted move never jumps.
struct SpringMotion {
    Spring spring{};
    double value = 0;
    double velocity = 0;  // per second
    double target = 0;
    // Moves `seconds` on along the spring; at rest within 0.001 of the target it stands on it.
    void advance(double seconds);
    bool resting() const { return value == target && velocity == 0; }
};

enum class Ease { linear, in, out, inOut };

struct Curve {
    enum class Kind { spring, ease } kind = Kind::ease;
    Spring spring{};
    Ease ease = Ease::inOut;
    double seconds = 0.45;
    double at(double t) const;
    double duration() const;
};

Curve springCurve(Spring s = motionSpring);
Curve easeCurve(Ease e, double seconds);
// The shared fade: ease-in-out of 0.45 s.
Curve fadeCurve();

// The standard cubic-bezier eases at x in 0..1.
double ease(Ease e, double x);

}  // namespace ambrelle::onboarding
