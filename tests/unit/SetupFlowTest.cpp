// The setup flow of the central model driving the real runner with small fixture scripts.
#include <gtest/gtest.h>

#include "app/AppModel.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/MainLoop.hpp"
#include "setup/Bootstrapper.hpp"
#include "setup/SetupServices.hpp"
#include "support/TempDir.hpp"

namespace fs = std::filesystem;
using namespace ambrelle;
using ambrelle::test::ScopedEnv;
using ambrelle::test::TempDir;

namespace {

// Fixture that points both environment variables into a temporary directory and swaps the setup
// services for hooks that only count or record. Declaration order matters: tmp comes first because
// the two ScopedEnv initialisers build their paths from it, and it is destroyed after them.
struct Flow : ::testing::Test {
    TempDir tmp;
    ScopedEnv homeEnv{"AMBRELLE_HOME", (tmp / "home").string()};
    ScopedEnv userHome{"HOME", (tmp / "user").string()};
    platform::ScopedManualLoop loop;
    std::vector<std::string> failedSteps, reports;
    int fallbacks = 0, launches = 0;

    void SetUp() override {
        // Bootstrapper and SetupServices hold static state shared by the tests in the process, so
        // it is reset here and again in TearDown.
        Bootstrapper::resetForTesting();
        Bootstrapper::stopGrace = 0.5;
        auto& s = SetupServices::shared();
        // Only failed outcomes are kept, as "step: message", so a test can compare the whole list
        // and also notice an unexpected extra failure.
        s.telemetryStep = [this](const std::string&, const std::string& step, const std::string& outcome,
                                 const std::string& message, std::optional<double>, const nlohmann::json&) {
            if (outcome == "failed") failedSteps.push_back(step + ": " + message);
        };
        s.autoReport = [this](const std::string& kind, const std::string& summary, bool) {
            reports.push_back(kind + ": " + summary);
        };
        s.fallbackAfterFailure = [this] {
            ++fallbacks;
            return false;
        };
        // Calls done at once, inside the call, so setup does not wait on a channel refresh.
        s.refreshChannel = [](std::function<void()> done) { done(); };
        s.activeChannelFile = [] { return std::nullopt; };
        s.repairMovedLinks = [] { return 0; };
        s.launchPanel = [this](AppModel&) { ++launches; };
    }
    void TearDown() override {
        // Order matters. The runs are stopped first, then the loop turns for 0.05 s with a
        // condition that never holds, so callbacks already queued run while the fixture still
        // exists. The hooks capture this, so they are dropped before the fixture is destroyed.
        Bootstrapper::stopAllForQuit();
        loop.loop.runUntil([] { return false; }, 0.05);
        Bootstrapper::resetForTesting();
        SetupServices::reset();
    }
    void script(const std::string& body) {
        // The counter gives each script its own name, fixture1.sh, then fixture2.sh, so a new
        // script does not overwrite one that a bash still running may be reading.
        const fs::path p = tmp / ("fixture" + std::to_string(++scripts) + ".sh");
        platform::writeFileAtomically(p, "#!/bin/bash\n" + body);
        Bootstrapper::scriptURL() = p;
    }
    // Matches a whole log line exactly; a line that merely contains the text does not count.
    bool logSaw(const AppModel& m, const std::string& line) {
        const auto& l = m.log.get();
        return std::find(l.begin(), l.end(), line) != l.end();
    }
    int scripts = 0;
};

}  // namespace

// A pause is told by the app having stopped the run, not by what the script printed; a pause
// neither counts as a failure nor reports one.
TEST_F(Flow, AStoppedInstallIsAPauseAndAFailureIsReported) {
    // The second body prints an error before it is stopped and still counts as a pause; the third
    // prints the same error, exits by itself and counts as a failure.
    struct Case {
        const char* what;
        const char* body;
        bool pause;
        const char* phase;
    } cases[] = {
        {"busy in a download that ignores TERM", "trap '' TERM\necho up\nsleep 30\n", true, "Setup was stopped."},
        {"an error printed before the stop", "trap 'exit 1' TERM\necho '@@error Download failed'\necho up\n"
                                             "while :; do sleep 0.05; done\n", true, "Setup was stopped."},
        {"a failure of its own", "echo up\necho '@@error Download failed'\nexit 1\n", false, "Download failed"},
    };
    for (const auto& c : cases) {
        failedSteps.clear();
        reports.clear();
        fallbacks = 0;
        script(c.body);
        AppModel m;
        // Runs on the fixture's manual loop, so nothing moves on until runUntil turns it.
        m.runSetup(false, false);
        // Accepts either the first output or a finished failure, because the third script may exit
        // before its "up" line is seen in the log.
        ASSERT_TRUE(loop.loop.runUntil([&] { return logSaw(m, "up") || m.phase.get().is(Phase::Kind::failed); }, 10))
            << c.what;
        // The scripts set their trap before they print "up", so by now the stop signal meets the
        // trap and not bash's default handling.
        if (c.pause) m.pauseSetup();
        // A pause also ends in the failed phase; only its text and the empty lists below tell it
        // from a real failure.
        ASSERT_TRUE(loop.loop.runUntil([&] { return m.phase.get().is(Phase::Kind::failed); }, 20)) << c.what;
        EXPECT_EQ(m.phase.get().text(), c.phase) << c.what;
        EXPECT_EQ(m.lastMode, "install");
        if (c.pause) {
            EXPECT_TRUE(failedSteps.empty()) << c.what;
            EXPECT_TRUE(reports.empty()) << c.what;
            EXPECT_EQ(fallbacks, 0) << c.what;
        } else {
            // Comparing whole vectors also proves that the failure was recorded once and not
            // twice.
            EXPECT_EQ(failedSteps, (std::vector<std::string>{"install: Download failed"}));
            EXPECT_EQ(reports, (std::vector<std::string>{"setup: setup failed: Download failed"}));
            EXPECT_EQ(fallbacks, 1);
        }
        // The main lane is static and outlives this model, so the next case must wait until it is
        // free or its install would meet the old job.
        ASSERT_TRUE(loop.loop.runUntil([] { return !Bootstrapper::mainLaneBusy(); }, 10));
    }
}

