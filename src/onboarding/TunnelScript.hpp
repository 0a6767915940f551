#pragma once
// The tunnel backdrop's per-frame state: which look a screen asks for, the sixteen numbers the
// shader reads, and the step that eases toward each look or plays the two scripted sequences.
// Display-free, so every frame's choice can be checked without a GL context.
#include <optional>
#include <string>

namespace ambrelle::onboarding {

struct TunnelStyle {
    enum class Kind { progress, intro, bloom, ambient, ready, accent, mark, flight };
    Kind kind = Kind::ambient;
    double progress = 0;  // only for Kind::progress

    static TunnelStyle of(Kind k) { return {k, 0}; }
    static TunnelStyle ofProgress(double x) { return {Kind::progress, x}; }
    bool operator==(const TunnelStyle& o) const {
        return kind == o.kind && (kind != Kind::progress || progress == o.progress);
    }
};

// Handed to the shader as four vec4s, in this order.
struct TunnelUniforms {
    float resX = 0, resY = 0, t = 0, z = 0;
    float scene = 0, calm = 0, open = 1, q = 2;
    float cz = 0, roll = 0, intensity = 0.5f, mark = 0;
    float reveal = 0, markScale = 1, fade = 1, pad = 0;
};
static_assert(sizeof(TunnelUniforms) == 64);

// The eased look; starts closed, so a new tunnel opens itself.
struct TunnelLook {
    float open = 0, calm = 0.5f, intensity = 0.4f, speed = 0.2f, mark = 0, reveal = 0, scene = 0;
    bool operator==(const TunnelLook&) const = default;
};

// x clamped to 0..1, then x·x·(3 − 2x).
float smooth(float x);

// What an eased style aims for at `d` seconds into it; held values are taken from `cur`.
TunnelLook tunnelTargets(const TunnelStyle& style, float d, const TunnelLook& cur);
// The values a scripted style (intro, bloom) writes at `d`; other styles give `cur` unchanged.
TunnelLook tunnelScripted(const TunnelStyle& style, float d, const TunnelLook& cur, bool reduceMotion);
bool tunnelScriptedStyle(const TunnelStyle& style);

class TunnelScript {
public:
    // `now` is the host time in seconds at creation.
    TunnelScript(bool reduceMotion, double now);

    // Storing a different style restarts its time; an equal one changes nothing.
    void setStyle(const TunnelStyle& style);
    const TunnelStyle& style() const { return style_; }

    // One frame at host time `now` for a drawable of `w` by `h` pixels. True exactly once in the
    // script's life: in the frame that ended an intro or bloom.
    bool step(double now, float w, float h);

    const TunnelUniforms& uniforms() const { return u_; }
    const TunnelLook& look() const { return cur_; }
    double clock() const { return clock_; }
    bool reduceMotion() const { return reduce_; }
    bool fired() const { return fired_; }

private:
    TunnelStyle style_;
    bool reduce_;
    bool fired_ = false;
    TunnelUniforms u_;
    double clock_ = 0;
    double styleStart_ = 0;
    double last_;
    TunnelLook cur_;
};

// Whether the view draws every frame. Reduced motion draws only on demand; AMBRELLE_NO_PAUSE
// "1" always runs; otherwise only a mapped window that is neither minimised nor inactive runs.
enum class TunnelRun { onDemand, running, paused };
TunnelRun tunnelRun(bool reduceMotion, const std::optional<std::string>& noPause, bool inWindow, bool mapped,
                    bool minimised, bool active);

}  // namespace ambrelle::onboarding
