/*
 * Checks how AppModel moves the model store between this Mac and a drive, together with ModelStore
 * and Bootstrapper. Each test gets a temporary home and a pretend volume T7, plus a manual loop
 * that the test must run for a move to finish. A move is planned, started, shown as the
 * movingModels phase while it runs, and followed by a setup run if it succeeds. Bootstrapper holds
 * static state, so the fixture resets it around each test.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/AppModel.hpp"
#include "platform/MainLoop.hpp"
#include "setup/Bootstrapper.hpp"
#include "setup/ModelStore.hpp"
#include "setup/SetupServices.hpp"
#include "setup/ModelStoreMove.hpp"
#include "platform/AtomicFile.hpp"
#include "support/Files.hpp"
#include "support/Mounts.hpp"
#include "support/TempDir.hpp"

namespace fs = std::filesystem;
using namespace ambrelle;
using ambrelle::test::ScopedEnv;
using ambrelle::test::TempDir;
using ambrelle::test::writeFile;

namespace {

// tmp is declared first because the variables and paths are built from it. The variables and the
// loop exist before a test body creates its AppModel.
struct Moves : ::testing::Test {
    TempDir tmp;
    ScopedEnv homeEnv{"AMBRELLE_HOME", (tmp / "home").string()};
    ScopedEnv roots{"AMBRELLE_VOLUME_ROOTS", (tmp / "vols").string()};
    platform::ScopedManualLoop loop;
    fs::path home = tmp / "home";
    fs::path t7 = tmp / "vols" / "T7";

    void SetUp() override {
        fs::create_directories(t7);
        fs::create_directories(home / "models");
        // The setup run that follows a move is a script that ends at once.
        writeFile(tmp / "bootstrap.sh", "#!/bin/sh\nexit 0\n");
        fs::permissions(tmp / "bootstrap.sh", fs::perms::owner_all);
        Bootstrapper::resetForTesting();
        Bootstrapper::scriptURL() = tmp / "bootstrap.sh";
    }
    // A test may end with a setup run still going, so runs are stopped before the shared state is
    // cleared.
    void TearDown() override {
        Bootstrapper::stopAllForQuit();
        Bootstrapper::resetForTesting();
    }
    // 4 * 1024 * 1024 is 4194304 bytes, the figure that the plan's size and the move's total are
    // checked against.
    void withModels() { writeFile(home / "models" / "ltx" / "model.bin", std::string(4 * 1024 * 1024, 'm')); }
    // An empty move value means the move ended, not that it worked; callers check the notice or
    // the phase for the result. False means the wait ran out.
    bool waitForMoveEnd(AppModel& m) {
        return loop.loop.runUntil([&] { return !m.move.get(); }, 20);
    }
};

}  // namespace

TEST_F(Moves, BlockedWhileRenderingOrSettingUp) {
    AppModel m;
    struct Case {
        Phase phase;
        StudioActivity activity;
        std::optional<std::string> want;
    } cases[] = {
        {Phase::running("http://127.0.0.1:8930/"), StudioActivity::idle, std::nullopt},
        {Phase::running("http://127.0.0.1:8930/"), StudioActivity::busy,
         "Wait for the render to finish, then move the models."},
        {Phase::planning(), StudioActivity::idle, "Wait for setup to finish, then move the models."},
        {Phase::settingUp(), StudioActivity::unknown, "Wait for setup to finish, then move the models."},
        {Phase::failed("x"), StudioActivity::unknown, std::nullopt},
    };
    // One model goes through the rows in turn, so each row sets both phase and activity and
    // inherits nothing from the row before. Of the two running rows, only the busy one is blocked.
    for (auto& c : cases) {
        m.phase.set(c.phase);
        m.activity.set(c.activity);
        EXPECT_EQ(m.moveBlocked(), c.want) << c.phase.name();
    }
    // A setup run still being prepared (as right after a move) is setup too, whatever the phase says.
    m.phase.set(Phase::movingModels());
    m.activity.set(StudioActivity::unknown);
    m.preparing = true;
    EXPECT_EQ(m.moveBlocked(), "Wait for setup to finish, then move the models.");
    m.preparing = false;
    m.move.set(ModelMove{"T7", 0, 1});
    EXPECT_EQ(m.moveBlocked(), std::nullopt);  // a move under way is not "blocked"
}

TEST_F(Moves, PlansAskFirstOrRefuse) {
    AppModel m;
    // std::nullopt stands for this Mac, where the models already are.
    EXPECT_EQ(m.planMove(std::nullopt), MovePlan::problem("Your models are already in this folder."));
    EXPECT_EQ(m.planMove(t7), MovePlan::now());  // nothing to copy
    withModels();
    // The same call as before the files existed, but now there is something to copy, so the plan
    // asks first.
    auto plan = m.planMove(t7);
    ASSERT_EQ(plan.kind, MovePlan::Kind::confirm);
    EXPECT_EQ(plan.title, "Move models to T7?");
    EXPECT_EQ(plan.size, 4 * 1024 * 1024);
    EXPECT_NE(plan.body.find("to T7, checks every file, then removes them from this Mac."), std::string::npos);
    EXPECT_EQ(m.planMove(home / "elsewhere").text, "Choose a folder outside Ambrelle's own folder.");
}

TEST_F(Moves, AMoveRunsAndReportsItsEnd) {
    withModels();
    AppModel m;
    m.phase.set(Phase::running("http://127.0.0.1:8930/"));
    m.activity.set(StudioActivity::idle);
    m.startMove(t7);
    // These values are checked before the loop has run, so startMove itself must set the phase,
    // the drive and the total and forget the studio's activity.
    EXPECT_EQ(m.phase.get(), Phase::movingModels());
    ASSERT_TRUE(m.move.get());
    EXPECT_EQ(m.move.get()->drive, "T7");
    EXPECT_EQ(m.move.get()->total, 4 * 1024 * 1024);
    EXPECT_EQ(m.activity.get(), StudioActivity::unknown);
    m.startMove(tmp / "vols" / "Other");  // ignored while one runs
    ASSERT_TRUE(waitForMoveEnd(m));
    EXPECT_EQ(m.notice.get(), "Your models are now on T7.");
    // On a drive the store is a folder of its own, not the drive's root.
    EXPECT_EQ(ModelStore::location(home), ModelStore::Location::drive(t7 / "Ambrelle Models"));
    // The setup run that follows a move (its script here fails at once) must end before the next
    // move, or its end lands on that one.
    ASSERT_TRUE(loop.loop.runUntil(
        [&] { return m.phase.get().is(Phase::Kind::failed) && !Bootstrapper::mainLaneBusy(); }, 20));

    // Back, stopped before the copy starts: nothing moves and the failure says why.
    m.phase.set(Phase::running("http://127.0.0.1:8930/"));
    m.startMove(std::nullopt);
    m.stopMove();
    ASSERT_TRUE(waitForMoveEnd(m));
    EXPECT_EQ(m.phase.get(), Phase::failed("The models could not be moved: the move was stopped.\nNothing was "
                                           "removed. Your models are still where they were."));
    EXPECT_EQ(m.lastMode, "install");
    // The store was on T7 before the stopped move, and it must still be there.
    EXPECT_EQ(ModelStore::location(home).kind, ModelStore::Location::Kind::drive);
}

TEST_F(Moves, StudioPageRequests) {
    AppModel m;
    m.phase.set(Phase::running("http://127.0.0.1:8930/"));
    auto cannot = std::make_pair(false, std::string("The models could not be moved: the drive can't be written to.\n"
                                                    "Nothing was removed. Your models are still where they were."));
    // Only the volume itself is accepted: a folder inside T7 and a path outside the volume root
    // get the same refusal. An empty string asks for this Mac.
    EXPECT_EQ(m.chooseModelsDrive((t7 / "sub").string()), cannot);
    EXPECT_EQ(m.chooseModelsDrive("/usr"), cannot);
    EXPECT_EQ(m.chooseModelsDrive(""), std::make_pair(false, std::string("Your models are already in this folder.")));
    // An empty store switches at once.
    EXPECT_EQ(m.chooseModelsDrive(t7.string()), std::make_pair(true, std::string("Your models are now on T7.")));
    EXPECT_EQ(ModelStore::location(home).kind, ModelStore::Location::Kind::drive);
    // A full one asks first.
    writeFile(t7 / "Ambrelle Models" / "w.bin", "weights");
    std::string asked;
    m.moveConfirmAlert = [&](const std::string& title, const std::string&, std::function<void()>) { asked = title; };
    // False with an empty text means that the answer is still open, not that the request failed.
    // The alert here keeps the title and never calls its callback, so nothing moves.
    EXPECT_EQ(m.chooseModelsDrive(""), std::make_pair(false, std::string()));
    EXPECT_EQ(asked, "Move models to this Mac?");
}

TEST_F(Moves, ThePagesEmptyStoreSwitchSaysWhenTheOldCopyStayed) {
    // A busy mount point in the old folder: the switch works, removing the old copy does not.
    fs::create_directories(tmp / "empty");
    ambrelle::test::ScopedMount busy("bind", tmp / "empty", home / "models" / "busy");
    if (!busy.ok()) GTEST_SKIP() << busy.why();
    AppModel m;
    m.phase.set(Phase::running("http://127.0.0.1:8930/"));
    auto [ok, text] = m.chooseModelsDrive(t7.string());
    EXPECT_TRUE(ok);
    // rfind with position 0 tests for a prefix, since what follows "models.moved-" in the folder
    // name is not fixed.
    EXPECT_EQ(text.rfind("Your models moved. The old copy at " + (home / "models.moved-").string(), 0), 0u) << text;
    EXPECT_EQ(ModelStore::location(home).kind, ModelStore::Location::Kind::drive);
    // Renaming the old folder carried the mount point along with it, so the ScopedMount has to
    // learn the new path.
    for (auto& e : fs::directory_iterator(home))
        if (e.path().filename().string().rfind("models.moved-", 0) == 0) busy.movedTo(e.path() / "busy");
}

TEST_F(Moves, NoSetupRunStartsWhileTheStoreMoves) {
    AppModel m;
    m.phase.set(Phase::failed("Setup was stopped."));
    // Only the flag is set, with no move running, so the flag alone must make runSetup and runPlan
    // return without touching the phase or the lane.
    Bootstrapper::setMovingModels(true);
    m.runSetup(false, false);
    m.runPlan(false);
    EXPECT_FALSE(m.preparing);
    EXPECT_EQ(m.phase.get(), Phase::failed("Setup was stopped."));
    EXPECT_FALSE(Bootstrapper::mainLaneBusy());
}

TEST_F(Moves, OnlyTheCopyHoldingTheLockRecoversAnInterruptedMove) {
    writeFile(home / "models" / "w.bin", "weights");
    // Rebuilds the state of a move cut off at its "switch" step: the store is renamed aside,
    // nothing stands at home/models, and the journal records both paths.
    const fs::path aside = home / "models.moved-1";
    fs::rename(home / "models", aside);
    platform::writeJsonAtomically(ModelStore::journal(home),
                                  {{"phase", "switch"}, {"to_mac", false}, {"dest", (t7 / "Ambrelle Models").string()},
                                   {"source", (home / "models").string()}, {"aside", aside.string()},
                                   {"link_text", ""}, {"old_copy", aside.string()}});
    auto& svc = SetupServices::shared();
    const auto saved = svc.acquireInstanceLock;
    // The pass without the lock must come first. It has to leave the journal and the folder aside
    // untouched, which the second pass then needs as its starting point; the reverse order would
    // leave nothing to recover.
    for (bool held : {false, true}) {
        svc.acquireInstanceLock = [held] { return held; };
        AppModel m;
        m.start();
        EXPECT_EQ(fs::exists(ModelStore::journal(home)), !held) << held;
        EXPECT_EQ(fs::exists(home / "models" / "w.bin"), held) << held;
        Bootstrapper::stopAllForQuit();
        Bootstrapper::resetForTesting();
        Bootstrapper::scriptURL() = tmp / "bootstrap.sh";
    }
    // The services object is shared by the whole process, so the real lock function is put back
    // for later tests.
    svc.acquireInstanceLock = saved;
}

TEST_F(Moves, WaysOutWhenTheDriveIsMissing) {
    fs::remove_all(home / "models");
    // A link to a volume that does not exist is what a store on an unplugged drive looks like.
    fs::create_directory_symlink(tmp / "vols" / "Gone" / "Ambrelle Models", home / "models");
    AppModel m;
    m.openWithoutModels();
    EXPECT_TRUE(m.modelsOffline);
    // The models cannot be copied from a drive that is away, so even a good target is refused, and
    // the missing drive is named from the link.
    EXPECT_EQ(m.planMove(t7).text, "Your models are on Gone, which isn't connected. Plug it in first.");
    // Replaces the dangling link with a real, empty folder, which puts the store back on this Mac.
    m.downloadInsteadOfLinks();
    EXPECT_FALSE(m.modelsOffline);
    EXPECT_EQ(ModelStore::location(home), ModelStore::Location::thisMac());
    EXPECT_TRUE(fs::is_directory(home / "models"));
    // With the drive there, the next setup run downloads instead of relinking.
    m.downloadInsteadOfLinks();
    EXPECT_TRUE(m.relinkDownload);
}
