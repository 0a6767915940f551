// The update coordinator: version rules, the surface state and what is pushed into the page.
#include <gtest/gtest.h>

#include "app/AppModel.hpp"
#include "platform/Defaults.hpp"
#include "platform/MainLoop.hpp"
#include "support/TempDir.hpp"
#include "updates/UpdateAll.hpp"
#include "updates/UpdatePreferences.hpp"
#include "updates/Updater.hpp"

using namespace ambrelle;
using nlohmann::json;
using SK = UpdateAll::SurfaceState::Kind;

namespace {

// Fixture around the process-wide coordinator: it points the config home at a temporary directory,
// swaps in a hand-driven main loop and collects every pushed payload as parsed JSON.
class Coordinator : public ::testing::Test {
protected:
    test::TempDir config;
    // Has to stay below config, because members are built in declaration order and this one reads
    // config.path().
    test::ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().string()};
    platform::ScopedManualLoop loop;
    UpdateAll& u = UpdateAll::shared();
    std::vector<json> pushed;
    void SetUp() override {
        platform::Defaults::reloadAllForTesting();
        u.resetForTests();
        // Stands in for the page. A push must be exactly one assignment followed by one event
        // dispatch, and the text between the two has to parse as JSON.
        u.evaluate = [this](const std::string& script) {
            const std::string head = "window.ambrAppUpdate=";
            const auto end = script.find(";window.dispatchEvent(new Event('ambr-app-update'));");
            ASSERT_EQ(script.rfind(head, 0), 0u);
            // 52 is the length of the dispatch text searched for above, so this also proves that
            // nothing follows it.
            ASSERT_EQ(end + 52, script.size());
            pushed.push_back(json::parse(script.substr(head.size(), end - head.size())));
        };
    }
    void TearDown() override {
        // Cleared before the reset, so that nothing pushed from here on can reach a lambda that
        // holds this fixture.
        u.evaluate = nullptr;
        u.resetForTests();
        Updater::shared().phase.set(Updater::Phase{});
        Updater::shared().foundVersion.reset();
        platform::Defaults::reloadAllForTesting();
    }
};

}  // namespace

TEST(UpdateVersions, BaseAndNewer) {
    // A lower-case v is dropped, and the version ends at the first character that cannot belong to
    // it. A capital V or a leading newline gives an empty result, while a trailing newline is
    // trimmed.
    for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
             {"v0.4.2", "0.4.2"}, {"1.3.0 (57)", "1.3.0"}, {"v1.2-beta", "1.2"}, {"V1.0", ""}, {" \t1.2\t", "1.2"},
             {"\n1.2", ""}, {"1.2\n", "1.2"}, {"\u0661.2", "\u0661.2"}}) {
        EXPECT_EQ(UpdateAll::base(in), out) << in;
    }
    struct Case {
        const char *a, *b;
        bool newer;
    };
    // Parts compare as numbers, so 1.10 beats 1.9, and a missing part counts as zero, so 1.2
    // equals 1.2.0. A part too large for 64 bits does not win over 1.
    for (const auto& c : std::vector<Case>{{"v1.10", "1.9", true},
                                           {"1.2", "1.2.0", false},
                                           {"1.2.0", "1.2", false},
                                           {"2", "", true},
                                           {"1.2.99999999999999999999", "1.2.1", false},
                                           {"1.0.1", "v1.0", true}}) {
        EXPECT_EQ(UpdateAll::newer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
    }
}

TEST(UpdateVersions, CheckIntervalHasAFloor) {
    // A value that is unset, not a number, zero or negative falls back to 600 seconds. A positive
    // one below the floor is raised, so 30 becomes 60, and 90 stays as it is.
    for (const auto& [value, seconds] : std::vector<std::pair<const char*, double>>{
             {nullptr, 600}, {"abc", 600}, {"30", 60}, {"0", 600}, {"-5", 600}, {"90", 90}, {"nan", 600}}) {
        test::ScopedEnv env("AMBRELLE_UPDATE_CHECK_SECONDS", value);
        EXPECT_EQ(UpdateAll::interval(), seconds) << (value ? value : "unset");
    }
}

TEST_F(Coordinator, DownloadProgressPushesOncePerWholePercent) {
    // Six calls give four pushes: the second unknown progress repeats the first, 0.504 is still 50
    // percent like 0.501, and 7.0 is capped at 1.0.
    for (auto p : std::vector<std::optional<double>>{std::nullopt, std::nullopt, 0.501, 0.504, 0.51, 7.0})
        u.noteDownloading(p);
    std::vector<json> progress;
    for (const auto& p : pushed) progress.push_back(p.value("progress", json()));
    EXPECT_EQ(progress, (std::vector<json>{json(), 0.501, 0.51, 1.0}));
    EXPECT_EQ(pushed.back()["state"], "downloading");
}

TEST_F(Coordinator, PayloadCarriesTheStateAndTheLanes) {
    Updater::shared().phase.set(Updater::Phase::of(Updater::Phase::Kind::available, "1.4.0"));
    u.recompute();
    EXPECT_EQ(u.parts.get(), std::vector<std::string>{"the app 1.4.0"});
    EXPECT_EQ(u.sentence(), "the app 1.4.0");
    auto p = pushed.back();
    EXPECT_EQ(p["caps"], json({"updateAll", "automaticUpdates", "updateStates", "versionSwitch"}));
    EXPECT_EQ(p["state"], "available");
    EXPECT_EQ(p["parts"], json::parse(R"([{"kind":"app","version":"1.4.0"}])"));
    EXPECT_EQ(p["target"], "1.4.0");
    EXPECT_EQ(p["current"], "");
    EXPECT_TRUE(p["rolledBack"].is_null());
    EXPECT_TRUE(p["automatic"].get<bool>());
    // An empty failure text is still sent as a message, whereas a done state without a text leaves
    // the key out.
    u.noteFailed("");
    EXPECT_EQ(pushed.back()["message"], "");
    u.noteDone(std::nullopt);
    EXPECT_FALSE(pushed.back().contains("message"));
    // A done state clears itself six seconds later.
    loop.loop.advance(6.1);
    // The updater's phase was never changed, so the surface falls back to the update that is still
    // on offer.
    EXPECT_EQ(u.state.get().kind, SK::available);
}

TEST_F(Coordinator, PressingUpdateTwiceStartsOneUpdate) {
    int checks = 0;
    std::function<void(UpdateAll::Channel::Result)> pending;
    u.channel.hasURL = [] { return true; };
    // Keeps the callback instead of calling it, which leaves the check in flight while the second
    // press arrives.
    u.channel.refreshNow = [&](bool, std::function<void(UpdateAll::Channel::Result)> done) {
        ++checks;
        pending = done;
    };
    u.startUpdate(false, false);
    u.startUpdate(false, false);
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(u.state.get().kind, SK::starting);
    pending({UpdateAll::Channel::Outcome::rejected, "", "appTooOld"});
    EXPECT_EQ(u.state.get().kind, SK::needsApp);
    EXPECT_FALSE(pushed.back().contains("need_app"));
    // The stubs capture locals of this test by reference and the channel belongs to the shared
    // object, so they must go before the test returns.
    u.channel = UpdateAll::Channel{};
}
