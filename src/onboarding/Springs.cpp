/*
 * Computes motion over time in closed form. A Spring gives progress from rest to rest,
 * SpringMotion carries a value and its speed towards a target that may move, and Curve puts
 * springs and bezier eases behind one at() and duration(). A spring's response must be above zero,
 * since the angular frequency is 2π divided by it.
 */
#include "onboarding/Springs.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace ambrelle::onboarding {

double Spring::at(double t) const {
    if (t <= 0) return 0;
    const double w0 = 2 * M_PI / response;
    if (damping >= 1) return 1 - std::exp(-w0 * t) * (1 + w0 * t);
    const double decay = damping * w0, wd = w0 * std::sqrt(1 - damping * damping);
    return 1 - std::exp(-decay * t) * (std::cos(wd * t) + decay / wd * std::sin(wd * t));
}

double Spring::settle() const {
    // The last moment the move is more than 0.001 from its end, found once per spring.
    static std::map<std::pair<double, double>, double> known;
    auto [it, fresh] = known.try_emplace({response, damping}, 0.0);
    if (fresh) {
        // Scans backwards from the limit, about 12.2 s for 0.55 and 0.9, because an overshoot can
        // leave the band again after a first entry; the first hit from the end is the last moment
        // outside.
        const double step = 0.001, limit = 20 * response / std::max(damping, 0.05);
        for (double t = limit; t > 0; t -= step)
            if (std::abs(1 - at(t)) > 0.001) {
                it->second = t + step;
                break;
            }
    }
    return it->second;
}

void SpringMotion::advance(double seconds) {
    if (resting() || seconds <= 0) return;
    // The damped oscillator around the target, solved in closed form from the present state.
    const double w0 = 2 * M_PI / spring.response, y0 = value - target, v0 = velocity;
    double y, v;
    if (spring.damping >= 1) {
        const double b = v0 + w0 * y0, e = std::exp(-w0 * seconds);
        y = (y0 + b * seconds) * e;
        v = (b - w0 * (y0 + b * seconds)) * e;
    } else {
        const double decay = spring.damping * w0, wd = w0 * std::sqrt(1 - spring.damping * spring.damping);
        const double b = (v0 + decay * y0) / wd, e = std::exp(-decay * seconds);
        const double c = std::cos(wd * seconds), s = std::sin(wd * seconds);
        y = e * (y0 * c + b * s);
        v = e * ((b * wd - decay * y0) * c - (y0 * wd + decay * b) * s);
    }
    // Both limits must hold: a value crossing its target at speed is near it but not at rest.
    // Landing exactly on the target makes resting(), which compares for equality, true.
    if (std::abs(y) < 0.001 && std::abs(v) < 0.01) {
        value = target;
        velocity = 0;
        return;
    }
    value = target + y;
    velocity = v;
}

namespace {

// Halves the range of u forty times to match x, then returns y there; this needs x to rise with u.
// For inOut at x = 0.5, u is 0.5 and so is the result.
double bezier(double p1x, double p1y, double p2x, double p2y, double x) {
    auto at = [](double a, double b, double u) {
        const double v = 1 - u;
        return 3 * v * v * u * a + 3 * v * u * u * b + u * u * u;
    };
    double lo = 0, hi = 1, u = x;
    for (int i = 0; i < 40; ++i) {
        u = (lo + hi) / 2;
        if (at(p1x, p2x, u) < x) lo = u;
        else hi = u;
    }
    return at(p1y, p2y, u);
}

}  // namespace

double ease(Ease e, double x) {
    x = std::clamp(x, 0.0, 1.0);
    switch (e) {
    case Ease::linear: return x;
    case Ease::in: return bezier(0.42, 0, 1, 1, x);
    case Ease::out: return bezier(0, 0, 0.58, 1, x);
    case Ease::inOut: return bezier(0.42, 0, 0.58, 1, x);
    }
    return x;
}

double Curve::at(double t) const {
    // The step to exactly 1 at settle() drops a remainder of about 0.001 at most.
    if (kind == Kind::spring) return t >= spring.settle() ? 1 : spring.at(t);
    return seconds <= 0 ? 1 : onboarding::ease(this->ease, t / seconds);
}

double Curve::duration() const { return kind == Kind::spring ? spring.settle() : seconds; }

Curve springCurve(Spring s) { return {Curve::Kind::spring, s, Ease::inOut, 0}; }
Curve easeCurve(Ease e, double seconds) { return {Curve::Kind::ease, {}, e, seconds}; }
Curve fadeCurve() { return easeCurve(Ease::inOut, 0.45); }

}  // namespace ambrelle::onboarding