// Pause while the install waits for an older plan job (the offer's quiet plan) to stop: the
// install never starts, yet setup leaves "setting up", and Resume works again.
TEST_F(Flow, PauseWhileTheInstallWaitsForAnOldJobIsAPause) {
    // The trap waits 0.3 s before exiting, which keeps the old job alive long enough for the pause
    // to arrive while the install still waits. That is under the 0.5 s stopGrace set in SetUp.
    script("trap 'sleep 0.3; exit 1' TERM\necho up\nwhile :; do sleep 0.05; done\n");
    bool quietUp = false;
    Bootstrapper::run("plan", {}, [&](const std::string& l) { quietUp = quietUp || l == "up"; }, nullptr);
    // Waits for the quiet job's own output, so it is known to be running with its trap set before
    // the install asks for the lane.
    ASSERT_TRUE(loop.loop.runUntil([&] { return quietUp; }, 10));
    AppModel m;
    m.runSetup(false, false);
    ASSERT_TRUE(loop.loop.runUntil([&] { return m.phase.get().is(Phase::Kind::settingUp); }, 10));
    m.pauseSetup();
    ASSERT_TRUE(loop.loop.runUntil([&] { return m.phase.get().is(Phase::Kind::failed); }, 20));
    EXPECT_EQ(m.phase.get().text(), "Setup was stopped.");
    ASSERT_TRUE(loop.loop.runUntil([] { return !Bootstrapper::mainLaneBusy(); }, 10));
    // The replacement script finishes at once, so the launch counted below can only come from the
    // resumed setup.
    script("echo @@done\n");
    m.resume();
    // Resume may still be preparing or may already have changed the phase, so either counts as
    // under way.
    EXPECT_TRUE(m.phase.get().is(Phase::Kind::settingUp) || m.preparing);
    ASSERT_TRUE(loop.loop.runUntil([&] { return launches == 1; }, 20));
}

// Every line is outside input: malformed ones change nothing they should not, and the log keeps
// only the last 2000 lines.
TEST_F(Flow, MalformedLinesAndTheLogCap) {
    // The doubled backslashes reach bash's printf, which turns them into line feeds and raw bytes,
    // among them a NUL. The head command adds one line of 300000 letters. The last printf ends
    // without a line feed on purpose.
    script("printf '@@step code\\n@@bytes m 99999999999999999999 12x\\n@@bytes m 1\\n@@progress abc\\n'\n"
           "printf '@@i18n !!!! ====\\n@@result\\n@@plan item x\\nbin \\000\\001\\377\\n'\n"
           "head -c 300000 /dev/zero | tr '\\0' y; echo\n"
           "for i in $(seq 0 2099); do echo \"line $i\"; done\n"
           "echo @@done\nprintf '@@result late 1'\n");
    AppModel m;
    m.runSetup(false, false);
    ASSERT_TRUE(loop.loop.runUntil([&] { return launches > 0 || m.phase.get().is(Phase::Kind::failed); }, 30));
    EXPECT_EQ(launches, 1) << m.phase.get().text();
    const auto& log = m.log.get();
    ASSERT_EQ(log.size(), 2000u);
    EXPECT_EQ(log.front(), "line 101");
    EXPECT_EQ(log[1998], "line 2099");
    EXPECT_EQ(log.back(), "@@done");
    // The step line lacks its state word, so no step is made from it.
    EXPECT_TRUE(m.steps.get().empty());
    EXPECT_TRUE(m.results.get().empty());  // nor the last line, which has no line feed
    EXPECT_EQ(m.bytes.get().done, 0);
    EXPECT_EQ(m.bytes.get().total, 0);
    EXPECT_EQ(m.progress.get(), 0);
}
