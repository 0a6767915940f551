/*
 * Takes the process-wide AppModel through a studio's life: a launch that succeeds, fails or is
 * refused, a sudden exit, and a restart that hands over to a setup script. The rig supplies a real
 * child process, and tests run the loop until the phase changes, while timers stay on a manual
 * clock that a test advances itself. Model, setup runner and instance lock outlive each test, so
 * the fixture sets the state it depends on beforehand and stops children and timers afterwards. An
 * unchanged panel generation is the sign that a call started nothing.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "app/AppModel.hpp"
#include "platform/MainLoop.hpp"
#include "setup/Bootstrapper.hpp"
#include "studio/InstanceLock.hpp"
#include "studio/RenderMonitor.hpp"
#include "studio/StudioPage.hpp"
#include "support/CannedHttp.hpp"
#include "support/StudioRig.hpp"
#include "text/Copy.hpp"

using namespace ambrelle;
using nlohmann::json;
using K = Phase::Kind;

namespace {

// The shared model on a manual clock with a real stand-in studio to start.
class StudioLaunch : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse: the rig comes first because the
    // home variable is taken from its directory, and the loop goes away while both environment
    // guards are still in force.
    test::StudioRig rig;
    test::ScopedEnv home{"AMBRELLE_HOME", rig.home().string()};
    test::ScopedEnv testRun{"AMBRELLE_APP_TEST", "1"};
    platform::ScopedManualLoop loop;
    AppModel& m = AppModel::shared();

    void SetUp() override {
        ASSERT_TRUE(rig.ok());
        // The setup run a restart hands over to is a script that waits until it is stopped.
        const auto script = rig.home() / "bootstrap.sh";
        // The temporary stream closes at the end of this statement, so the script is complete
        // before its mode is changed. With exec, sleep takes over the shell's process, and
        // stopping that one pid leaves no child behind.
        std::ofstream(script) << "#!/bin/sh\nexec sleep 600\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        Bootstrapper::resetForTesting();
        Bootstrapper::scriptURL() = script;
        PanelProcess::Tuning t;
        t.readinessSeconds = 90;  // a loaded machine starts the interpreter slowly
        // Twenty ports per process: pid 1234 gives 30000 + 34 * 20 = 30680 up to 30699, and the
        // highest block ends at 31999. Pids equal modulo 100 share a block.
        t.firstPort = 30000 + int(::getpid() % 100) * 20;  // clear of other tests and the ephemeral range
        t.lastPort = t.firstPort + 19;
        m.panel.setTuningForTesting(t);
        m.phase.set(Phase::plan(PlanData()));
        m.results.set({{"code", rig.code().string()}, {"venv", rig.venv().string()}, {"engine_stub", "1"}});
        m.notice.set(std::nullopt);
        m.lastRepairNotice.reset();
        m.unrepairedModelLinks.set(0);
        m.restarting = false;
        m.remoteStartScheduled = false;
    }
    void TearDown() override {
        // A setup hand-over still queued starts now, so the stop below ends its script too.
        loop.loop.drain();
        m.panel.stopBlocking(1);
        Bootstrapper::stopAllForQuit();
        Bootstrapper::resetForTesting();
        // Runs what the stops may have queued while the loop still exists; phase and port are
        // reset afterwards so that such late callbacks cannot overwrite them.
        loop.loop.drain();
        m.statusTimer.reset();
        // The shared model outlives this test's clock: no timer of it may point at that clock later.
        m.creepTimer.reset();
        m.phase.set(Phase::planning());
        m.port.set(0);
    }
    // Gives false on timeout, so callers assert on it; the default matches the 90 seconds the
    // panel allows for readiness.
    bool waitPhase(K k, double seconds = 90) {
        return loop.loop.runUntil([&] { return m.phase.get().is(k); }, seconds);
    }
};

}  // namespace

TEST_F(StudioLaunch, StartsTheStudioAndPollsIt) {
    m.launchPanel();
    EXPECT_TRUE(m.phase.get().is(K::starting));
    EXPECT_EQ(m.progressLabel.get(), "Starting the studio");
    const int gen = m.panel.generation();
    m.launchPanel();  // a start is already under way
    EXPECT_EQ(m.panel.generation(), gen);

    ASSERT_TRUE(waitPhase(K::running)) << m.phase.get().name() << " " << m.phase.get().text();
    EXPECT_EQ(m.progressLabel.get(), "Studio ready");
    EXPECT_GE(m.port.get(), 30000);
    EXPECT_EQ(m.phase.get().url(), "http://127.0.0.1:" + std::to_string(m.port.get()) + "/");
    EXPECT_EQ(m.webView().uri(), m.phase.get().url());  // the page opens the studio
    EXPECT_TRUE(m.statusTimer.active());
    // The clock has not been advanced, so this answer comes from the read made as polling begins,
    // not from a timer tick.
    EXPECT_TRUE(loop.loop.runUntil([&] { return m.activity.get() == StudioActivity::idle; }, 10));
}

TEST_F(StudioLaunch, MissingStudioFailsWithoutStarting) {
    const int gen = m.panel.generation();
    // Replaces the whole map, which drops venv. The failure is set inside launchPanel itself, so
    // it can be checked without running the loop.
    m.results.set({{"code", rig.code().string()}});
    m.launchPanel();
    EXPECT_EQ(m.phase.get(), Phase::failed("Setup could not find the installed studio. Choose Resume setup."));
    EXPECT_EQ(m.panel.generation(), gen);
}

TEST_F(StudioLaunch, FailedStartShowsTheError) {
    rig.switches(json{{"exit_at_once", 1}});
    m.launchPanel();
    ASSERT_TRUE(waitPhase(K::failed));
    EXPECT_EQ(m.phase.get().text(), Copy::Studio::couldNotStart());
    EXPECT_FALSE(m.statusTimer.active());
}

TEST_F(StudioLaunch, NoticeRules) {
    const std::string lowDisk = Copy::Studio::lowDisk();
    const std::string incomplete = Copy::Studio::importIncomplete();
    const std::string links2 = Copy::Storage::unrepairedLinks(2);
    struct Case {
        const char* name;
        std::map<std::string, std::string> extra;
        int unrepaired;
        std::optional<std::string> before, lastRepair, want;
    };
    // Precedence is low disk, then unverified import, then unrepaired links. In the rows where
    // none applies, the low disk text and the text held in lastRepairNotice are cleared, while
    // "Moved." survives.
    const Case cases[] = {
        {"low disk wins", {{"low_disk", "1"}, {"import_verified", "0"}}, 3, {}, {}, lowDisk},
        {"unverified import", {{"import_verified", "0"}}, 3, {}, {}, incomplete},
        {"unrepaired links", {}, 2, {}, {}, links2},
        {"repair notice cleared", {}, 0, links2, links2, std::nullopt},
        {"low disk notice cleared", {{"low_disk", "0"}}, 0, lowDisk, {}, std::nullopt},
        {"another flow's notice stays", {{"import_verified", "1"}}, 0, std::string("Moved."), {}, std::string("Moved.")},
    };
    for (const auto& c : cases) {
        m.phase.set(Phase::failed("again"));
        auto r = m.results.get();
        // insert keeps a value that is already there, so without these erasures low_disk = 1 from
        // the first case would hide the 0 in the fifth.
        r.erase("low_disk");
        r.erase("import_verified");
        r.insert(c.extra.begin(), c.extra.end());
        m.results.set(r);
        m.unrepairedModelLinks.set(c.unrepaired);
        m.notice.set(c.before);
        m.lastRepairNotice = c.lastRepair;
        m.launchPanel();
        EXPECT_EQ(m.notice.get(), c.want) << c.name;
        // Only the links row gets here: the rows with 3 unrepaired links carry an extra result
        // that wins. The text shown is remembered so that a later launch can recognise it and
        // clear it.
        if (c.unrepaired > 0 && c.extra.empty()) {
            EXPECT_EQ(m.lastRepairNotice, c.want) << c.name;
        }
    }
}

TEST_F(StudioLaunch, UnexpectedExitFailsAndStopsPolling) {
    m.launchPanel();
    ASSERT_TRUE(waitPhase(K::running));
    auto pid = m.panel.currentPid();
    ASSERT_TRUE(pid.has_value());
    ::kill(*pid, SIGKILL);
    ASSERT_TRUE(waitPhase(K::failed));
    // A process ended by a signal is reported as 128 plus the signal's number: SIGKILL is 9,
    // giving 137.
    EXPECT_EQ(m.phase.get().text(), Copy::Studio::stopped(137));
    EXPECT_FALSE(m.statusTimer.active());
    EXPECT_EQ(m.activity.get(), StudioActivity::unknown);
    EXPECT_FALSE(RenderMonitor::shared().snapshot().has_value());
}

TEST_F(StudioLaunch, WithoutTheLockNothingStartsTheStudioOrSetup) {
    InstanceLock::releaseForTesting();
    // -n makes flock give up rather than wait, and -o keeps the lock's descriptor out of sleep, so
    // the flock process alone holds it.
    test::Child other({"flock", "-n", "-o", (rig.home() / ".app.lock").string(), "sleep", "30"}, true);
    // Held by the other copy once a lock of our own on the file is refused.
    ASSERT_TRUE(test::waitFor([&] {
        int fd = ::open((rig.home() / ".app.lock").c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return false;
        // A lock belongs to one opening of the file, so this fresh descriptor competes with the
        // other holder. Closing it drops a lock the probe itself obtained, and the next round
        // tries again.
        bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return taken;
    }, 5));
    ASSERT_FALSE(InstanceLock::acquire());
    const int gen = m.panel.generation();
    struct Case {
        const char* name;
        Phase phase;
        std::function<void()> act;
    } cases[] = {
        {"Resume setup", Phase::failed(Copy::Studio::alreadyRunning()), [&] { m.runSetup(false, false); }},
        {"the studio's launch", Phase::failed(Copy::Studio::alreadyRunning()), [&] { m.launchPanel(); }},
        {"Restart Engine", Phase::running("http://127.0.0.1:1/"), [&] { m.restartPanel(); }},
    };
    for (auto& c : cases) {
        m.phase.set(c.phase);
        c.act();
        // The condition is never met, so the loop runs for the full 0.2 seconds and a start that
        // was merely queued would show.
        loop.loop.runUntil([] { return false; }, 0.2);
        EXPECT_EQ(m.phase.get(), c.phase) << c.name;
        EXPECT_EQ(m.panel.generation(), gen) << c.name;
        EXPECT_FALSE(Bootstrapper::mainLaneBusy()) << c.name;
    }
    EXPECT_FALSE(m.recoverModelMove());
}

TEST_F(StudioLaunch, RestartStopsTheStudioOnceAndIgnoresGuardedPhases) {
    for (Phase p : {Phase::planning(), Phase::settingUp(), Phase::starting(), Phase::movingModels()}) {
        m.phase.set(p);
        m.restartPanel();
        EXPECT_FALSE(m.restarting) << p.name();
        EXPECT_EQ(m.phase.get(), p);
    }
    m.phase.set(Phase::plan(PlanData()));
    m.launchPanel();
    ASSERT_TRUE(waitPhase(K::running));
    auto pid = m.panel.currentPid();
    m.restartPanel();
    EXPECT_TRUE(m.restarting);
    EXPECT_TRUE(m.phase.get().is(K::starting));
    EXPECT_EQ(m.progressLabel.get(), "Restarting the studio");
    EXPECT_FALSE(m.statusTimer.active());
    // Read after the first restart has begun, so that a second stop or start would show as a
    // change.
    const int gen = m.panel.generation();
    m.phase.set(Phase::running("x"));  // even from running, a pending restart is not doubled
    m.restartPanel();
    EXPECT_EQ(m.panel.generation(), gen);
    ASSERT_TRUE(loop.loop.runUntil([&] { return !m.restarting; }, 15));
    EXPECT_FALSE(test::running(*pid));
    // The stopped studio reports no exit.
    loop.loop.runUntil([] { return false; }, 0.3);
    EXPECT_FALSE(m.phase.get().is(K::failed));
}

TEST_F(StudioLaunch, RemoteStartWaitsForQuietAndIsScheduledOnce) {
    std::atomic<bool> rendering{true};
    test::CannedHttp studio([&](const std::string& method, const std::string&) {
        if (method == "POST") return test::CannedHttp::Answer{200, "{}"};
        return test::CannedHttp::Answer{200, rendering ? R"({"current":{"id":"r"},"queue":[]})" : R"({"queue":[]})"};
    });
    m.port.set(studio.port());
    m.portGeneration = m.panel.generation();
    m.phase.set(Phase::running("http://127.0.0.1:" + std::to_string(studio.port()) + "/"));
    m.startRemoteForLux();
    m.startRemoteForLux();
    EXPECT_TRUE(m.remoteStartScheduled);
    // The first read finds a render and arms the retry. Exactly one timer also shows that the
    // second call did not begin a second wait.
    ASSERT_TRUE(loop.loop.runUntil([&] { return loop.loop.pendingTimers() == 1; }, 10));
    EXPECT_NEAR(loop.loop.nextTimerIn(), 15, 1e-9);
    rendering = false;
    loop.loop.advance(15);
    ASSERT_TRUE(loop.loop.runUntil([&] { return !m.remoteStartScheduled; }, 10));
    EXPECT_TRUE(m.phase.get().is(K::starting));
    EXPECT_EQ(m.progressLabel.get(), "Restarting the studio");
    auto reqs = studio.requests();
    // One read during the render, then two once it has ended: the one that finds the queue idle
    // and the check made after pausing it.
    EXPECT_EQ(std::count(reqs.begin(), reqs.end(), "GET /status"), 3);
    loop.loop.runUntil([&] { return !m.restarting; }, 10);
}
