/*
 * Runs the quit sequence twice over: once with plain hooks to see their order, and once against a
 * real child process that will not stop when asked. Hooks and the done mark are shared by the
 * whole process, so each test installs its hooks and resets the mark before calling run.
 */
#include <gtest/gtest.h>

#include <vector>

#include "studio/PanelProcess.hpp"
#include "studio/QuitCleanup.hpp"
#include "support/StudioRig.hpp"

using namespace ambrelle;
using ambrelle::test::running;
using ambrelle::test::StudioRig;
using ambrelle::test::waitFor;

TEST(QuitCleanup, RunsOnceInOrderWithoutAStudio) {
    std::vector<std::string> calls;
    QuitCleanup::Hooks h;
    h.quitRequested = [&] { calls.push_back("quit requested"); };
    h.stopSetupJobs = [&] { calls.push_back("setup stopped"); };
    h.cleanExit = [&] { calls.push_back("clean exit"); };
    QuitCleanup::install(h);
    QuitCleanup::resetForTesting();
    QuitCleanup::run();
    QuitCleanup::run();  // a signal after the quit command
    EXPECT_TRUE(QuitCleanup::done());
    EXPECT_EQ(calls, (std::vector<std::string>{"quit requested", "setup stopped", "clean exit"}));
}

TEST(QuitCleanup, AStudioThatOutlastsTheBoundIsKilled) {
    StudioRig rig;
    ASSERT_TRUE(rig.ok());
    rig.switches({{"ignore_term", true}, {"never_listen", true}});
    PanelProcess panel;
    PanelProcess::Tuning t;
    // Spreads test processes over separate blocks of 20 ports: pid 1234 gives 10000 + 234 * 20 =
    // 14680, up to 14699.
    t.firstPort = 10000 + int(::getpid() % 1000) * 20;
    t.lastPort = t.firstPort + 19;
    panel.setTuningForTesting(t);
    PanelProcess::Config c;
    c.code = rig.code();
    c.venv = rig.venv();
    c.home = rig.home();
    panel.start(c, [](int, PanelProcess::StartResult) { ADD_FAILURE() << "an overtaken start reported"; });
    std::optional<int32_t> pid;
    ASSERT_TRUE(waitFor([&] { return (pid = panel.currentPid()) && running(*pid); }, 10));
    // A pid alone only shows that the process exists; the log line shows that its own code has
    // begun.
    ASSERT_TRUE(waitFor([&] { return rig.read(rig.home() / "logs/panel.log").find("starting") != std::string::npos; }, 10));

    QuitCleanup::Hooks h;
    h.panel = [&] { return &panel; };
    h.waitSeconds = 0.5;  // the studio ignores TERM, so its 3 s grace would outlast this bound
    QuitCleanup::install(h);
    QuitCleanup::resetForTesting();
    auto begun = std::chrono::steady_clock::now();
    QuitCleanup::run();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(2));
    EXPECT_TRUE(waitFor([&] { return !running(*pid); }, 1));
    panel.stopBlocking(0);  // let the quit's own stop finish before the panel goes away
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The installed hook refers to the local panel, so it must be replaced before the panel is
    // destroyed.
    QuitCleanup::install({});
}
