// The launcher tile's state and what the launcher entry signal carries, on a private bus.
#include <gtest/gtest.h>

#include "platform/Inhibit.hpp"
#include "platform/MainLoop.hpp"
#include "studio/DockState.hpp"
#include "studio/RenderMonitor.hpp"
#include "support/BusStandIn.hpp"

using namespace ambrelle;

namespace {

RenderSnapshot snap(bool busy, std::optional<double> pct, int queued) {
    RenderSnapshot s;
    s.busy = busy;
    s.pct = pct;
    s.queued = queued;
    return s;
}

struct Launcher {
    std::string uri;
    bool progressVisible = false, countVisible = false;
    // Stays 0 when the signal has no progress key, because g_variant_lookup writes its target on a
    // match alone.
    double progress = 0;
    gint64 count = 0;
};

Launcher decode(GVariant* v) {
    Launcher l;
    const gchar* uri = nullptr;
    GVariant* props = nullptr;
    // The & makes uri point into v's own data, so it is copied into l.uri while v is alive. The @
    // hands out props as a reference of its own, which has to be given back with the unref below.
    g_variant_get(v, "(&s@a{sv})", &uri, &props);
    l.uri = uri;
    g_variant_lookup(props, "progress-visible", "b", &l.progressVisible);
    g_variant_lookup(props, "progress", "d", &l.progress);
    g_variant_lookup(props, "count-visible", "b", &l.countVisible);
    g_variant_lookup(props, "count", "x", &l.count);
    g_variant_unref(props);
    return l;
}

}  // namespace

TEST(DockState, FromSnapshot) {
    // The fraction is cut, not rounded: 0.426 gives 42 and 0.999 gives 99. A percentage is dropped
    // when nothing is busy, a queue of 0 gives no badge, and from 100 on the badge reads 99+.
    struct Case {
        std::optional<RenderSnapshot> snapshot;
        DockState want;
    } cases[] = {
        {std::nullopt, DockState()},
        {snap(true, 0.426, 3), {true, 42, "3"}},
        {snap(true, std::nullopt, 0), {true, std::nullopt, std::nullopt}},
        {snap(false, 0.5, 2), {false, std::nullopt, "2"}},
        {snap(true, 0.999, 99), {true, 99, "99"}},
        {snap(false, std::nullopt, 100), {false, std::nullopt, "99+"}},
        {snap(false, std::nullopt, 120), {false, std::nullopt, "99+"}},
    };
    for (const auto& c : cases) EXPECT_EQ(DockState::from(c.snapshot), c.want);
}

TEST(DockTileBus, BadgeMovesBetweenSystemAndPlateAndTheLauncherFollows) {
    // Set up before the first apply, so that the signal of that first state is recorded too.
    test::SignalRecorder launcher("com.canonical.Unity.LauncherEntry", "Update");
    auto& tile = DockTile::shared();
    // The hook captures this by reference, so changing it later changes what the tile is told
    // without setting the hook again.
    bool allowed = true;
    int displays = 0;
    tile.badgesAllowed = [&] { return allowed; };
    tile.onDisplay = [&] { ++displays; };

    tile.apply(DockState::from(snap(true, 0.426, 3)));
    EXPECT_EQ(tile.badgeLabel(), "3");
    EXPECT_TRUE(tile.hasContentView());
    // While system badges are allowed, the count 3 goes to the badge and the plate carries
    // progress alone, so its third field is empty.
    EXPECT_EQ(tile.plate(), (DockPlate{42, true, std::nullopt}));
    tile.apply(DockState::from(snap(true, 0.426, 3)));
    EXPECT_EQ(displays, 1) << "an unchanged state is not drawn again";

    tile.apply(DockState::from(snap(false, std::nullopt, 2)));
    // Without progress, and with the count on the system badge, the plate has nothing left to
    // draw.
    EXPECT_FALSE(tile.hasContentView());
    EXPECT_EQ(tile.badgeLabel(), "2");

    allowed = false;
    // The state is the same as before and an unchanged state is not drawn again by apply, so
    // redraw is what makes the tile act on the new badgesAllowed answer.
    tile.redraw();
    EXPECT_TRUE(tile.hasContentView()) << "the plate draws the count itself";
    EXPECT_EQ(tile.plate(), (DockPlate{std::nullopt, false, "2"}));
    EXPECT_EQ(tile.badgeLabel(), std::nullopt);
    EXPECT_EQ(tile.published().count, 2) << "a count only on the plate still shows on the launcher";

    tile.apply(DockState());
    EXPECT_FALSE(tile.hasContentView());

    platform::MainLoop::shared().runUntil([&] { return launcher.seen().size() >= 3; }, 5);
    // The condition is never true, so the loop keeps running for the full 0.2 s. A surplus fourth
    // signal would arrive in that time and fail the size check below.
    platform::MainLoop::shared().runUntil([] { return false; }, 0.2);
    auto seen = launcher.seen();
    ASSERT_EQ(seen.size(), 3u);  // moving the count onto the plate changes nothing the launcher shows
    auto busy = decode(seen[0].get());
    EXPECT_EQ(busy.uri, "application://ambrelle.desktop");
    EXPECT_TRUE(busy.progressVisible);
    // The launcher gets the already cut percentage as a fraction, 42 / 100, not the snapshot's
    // 0.426.
    EXPECT_DOUBLE_EQ(busy.progress, 0.42);
    EXPECT_TRUE(busy.countVisible);
    EXPECT_EQ(busy.count, 3);
    auto idle = decode(seen[1].get());
    EXPECT_FALSE(idle.progressVisible);
    EXPECT_EQ(idle.count, 2);
    auto plain = decode(seen[2].get());
    EXPECT_FALSE(plain.progressVisible);
    EXPECT_FALSE(plain.countVisible);
}

TEST(KeepAwake, HoldsOnceAndReleasesWhatItHeld) {
    KeepAwake none;
    // With no backend, hold has to leave the object not held, so that a later release has nothing
    // to give back.
    platform::Inhibit::setBackend(nullptr, nullptr);
    none.hold();
    EXPECT_FALSE(none.held()) << "nothing to hold with";

    std::vector<std::string> reasons;
    std::vector<std::uint32_t> released;
    platform::Inhibit::setBackend(
        [&](const std::string& r) {
            reasons.push_back(r);
            // The number stands for the backend's handle on this hold; release must pass the same
            // one back.
            return 7u;
        },
        [&](std::uint32_t c) { released.push_back(c); });
    KeepAwake a;
    a.hold();
    // The repeated hold must not reach the backend, or reasons would have two entries. The
    // repeated release below must likewise not give 7 back twice.
    a.hold();
    EXPECT_TRUE(a.held());
    EXPECT_EQ(reasons, (std::vector<std::string>{"Ambrelle is rendering"}));
    a.release();
    a.release();
    EXPECT_EQ(released, (std::vector<std::uint32_t>{7}));
    // The backend is shared by the whole process and its lambdas refer to local vectors, so it is
    // taken out before those go out of scope.
    platform::Inhibit::setBackend(nullptr, nullptr);
}
