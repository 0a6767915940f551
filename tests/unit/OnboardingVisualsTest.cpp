/*
 * Checks the numbers behind the opening animation without drawing anything: the tunnel's look, the
 * pose of the ring mark, springs and intro timings, plus the probe for installed memory. Animation
 * time is passed in as plain numbers, so seconds of motion run at once and repeat exactly.
 * TunnelScript keeps state between calls: setStyle chooses a style, step advances the time and
 * moves the look toward that style, and look and uniforms give the result, so a test steps before
 * it reads. The memory cases build small directory trees in a temporary folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "onboarding/IntroTimeline.hpp"
#include "onboarding/MarkPose.hpp"
#include "onboarding/MemoryProbe.hpp"
#include "onboarding/Springs.hpp"
#include "onboarding/TunnelScript.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle::onboarding;
using K = TunnelStyle::Kind;
namespace fs = std::filesystem;

namespace {

// Runs frames of `dt` seconds until `seconds` of host time have passed; true if the script ended.
int runFor(TunnelScript& s, double& now, double seconds, double dt = 1.0 / 60) {
    // Counts the frames on which step reports an end, so a caller can tell a single end from a
    // repeated one.
    int ends = 0;
    // The 1e-9 absorbs rounding in the running sum, which could otherwise leave t just below
    // seconds and add a frame. now belongs to the caller, so consecutive runs continue one
    // timeline.
    for (double t = 0; t < seconds - 1e-9; t += dt) {
        now += dt;
        ends += s.step(now, 1440, 900) ? 1 : 0;
    }
    return ends;
}

}  // namespace

TEST(TunnelScript, EasedTargetsPerStyle) {
    // The fields all differ, so a target that is simply held shows by its number: reveal stays 0.7
    // under ready and accent, and scene stays 1.3 under mark.
    const TunnelLook cur{0.5f, 0.3f, 0.6f, 1, 0.2f, 0.7f, 1.3f};
    // Progress is clamped to 0..1 and then moves the values in straight lines: at 0.5 speed is
    // 0.22 + 1.3 × 0.5 = 0.87, and 2 gives the same as 1, 1.52. d is the time spent in the style;
    // ready drops its speed from 2.6 to 0.4 between 1.1 and 1.3.
    struct Case {
        TunnelStyle style;
        float d;
        TunnelLook want;
    } cases[] = {
        {TunnelStyle::ofProgress(0.5), 0, {1, 0.31f, 0.71f, 0.87f, 0, 0, 0.8f}},
        {TunnelStyle::ofProgress(2), 0, {1, 0.2f, 1, 1.52f, 0, 0, 1.6f}},
        {TunnelStyle::ofProgress(-1), 0, {1, 0.42f, 0.42f, 0.22f, 0, 0, 0}},
        {TunnelStyle::of(K::ambient), 9, {1, 0.62f, 0.42f, 0.16f, 0, 0, 0.35f}},
        {TunnelStyle::of(K::ready), 1.1f, {1, 0.15f, 1, 2.6f, 0, 0.7f, 2}},
        {TunnelStyle::of(K::ready), 1.3f, {1, 0.15f, 1, 0.4f, 0, 0.7f, 2}},
        {TunnelStyle::of(K::accent), 0, {1, 0.25f, 0.55f, 0.12f, 0, 0.7f, 0.2f}},
        {TunnelStyle::of(K::mark), 0, {0.2f, 0, 0.5f, 0.08f, 1, 1, 1.3f}},
        {TunnelStyle::of(K::flight), 10, {1, 0, 0.92f, 1.5f, 0, 0, 1 + 0.95f * std::sin(1.1f)}},
    };
    for (const auto& c : cases) {
        const TunnelLook got = tunnelTargets(c.style, c.d, cur);
        SCOPED_TRACE(static_cast<int>(c.style.kind));
        EXPECT_NEAR(got.open, c.want.open, 1e-5);
        EXPECT_NEAR(got.calm, c.want.calm, 1e-5);
        EXPECT_NEAR(got.intensity, c.want.intensity, 1e-5);
        EXPECT_NEAR(got.speed, c.want.speed, 1e-5);
        EXPECT_NEAR(got.mark, c.want.mark, 1e-5);
        EXPECT_NEAR(got.reveal, c.want.reveal, 1e-5);
        EXPECT_NEAR(got.scene, c.want.scene, 1e-5);
    }
}

TEST(TunnelScript, ScriptedValuesAlongTheIntroAndBloom) {
    const TunnelLook cur{};
    // The stages overlap. Speed follows half a sine that starts at 0.4 and is 2.8 long, so
    // halfway, at 1.8, it peaks at 0.5 + 4.5 = 5. Scene is d / 2 until it is held at 1.7. Mark
    // fades in from 3.1 over 1.1 and reveal from 3.2 over 1.3, hence smooth(1 / 1.3) at 4.2. Bloom
    // starts with a full mark and is half revealed at 0.3.
    struct Case {
        K kind;
        float d;
        float open, speed, intensity, scene, mark, reveal;
    } cases[] = {
        {K::intro, 0, 0, 0.5f, 0.65f, 0, 0, 0},
        {K::intro, 0.8f, 1, 0.5f + 4.5f * std::sin(3.1415925f * (0.4f / 2.8f)), 0.65f + 0.35f * smooth(0.4f), 0.4f, 0, 0},
        {K::intro, 1.8f, 1, 5, 0.65f + 0.35f * smooth(0.9f), 0.9f, 0, 0},
        {K::intro, 3.2f, 1, 0.25f, 1, 1.6f, smooth(0.1f / 1.1f), 0},
        {K::intro, 4.2f, 0.25f, 0.25f, 1, 1.7f, 1, smooth(1 / 1.3f)},
        {K::bloom, 0.3f, 0.25f, 0.3f, 0.8f, 0, 1, 0.5f},
        {K::bloom, 0.6f, 0.25f, 0.3f, 0.8f, 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.d);
        const TunnelLook v = tunnelScripted(TunnelStyle::of(c.kind), c.d, cur, false);
        EXPECT_NEAR(v.open, c.open, 1e-4);
        EXPECT_NEAR(v.speed, c.speed, 1e-4);
        EXPECT_NEAR(v.intensity, c.intensity, 1e-4);
        EXPECT_NEAR(v.scene, c.scene, 1e-4);
        EXPECT_NEAR(v.mark, c.mark, 1e-4);
        EXPECT_NEAR(v.reveal, c.reveal, 1e-4);
        EXPECT_EQ(v.calm, 0);
    }
    // Reduced motion shows the bloom fully revealed from its first instant.
    EXPECT_EQ(tunnelScripted(TunnelStyle::of(K::bloom), 0, cur, true).reveal, 1);
}

TEST(TunnelScript, SmoothHandlesTheRangeEnds) {
    // The curve is x² × (3 - 2x), so 0.25 gives 0.0625 × 2.5 = 0.15625. Values are clamped outside
    // 0..1, which a stage that has not begun or is already over relies on.
    const std::pair<float, float> cases[] = {{-1, 0}, {0, 0}, {0.5f, 0.5f}, {0.25f, 0.15625f}, {1, 1}, {3, 1}};
    for (auto [x, want] : cases) EXPECT_FLOAT_EQ(smooth(x), want) << x;
}

TEST(TunnelScript, FrameStepEasesCapsAndCarriesTheUniforms) {
    double now = 100;
    TunnelScript s(false, now);
    // A fresh ambient tunnel opens from closed at the 3.2-per-second rate.
    now += 0.05;
    s.step(now, 1440, 900);
    // The gap to the target shrinks by exp(-3.2 × 0.05), which leaves open at about 0.148 after
    // one frame.
    EXPECT_NEAR(s.look().open, 1 - std::exp(-3.2f * 0.05f), 1e-6);
    // scene heads for ambient's 0.35 but covers only 0.4 of the fraction that open does, reaching
    // about 0.021.
    EXPECT_NEAR(s.look().scene, 0.4f * (1 - std::exp(-3.2f * 0.05f)) * 0.35f, 1e-6);
    // A late frame moves the clock by at most 0.05 s.
    now += 10;
    s.step(now, 1440, 900);
    // 0.05 from the first frame plus a capped 0.05 from the one that came 10 s late. Without the
    // cap, a stalled window would leap ahead in its animation.
    EXPECT_NEAR(s.clock(), 0.1, 1e-6);
    const TunnelUniforms& u = s.uniforms();
    EXPECT_EQ(u.resX, 1440);
    EXPECT_EQ(u.resY, 900);
    EXPECT_FLOAT_EQ(u.t, 0.1f);
    EXPECT_FLOAT_EQ(u.cz, 0.6f * u.z);
    EXPECT_FLOAT_EQ(u.markScale, 0.7f);
    // The sine gets 0.021 at a clock of 0.1, so roll depends on the capped clock and not on host
    // time.
    EXPECT_NEAR(u.roll, 0.035f * std::sin(0.021f), 1e-6);
    EXPECT_EQ(u.q, 2);
    EXPECT_EQ(u.fade, 1);
    EXPECT_EQ(u.pad, 0);
    s.setStyle(TunnelStyle::of(K::mark));
    s.step(now + 0.01, 1, 1);
    // markScale switches with the style in a single frame, without the easing that open goes
    // through.
    EXPECT_FLOAT_EQ(s.uniforms().markScale, 2);
}

TEST(TunnelScript, AStyleChangeRestartsItsTimeAndAnEqualOneDoesNot) {
    double now = 0;
    TunnelScript s(false, now);
    s.setStyle(TunnelStyle::of(K::ready));
    runFor(s, now, 1.0);
    s.setStyle(TunnelStyle::of(K::ready));  // equal: the burst keeps running out
    runFor(s, now, 3.0);
    // After four seconds the burst is over, and speed has eased down toward ready's 0.4.
    EXPECT_LT(s.look().speed, 1.0f);
    // Passing through accent makes the next ready a real change, even with no frame in between, so
    // its time starts from zero.
    s.setStyle(TunnelStyle::of(K::accent));
    s.setStyle(TunnelStyle::of(K::ready));  // a fresh burst
    runFor(s, now, 1.0);
    EXPECT_GT(s.look().speed, 2.0f);
    // progress values are styles of their own
    EXPECT_FALSE(TunnelStyle::ofProgress(0.2) == TunnelStyle::ofProgress(0.3));
    // The second field does not count for ambient, so a leftover value there cannot pass for a
    // change of style.
    EXPECT_TRUE((TunnelStyle::of(K::ambient) == TunnelStyle{K::ambient, 5}));
}

TEST(TunnelScript, RevealIsHeldAfterReadyAndEasesBackAfterAmbient) {
    double now = 0;
    TunnelScript s(false, now);
    s.setStyle(TunnelStyle::of(K::mark));
    runFor(s, now, 4);
    // ready and accent aim at the current reveal instead of a number of their own, so two more
    // seconds must leave this value as it is. Ambient aims at 0 and brings it below 0.05 within
    // three.
    const float revealed = s.look().reveal;
    EXPECT_GT(revealed, 0.9f);
    s.setStyle(TunnelStyle::of(K::ready));
    runFor(s, now, 1);
    s.setStyle(TunnelStyle::of(K::accent));
    runFor(s, now, 1);
    EXPECT_FLOAT_EQ(s.look().reveal, revealed);
    s.setStyle(TunnelStyle::of(K::ambient));
    runFor(s, now, 3);
    EXPECT_LT(s.look().reveal, 0.05f);
}

TEST(TunnelScript, TheIntroEndsOnceAfterItsRunAndABloomAfterItDoesNotEndAgain) {
    double now = 0;
    TunnelScript s(false, now);
    s.setStyle(TunnelStyle::of(K::intro));
    // The end falls between 5.15 and 5.35 s, a window wide enough for frame rounding. The two
    // seconds after it show that the end is not reported again on later frames.
    EXPECT_EQ(runFor(s, now, 5.15), 0);
    EXPECT_EQ(runFor(s, now, 0.2), 1);
    EXPECT_EQ(runFor(s, now, 2), 0);
    s.setStyle(TunnelStyle::of(K::bloom));
    EXPECT_EQ(runFor(s, now, 2), 0);

    // A new script is needed because s has already reported its one end. Here the bloom is the
    // first to finish, between 0.95 and 1.05 s.
    TunnelScript b(false, now);
    b.setStyle(TunnelStyle::of(K::bloom));
    EXPECT_EQ(runFor(b, now, 0.95), 0);
    EXPECT_EQ(runFor(b, now, 0.1), 1);
}

TEST(TunnelScript, ReducedMotionStandsStillButStillTravels) {
    double now = 0;
    TunnelScript s(true, now);
    s.setStyle(TunnelStyle::of(K::intro));
    // Frames of 0.05 s sit exactly at the step cap, so 160 of them cover the full 8 s and z can be
    // checked against that time.
    EXPECT_EQ(runFor(s, now, 8, 0.05), 0);
    // With the clock held at 0, the intro keeps its first look, open 0 included, and does not
    // reach its end.
    EXPECT_EQ(s.clock(), 0);
    EXPECT_EQ(s.uniforms().open, 0);
    EXPECT_EQ(s.uniforms().roll, 0);
    EXPECT_NEAR(s.uniforms().z, 0.5f * 8, 1e-3);  // speed 0.5 at the intro's first instant
    s.setStyle(TunnelStyle::of(K::ready));
    s.step(now + 1, 1, 1);
    // Equality without a tolerance: under reduced motion the style's speed is taken over at once,
    // not eased.
    EXPECT_EQ(s.look().speed, 2.6f);
}

TEST(TunnelScript, RunsOnlyWhenItCanBeSeen) {
    const std::optional<std::string> none, one{"1"}, other{"true"};
    // reduce wins first and gives onDemand even with the override set. An override of exactly "1"
    // then keeps the tunnel running though it is out of the window, unmapped, minimised and
    // inactive; "true" has no effect. Otherwise four conditions must hold together, and each of
    // the last four rows breaks one of them.
    struct Case {
        bool reduce;
        std::optional<std::string> noPause;
        bool inWindow, mapped, minimised, active;
        TunnelRun want;
    } cases[] = {
        {true, one, true, true, false, true, TunnelRun::onDemand},
        {false, one, false, false, true, false, TunnelRun::running},
        {false, other, true, true, true, true, TunnelRun::paused},
        {false, none, true, true, false, true, TunnelRun::running},
        {false, none, false, true, false, true, TunnelRun::paused},
        {false, none, true, false, false, true, TunnelRun::paused},
        {false, none, true, true, true, true, TunnelRun::paused},
        {false, none, true, true, false, false, TunnelRun::paused},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tunnelRun(c.reduce, c.noPause, c.inWindow, c.mapped, c.minimised, c.active), c.want)
            << c.reduce << c.inWindow << c.mapped << c.minimised << c.active;
}

TEST(MarkPose, TintsFollowTheFilterMatrices) {
    // Identity keeps every colour; the still mark's first ring is its colour turned by -14°.
    for (std::uint32_t hex : {0xFF3D86u, 0x37CFE3u, 0x000000u, 0xFFFFFFu})
        EXPECT_EQ(MarkTint::of(0, 1).apply(hex), hex);
    // Tints 0 and 8 are the two ends of the hue drift tested further down, which compares against
    // them.
    EXPECT_EQ(markTint(0xFF3D86, 0), 0xF43DA9u);
    EXPECT_EQ(markTint(0xFF3D86, 8), 0xFF3B54u);
    EXPECT_EQ(markTint(0xF8E24E, 0), 0xFFD759u);
    // The third argument asks for the still mark, so the time of 37 s has no effect and the core
    // rests at the low end of its glow.
    const MarkPose still = markPose(markFull(), false, true, 37);
    EXPECT_EQ(still.rings[0].colour, rgbOf(0xF43DA9));
    EXPECT_EQ(still.rings[0].angle, 0);
    EXPECT_EQ(still.coreScale, 0.85);
    EXPECT_EQ(still.coreOpacity, 0.85);
}

TEST(MarkPose, PresetsHaveTheirShapes) {
    const MarkGeometry& full = markFull();
    const MarkGeometry& compact = markCompact();
    EXPECT_TRUE(full.roundCap);
    EXPECT_FALSE(compact.roundCap);
    // A ring added to a preset must keep that preset's dash rule: zero in full, above zero in
    // compact.
    for (const auto& r : full.rings) EXPECT_EQ(r.dash, 0);
    for (const auto& r : compact.rings) EXPECT_GT(r.dash, 0);
    EXPECT_EQ(full.rings.front().n, 24);
    EXPECT_EQ(full.rings.back().hex, 0x37CFE3u);
    EXPECT_EQ(compact.rings.back().turn, 34);
}

TEST(MarkPose, RingsTurnBreatheAndGlowInTime) {
    const MarkGeometry& g = markFull();
    // Rings are indexed from 0, while the notes count from 1. A quarter turn at 23.75 s means a 95
    // s period for ring 2. In the mini case 4 s count as 12 of 16, three quarters of a turn
    // backwards, and the angle is not wrapped, so -3π/2 is expected.
    struct Case {
        bool mini;
        double t;
        int ring;
        double angle;
    } turns[] = {
        {false, 0, 0, 0},
        {false, 17.5, 0, M_PI / 2},          // a quarter of ring 1's 70 s turn
        {false, 23.75, 1, -M_PI / 2},        // ring 2 turns the other way
        {true, 4, 0, -2 * M_PI * 12 / 16},   // mini: three times faster
    };
    for (const auto& c : turns) {
        const MarkPose p = markPose(c.mini ? markCompact() : g, c.mini, false, c.t);
        EXPECT_NEAR(p.rings[c.ring].angle, c.angle, 1e-9) << c.t;
    }
    // Ring 3 starts 7 s into its 13 s breath; ring 1 starts at rest.
    const MarkPose start = markPose(g, false, false, 0);
    EXPECT_DOUBLE_EQ(start.rings[0].breathe.xx, 1);
    EXPECT_NE(start.rings[2].breathe.xx, 1);
    // At 0.35 of ring 1's breath: scaled 1.035 × 0.975, then turned +4°.
    const Affine key = markPose(g, false, false, 0.35 * 9).rings[0].breathe;
    const double r = 4 * M_PI / 180;
    // yx shows the order of the two operations: scaling first gives sin(r) × 1.035, while turning
    // first would give sin(r) × 0.975.
    EXPECT_NEAR(key.xx, std::cos(r) * 1.035, 1e-6);
    EXPECT_NEAR(key.yx, std::sin(r) * 1.035, 1e-6);
    EXPECT_NEAR(key.yy, std::cos(r) * 0.975, 1e-6);
    // The core glows from 0.85 to 1.15 over 6 s (2 s mini) and back.
    EXPECT_NEAR(markPose(g, false, false, 6).coreScale, 1.15, 1e-9);
    EXPECT_NEAR(markPose(g, false, false, 12).coreScale, 0.85, 1e-9);
    // Opacity tops out at 1.0, unlike the scale, which goes on to 1.15.
    EXPECT_NEAR(markPose(markCompact(), true, false, 2).coreOpacity, 1.0, 1e-9);
    // The hue drifts to tint 8 at 48 s and back at 96 s.
    EXPECT_NEAR(markPose(g, false, false, 48).rings[0].colour.b, rgbOf(markTint(0xFF3D86, 8)).b, 1e-9);
    // Blue separates the two tints clearly: 0xA9 at tint 0 against 0x54 at tint 8.
    EXPECT_NEAR(markPose(g, false, false, 96).rings[0].colour.b, rgbOf(markTint(0xFF3D86, 0)).b, 1e-9);
}

TEST(MarkPose, PingPongPlaysForwardsThenBackwards) {
    // Every second run goes backwards: 12.5 is 0.25 into the second, so 1 - 0.25 = 0.75. 25 is
    // halfway through the third, which runs forwards again.
    const std::tuple<double, double, double> cases[] = {{0, 10, 0}, {2.5, 10, 0.25}, {10, 10, 1},
                                                        {12.5, 10, 0.75}, {20, 10, 0}, {25, 10, 0.5}};
    for (auto [t, d, want] : cases) EXPECT_NEAR(pingPong(t, d), want, 1e-12) << t;
}

TEST(Springs, SettleAtTheirEndAndEasesKeepTheirEnds) {
    for (Spring s : {motionSpring, pressSpring, Spring{0.5, 1.0}, Spring{0.3, 0.5}}) {
        EXPECT_EQ(s.at(0), 0);
        const double settle = s.settle();
        EXPECT_GT(settle, 0);
        // The settle time has to be when the curve stays within 0.001 of 1, not when it first gets
        // there: a spring that overshoots passes through 1 early and leaves it again.
        for (double t = settle; t < settle + 2; t += 0.01) EXPECT_NEAR(s.at(t), 1, 0.001) << s.response;
        // Guards the other side, since a settle time that was far too long would pass the loop
        // above.
        EXPECT_GT(std::abs(1 - s.at(settle * 0.3)), 0.001);
    }
    // A lightly damped spring overshoots; a critically damped one never does.
    bool over = false;
    for (double t = 0; t < 2; t += 0.005) {
        over = over || (Spring{0.3, 0.5}.at(t) > 1.01);
        EXPECT_LE((Spring{0.5, 1.0}.at(t)), 1.0);
    }
    EXPECT_TRUE(over);
    for (Ease e : {Ease::linear, Ease::in, Ease::out, Ease::inOut}) {
        EXPECT_NEAR(ease(e, 0), 0, 1e-9);
        EXPECT_NEAR(ease(e, 1), 1, 1e-9);
    }
    EXPECT_NEAR(ease(Ease::inOut, 0.5), 0.5, 1e-6);
    EXPECT_LT(ease(Ease::in, 0.3), 0.3);
    EXPECT_GT(ease(Ease::out, 0.3), 0.3);
    // Ending on exactly 1 lets an animation stop there without a last small jump.
    EXPECT_EQ(springCurve().at(springCurve().duration()), 1);
}

TEST(Springs, AMotionFollowsItsSpringAndTurnsBackFromWhereItIs) {
    // From rest, frame by frame or in one step, a motion runs along its spring's curve.
    for (Spring s : {pressSpring, motionSpring, Spring{0.5, 1.0}}) {
        // The values after the spring are the starting value, the velocity and the target.
        SpringMotion framed{s, 0, 0, 1}, jumped{s, 0, 0, 1};
        double t = 0;
        // t sums the same nine steps, 0.15 s in total, so jumped covers an identical time in one
        // call. Matching results mean that the frame rate does not alter the motion and long steps
        // add no error.
        for (int i = 0; i < 9; ++i, t += 1.0 / 60) framed.advance(1.0 / 60);
        jumped.advance(t);
        EXPECT_NEAR(framed.value, s.at(t), 1e-9) << s.response;
        EXPECT_NEAR(jumped.value, framed.value, 1e-9);
        EXPECT_NEAR(jumped.velocity, framed.velocity, 1e-7);
        // 600 frames are 10 s. The bound turns a motion that never rests into a failed check
        // instead of an endless loop.
        for (int i = 0; i < 600 && !framed.resting(); ++i) framed.advance(1.0 / 60);
        EXPECT_TRUE(framed.resting());
        // Exact equality: a resting motion sits on its target, not merely close to it.
        EXPECT_EQ(framed.value, 1);
    }
    // A release mid-press: the value carries on a little with its speed, then comes back without a jump.
    SpringMotion m{pressSpring, 0, 0, 1};
    for (int i = 0; i < 4; ++i) m.advance(1.0 / 60);
    const double at = m.value, speed = m.velocity;
    // These bounds confirm that the motion is still under way after about 0.067 s; a finished one
    // would have no speed left to carry into the release.
    ASSERT_GT(at, 0.1);
    ASSERT_LT(at, 0.9);
    // Only the target changes. Value and velocity are kept, which is what prevents a jump.
    m.target = 0;
    EXPECT_EQ(m.value, at);
    m.advance(1.0 / 600);
    // A tenth of a frame is too short for the spring's pull to matter much, so the change is close
    // to speed × time.
    EXPECT_NEAR(m.value, at + speed / 600, 0.002);
    double top = at, last = m.value;
    bool jumped = false;
    for (int i = 0; i < 600 && !m.resting(); ++i) {
        m.advance(1.0 / 60);
        top = std::max(top, m.value);
        jumped = jumped || std::abs(m.value - last) > 0.25;
        last = m.value;
    }
    // Rising above at shows that the speed survived the release; staying below 1 shows that the
    // press did not run to its end first.
    EXPECT_GT(top, at);
    EXPECT_LT(top, 1);
    EXPECT_FALSE(jumped);
    EXPECT_TRUE(m.resting());
    EXPECT_EQ(m.value, 0);
}

TEST(IntroTimeline, TimesPerVariant) {
    // With the film, reduced motion replaces the intro by a bloom and shortens the first two
    // times. Without it a bloom plays either way, and just the second time shrinks, from 1.1 to
    // 0.8. The final flag follows film.
    struct Case {
        bool film, reduced;
        IntroTimeline want;
    } cases[] = {
        {true, false, {3.9, 5.4, 0.7, K::intro, true}},
        {true, true, {0.4, 1.8, 0.7, K::bloom, true}},
        {false, false, {0.35, 1.1, 0.35, K::bloom, false}},
        {false, true, {0.35, 0.8, 0.35, K::bloom, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(introTimeline(c.film, c.reduced), c.want) << c.film << c.reduced;
}

TEST(IntroTimeline, DelayReadsOnlyAPositiveNumber) {
    // The whole text must be a finite number above zero. "2s" and " 2" give 0, as do inf, nan and
    // 1e999, which overflows a double. strtod by itself would skip the leading space and accept
    // the word inf.
    const std::pair<std::optional<std::string>, double> cases[] = {
        {std::nullopt, 0}, {"2", 2}, {"0.5", 0.5}, {"+1.5e0", 1.5}, {"0", 0}, {"-1", 0},
        {"word", 0}, {"", 0}, {"2s", 0}, {" 2", 0}, {"inf", 0}, {"nan", 0}, {"1e999", 0},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(introDelay(text), want) << text.value_or("(absent)");
}

TEST(IntroTimeline, FinishesOnce) {
    IntroFinish f;
    // The first call gets true and the next one false, so when several events try to end the
    // intro, one of them acts on it.
    EXPECT_TRUE(f.finish());
    EXPECT_FALSE(f.finish());
    EXPECT_TRUE(f.gone());
}

TEST(MemoryProbe, InstalledMemoryFromBlocksElseMemTotalRoundedUp) {
    ambrelle::test::TempDir tmp;
    // Block numbers run 0, 3, 6 and so on, so the entries have to be counted; the highest number
    // would mislead. An empty size leaves the size file out.
    auto blocks = [&](const std::string& name, const std::string& size, int count, std::vector<std::string> extra) {
        fs::path d = tmp / name;
        fs::create_directories(d);
        if (!size.empty()) std::ofstream(d / "block_size_bytes") << size;
        for (int i = 0; i < count; ++i) fs::create_directories(d / ("memory" + std::to_string(i * 3)));
        for (const auto& e : extra) fs::create_directories(d / e);
        return d;
    };
    // 24678068 / 1048576 is about 23.5, which rounds up to 24. The kernel's total leaves out
    // memory it has reserved, so rounding down would report too little. The second text gives
    // about 15.5, so 16, and has MemTotal on its second line.
    const std::string mem24 = "MemTotal:       24678068 kB\nMemFree: 100 kB\n";
    const std::string mem16Less = "MemFree:  1 kB\nMemTotal:       16303132 kB\n";
    // The block size is hexadecimal: 8000000 is 2^27 bytes, and 192 × 128 MiB make 24 GiB. In b
    // the blocks win with 16 GiB although MemTotal suggests 24. Exactly 16777216 kB stays 16, and
    // one more becomes 17. A zero total, a unit other than kB or an empty text gives no value.
    struct Case {
        fs::path dir;
        std::string meminfo;
        std::optional<std::uint64_t> want;
    } cases[] = {
        // 192 blocks of 128 MiB; names that are not blocks do not count
        {blocks("a", "8000000\n", 192, {"memory", "memoryX", "power", "auto_online_blocks"}), "", 24ull << 30},
        {blocks("b", "8000000", 128, {}), mem24, 16ull << 30},
        // no block directory, an unreadable size, or no blocks: MemTotal rounded up
        {tmp / "none", mem24, 24ull << 30},
        {blocks("c", "zz", 10, {}), mem16Less, 16ull << 30},
        {blocks("d", "8000000", 0, {}), "MemTotal: 16777216 kB\n", 16ull << 30},
        {tmp / "none", "MemTotal: 16777217 kB\n", 17ull << 30},
        {tmp / "none", "MemTotal: 0 kB\n", std::nullopt},
        {tmp / "none", "MemTotal: 5 MB\n", std::nullopt},
        {tmp / "none", "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(installedMemory(c.dir, c.meminfo), c.want) << c.dir << c.meminfo;
    // This machine reads at least what the kernel can use.
    EXPECT_GT(installedMemoryGB(), 0);
}
