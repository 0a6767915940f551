// Install when quiet against the real stand-in studio: held while a render runs, installed once
// the studio is quiet, and never stranded with the studio's queue paused.
#include <gtest/gtest.h>

#include "app/AppModel.hpp"
#include "platform/Defaults.hpp"
#include "platform/Http.hpp"
#include "platform/MainLoop.hpp"
#include "support/StudioStandIn.hpp"
#include "support/TempDir.hpp"
#include "updates/UpdatePreferences.hpp"
#include "updates/Updater.hpp"

using namespace ambrelle;
using nlohmann::json;

namespace {

class InstallWhenQuiet : public ::testing::Test {
protected:
    test::TempDir config;
    test::ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().string()};
    test::ScopedEnv appTest{"AMBRELLE_APP_TEST", "1"};
    platform::ScopedManualLoop loop;
    AppModel& m = AppModel::shared();
    Updater& u = Updater::shared();
    test::StudioStandIn studio;
    bool installed = false;

    void SetUp() override {
        platform::Defaults::reloadAllForTesting();
        ASSERT_TRUE(studio.ready());
        m.port.set(studio.port());
        m.phase.set(Phase::running("http://127.0.0.1:" + std::to_string(studio.port()) + "/"));
    }
    void TearDown() override {
        u.installHandler = nullptr;
        u.installationPending = u.studioQuiesced = u.explicitInstall = false;
        UpdatePreferences::paused() = [] { return false; };
        m.phase.set(Phase::planning());
        m.port.set(0);
        platform::Defaults::reloadAllForTesting();
    }
    void render(double seconds) {
        platform::Http::Request r;
        r.method = "POST";
        r.url = "http://127.0.0.1:" + std::to_string(studio.port()) + "/queue/add";
        r.contentType = "application/x-www-form-urlencoded";
        r.body = "prompt=a%20fox&seconds=" + std::to_string(seconds);
        ASSERT_EQ(platform::Http::send(r).status, 200);
        ASSERT_TRUE(loop.loop.runUntil([&] { return !studio.status().value("current", json()).is_null(); }, 20));
    }
    // Runs the wait pass by pass: the clock moves only once a pass has had its real answers.
    bool waitUntil(const std::function<bool()>& done, double realSeconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
        while (std::chrono::steady_clock::now() < end) {
            if (!loop.loop.runUntil([&] { return done() || loop.loop.pendingTimers() > 0; }, 20)) return false;
            if (done()) return true;
            loop.loop.advance(2);
        }
        return done();
    }
};

}  // namespace

TEST_F(InstallWhenQuiet, HeldWhileARenderRunsThenInstalledWhenTheStudioIsQuiet) {
    render(3);
    Updater::installWhenQuiet([&] { installed = studio.status().value("current", json()).is_null(); });
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitUntil([&] { return u.waitingReason == "render"; }, 10));
    EXPECT_FALSE(u.installHandler == nullptr);
    ASSERT_TRUE(waitUntil([&] { return u.studioQuiesced; }, 60));
    EXPECT_TRUE(installed) << "installed while the render still ran";
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    EXPECT_EQ(u.renderQuestions, 0);  // nobody asked for this install, so nobody is asked
}

TEST_F(InstallWhenQuiet, AutomaticUpdatesTurnedOffMidWaitKeepWaitingWithTheQueueRunning) {
    // On when the wait looks, off by the time it would install: the switch went off meanwhile.
    bool off = false;
    int reads = 0;
    UpdatePreferences::paused() = [&] { return off || ++reads > 1 ? (off = true) : false; };
    Updater::installWhenQuiet([&] { installed = true; });
    ASSERT_TRUE(waitUntil([&] { return u.waitingReason == "automatic updates off"; }, 20));
    EXPECT_FALSE(installed);
    EXPECT_TRUE(u.installationPending);
    ASSERT_TRUE(loop.loop.runUntil([&] { return studio.status().value("paused", true) == false; }, 10))
        << "the queue this wait paused was left paused";
    // The wait is still alive: switched on again, it installs.
    UpdatePreferences::paused() = [] { return false; };
    ASSERT_TRUE(waitUntil([&] { return installed; }, 30));
}

TEST_F(InstallWhenQuiet, QuitWhileRenderingIsHeldInATestRunUnlessTheAnswerIsQuit) {
    struct Case {
        const char* answer;
        bool rendering;
        bool quits;
    };
    for (const auto& c : std::vector<Case>{{nullptr, true, false}, {"quit", true, true}, {nullptr, false, true}}) {
        SCOPED_TRACE(std::string(c.answer ? c.answer : "-") + (c.rendering ? " rendering" : " quiet"));
        test::ScopedEnv answer("AMBRELLE_TEST_QUIT_ANSWER", c.answer);
        studio.post("/queue/stop");
        ASSERT_TRUE(loop.loop.runUntil([&] { return studio.status().value("current", json()).is_null(); }, 20));
        if (c.rendering) render(30);
        const int before = u.quitQuestions;
        std::optional<bool> reply;
        u.terminationReply([&](bool go) { reply = go; });
        ASSERT_TRUE(loop.loop.runUntil([&] { return reply.has_value(); }, 20));
        EXPECT_EQ(*reply, c.quits);
        EXPECT_EQ(u.quitQuestions - before, c.rendering ? 1 : 0);
    }
    studio.post("/queue/stop");
}
