/*
 * Turns a style and the frame time into the numbers the tunnel shader reads. step() advances a
 * clock, takes the look either from the intro or bloom script or by easing toward the style's
 * targets, and copies it to the uniforms. Time within a style counts from the last setStyle() that
 * changed it, while tunnelRun() separately decides whether frames keep being drawn.
 */
#include "onboarding/TunnelScript.hpp"

#include <algorithm>
#include <cmath>

namespace ambrelle::onboarding {

using K = TunnelStyle::Kind;

float smooth(float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    return x * x * (3 - 2 * x);
}

bool tunnelScriptedStyle(const TunnelStyle& style) { return style.kind == K::intro || style.kind == K::bloom; }

// Values stand in the order open, calm, intensity, speed, mark, reveal, scene. Progress 0.5 gives
// 1, 0.31, 0.71, 0.87, 0, 0, 0.8. A field taken from cur stays where it is, as easing to itself
// moves nothing.
TunnelLook tunnelTargets(const TunnelStyle& style, float d, const TunnelLook& cur) {
    TunnelLook t;
    switch (style.kind) {
    case K::progress: {
        const float x = static_cast<float>(std::clamp(style.progress, 0.0, 1.0));
        t = {1, 0.42f - 0.22f * x, 0.42f + 0.58f * x, 0.22f + 1.3f * x, 0, 0, 1.6f * x};
        break;
    }
    case K::ambient: t = {1, 0.62f, 0.42f, 0.16f, 0, 0, 0.35f}; break;
    case K::ready: t = {1, 0.15f, 1, d < 1.2f ? 2.6f : 0.4f, 0, cur.reveal, 2}; break;
    case K::accent: t = {1, 0.25f, 0.55f, 0.12f, 0, cur.reveal, 0.2f}; break;
    case K::mark: t = {0.2f, 0, 0.5f, 0.08f, 1, 1, cur.scene}; break;
    case K::flight: t = {1, 0, 0.92f, 1.5f, 0, 0, 1 + 0.95f * std::sin(0.11f * d)}; break;
    case K::intro:
    case K::bloom: t = cur; break;
    }
    return t;
}

TunnelLook tunnelScripted(const TunnelStyle& style, float d, const TunnelLook& cur, bool reduceMotion) {
    TunnelLook v = cur;
    if (style.kind == K::intro) {
        // Up to 3.2 s the tunnel opens and speed swells from 0.5 to 5 at d = 1.8 and back;
        // afterwards open falls to 0.25, reached at 4.2 s, while mark and reveal rise to 1.
        if (d < 3.2f) {
            v.open = smooth(d / 0.8f);
            const float s = std::max(0.0f, (d - 0.4f) / 2.8f);
            v.speed = s >= 1 ? 0.5f : 0.5f + 4.5f * std::sin(3.1415925f * s);
        } else {
            v.open = 1 - 0.75f * smooth(d - 3.2f);
            v.speed = 0.25f;
        }
        v.calm = 0;
        v.intensity = 0.65f + 0.35f * smooth(d / 2);
        v.scene = std::min(d / 2, 1.7f);
        v.mark = smooth((d - 3.1f) / 1.1f);
        v.reveal = smooth((d - 3.2f) / 1.3f);
    } else if (style.kind == K::bloom) {
        v.open = 0.25f;
        v.calm = 0;
        v.intensity = 0.8f;
        v.speed = 0.3f;
        v.mark = 1;
        // Under reduced motion the clock stands still and d stays 0, so smooth() would keep the
        // reveal at 0.
        v.reveal = reduceMotion ? 1 : smooth(d / 0.6f);
    }
    return v;
}

TunnelScript::TunnelScript(bool reduceMotion, double now) : reduce_(reduceMotion), last_(now) {}

void TunnelScript::setStyle(const TunnelStyle& style) {
    if (style == style_) return;
    style_ = style;
    styleStart_ = clock_;
}

bool TunnelScript::step(double now, float w, float h) {
    // After a pause of 10 s the frame still counts as 0.05 s, so nothing leaps ahead.
    const float dt = static_cast<float>(std::min(now - last_, 0.05));
    last_ = now;
    if (!reduce_) clock_ += dt;
    const float d = static_cast<float>(clock_ - styleStart_);

    if (tunnelScriptedStyle(style_)) {
        cur_ = tunnelScripted(style_, d, cur_, reduce_);
    } else {
        const TunnelLook t = tunnelTargets(style_, d, cur_);
        if (reduce_) {
            cur_ = t;
        } else {
            // An exponential share keeps the easing independent of the frame rate: about 0.052 of
            // the distance at 60 frames a second, 0.148 at the 0.05 s cap.
            const float k = 1 - std::exp(-3.2f * dt);
            cur_.open += k * (t.open - cur_.open);
            cur_.calm += k * (t.calm - cur_.calm);
            cur_.intensity += k * (t.intensity - cur_.intensity);
            cur_.speed += k * (t.speed - cur_.speed);
            cur_.mark += k * (t.mark - cur_.mark);
            cur_.reveal += k * (t.reveal - cur_.reveal);
            cur_.scene += 0.4f * k * (t.scene - cur_.scene);
        }
    }

    u_.z += cur_.speed * dt;
    u_.cz = 0.6f * u_.z;
    if (reduce_) {
        u_.roll = 0;
    } else {
        u_.roll = 0.035f * std::sin(0.21f * static_cast<float>(clock_));
        if (style_.kind == K::intro) u_.roll += 0.06f * std::sin(1.1f * d);
    }
    u_.t = static_cast<float>(clock_);
    u_.calm = cur_.calm;
    u_.open = cur_.open;
    u_.intensity = cur_.intensity;
    u_.mark = cur_.mark;
    u_.reveal = cur_.reveal;
    u_.scene = cur_.scene;
    u_.markScale = style_.kind == K::mark ? 2 : 0.7f;
    u_.resX = w;
    u_.resY = h;

    const bool ended = (style_.kind == K::intro && d > 5.2f) || (style_.kind == K::bloom && d > 1);
    // fired_ belongs to the script, not the style, so a bloom that follows a finished intro
    // returns false.
    if (ended && !fired_) {
        fired_ = true;
        return true;
    }
    return false;
}

TunnelRun tunnelRun(bool reduceMotion, const std::optional<std::string>& noPause, bool inWindow, bool mapped,
                    bool minimised, bool active) {
    // Reduced motion is tested first and so wins over a noPause of "1".
    if (reduceMotion) return TunnelRun::onDemand;
    if (noPause && *noPause == "1") return TunnelRun::running;
    return inWindow && mapped && !minimised && active ? TunnelRun::running : TunnelRun::paused;
}

}  // namespace ambrelle::onboarding
