/*
 * Drives the storage ops against a real AppModel, a temporary home and a temporary drive folder,
 * then checks the JSON answers as well as what is left on disk. The fixture's call sends an op and
 * expects its answer before handle returns. Moves and setup runs go on after that answer, so the
 * tests turn the manual main loop until the model shows they are over. Steps inside a test build
 * on one another: the phase, the notice and the `models` entry left by one step are the starting
 * point of the next.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/Defaults.hpp"
#include "platform/MainLoop.hpp"
#include "setup/Bootstrapper.hpp"
#include "setup/ModelStore.hpp"
#include "setup/ModelStoreOps.hpp"
#include "support/StoreHome.hpp"
#include "support/TempDir.hpp"

namespace fs = std::filesystem;
using namespace ambrelle;
using ambrelle::test::ScopedEnv;
using ambrelle::test::TempDir;
using ambrelle::test::writeFile;
using nlohmann::json;

namespace {

struct StoreOps : ::testing::Test, test::StoreHome {
    // Declared before the model, so the loop is there before an AppModel is made and outlives it.
    platform::ScopedManualLoop loop;
    std::unique_ptr<AppModel> m;

    void SetUp() override {
        // The StoreHome base is already built at this point. Defaults are read again before the
        // model is made, so it does not start from values loaded for an earlier test.
        platform::Defaults::reloadAllForTesting();
        quickSetupRun();
        m = std::make_unique<AppModel>();
        m->phase.set(Phase::running("http://127.0.0.1:8930/"));
        m->activity.set(StudioActivity::idle);
    }
    void TearDown() override {
        // Setup work is stopped while the model still exists, because a run started by an op keeps
        // changing that model's phase.
        Bootstrapper::stopAllForQuit();
        Bootstrapper::resetForTesting();
        m.reset();
        platform::Defaults::reloadAllForTesting();
    }
    // Fits only ops that answer before handle returns, since the reply goes into a local captured
    // by reference. Without an answer the test is marked as failed and a null JSON comes back, so
    // the caller's own checks still run.
    json call(const std::string& op, json args = json::object(), ModelStoreOps::OpenSettings open = {}) {
        std::optional<json> out;
        args["op"] = op;
        ModelStoreOps::handle(*m, op, args, [&](json r) { out = std::move(r); }, open);
        EXPECT_TRUE(out) << op << " answered later";
        return out.value_or(json());
    }
    // The size is exactly 3 * 1000 * 1000 bytes, which the move test expects back as 3000000 in
    // both the plan and the move total.
    void withModels() { writeFile(home / "models" / "ltx" / "model.bin", std::string(3 * 1000 * 1000, 'm')); }
    // A move counts as over once the model's move value is empty. False means that the limit of 20
    // ran out first.
    bool waitForMoveEnd() {
        return loop.loop.runUntil([&] { return !m->move.get(); }, 20);
    }
};

}  // namespace

TEST_F(StoreOps, StorageReportsPlaceStateAndPlan) {
    m->unrepairedModelLinks.set(2);
    m->notice.set("Your models are now on T7.");
    json r = call("storage");
    EXPECT_EQ(r["location"], "thisMac");
    EXPECT_EQ(r["drive"], ModelStore::currentName(home));
    EXPECT_EQ(r["phase"], "running http://127.0.0.1:8930/");
    EXPECT_EQ(r["blocked"], nullptr);
    EXPECT_EQ(r["notice"], "Your models are now on T7.");
    EXPECT_EQ(r["unrepaired_links"], 2);
    // Without a move or a plan these keys are left out altogether, not sent as null.
    EXPECT_FALSE(r.contains("move"));
    EXPECT_FALSE(r.contains("plan_free"));

    PlanData plan;
    plan.free = 3000;
    plan.modelsFree = 4000;
    plan.verdict = "short";
    m->phase.set(Phase::plan(plan));
    // Set by hand: no copy is running, the op just reports the numbers the model holds.
    m->move.set(ModelMove{"T7", 5, 10});
    fs::remove_all(home / "models");
    fs::create_directory_symlink(t7 / "Ambrelle Models", home / "models");  // not there: missing
    r = call("storage");
    EXPECT_EQ(r["location"], "missing(" + (t7 / "Ambrelle Models").string() + ")");
    // The target does not exist, so the name can only come from the text of the link.
    EXPECT_EQ(r["drive"], "T7");
    EXPECT_EQ(r["move"], (json{{"drive", "T7"}, {"done", 5}, {"total", 10}}));
    EXPECT_EQ(r["plan_free"], 3000);
    EXPECT_EQ(r["plan_models_free"], 4000);
    EXPECT_EQ(r["plan_verdict"], "short");
    // The move value is cleared first, so that the plan phase is all that could still block.
    m->move.set(std::nullopt);
    EXPECT_EQ(call("storage")["blocked"], nullptr);  // the plan phase does not hold a move back
}

TEST_F(StoreOps, StorageMoveConfirmsOnlyWhenAsked) {
    // No path: back to this computer, where the models already are.
    EXPECT_EQ(call("storage_move"), (json{{"ok", true}, {"plan", "problem"},
                                          {"message", "Your models are already in this folder."}}));
    // A folder inside the app's own home is turned down too, whether or not it exists.
    EXPECT_EQ(call("storage_move", {{"path", (home / "x").string()}})["plan"], "problem");

    withModels();
    // The answer carries what a dialog needs to ask the question, and the checks below show that
    // nothing has started: no move value, and the models still on this computer.
    json r = call("storage_move", {{"path", t7.string()}, {"confirm", "yes"}});  // not a Boolean: no
    EXPECT_EQ(r["plan"], "confirm");
    EXPECT_EQ(r["title"], "Move models to T7?");
    EXPECT_EQ(r["bytes"], 3000000);
    EXPECT_NE(r["body"].get<std::string>().find("T7"), std::string::npos);
    EXPECT_FALSE(m->move.get());
    EXPECT_EQ(ModelStore::location(home), ModelStore::Location::thisMac());

    // The plan is "confirm" here as well, although the move does start. The model's move value
    // tells the two cases apart, and it is already set, with its total, when the answer arrives.
    EXPECT_EQ(call("storage_move", {{"path", t7.string()}, {"confirm", true}})["plan"], "confirm");
    ASSERT_TRUE(m->move.get());
    EXPECT_EQ(call("storage")["move"]["total"], 3000000);
    ASSERT_TRUE(waitForMoveEnd());
    EXPECT_EQ(ModelStore::location(home), ModelStore::Location::drive(t7 / "Ambrelle Models"));
    EXPECT_EQ(call("storage")["notice"], "Your models are now on T7.");
}

TEST_F(StoreOps, EmptyStoreMovesAtOnceAndStopEndsAMove) {
    m->activity.set(StudioActivity::idle);
    // An empty store has nothing to copy, so the move goes ahead without `confirm` and the answer
    // is "now".
    EXPECT_EQ(call("storage_move", {{"path", t7.string()}}), (json{{"ok", true}, {"plan", "now"}}));
    ASSERT_TRUE(waitForMoveEnd());
    EXPECT_EQ(ModelStore::location(home).kind, ModelStore::Location::Kind::drive);
    // The setup run that follows the move (its script ends without "@@done") must be over first.
    ASSERT_TRUE(loop.loop.runUntil(
        [&] { return m->phase.get().is(Phase::Kind::failed) && !m->preparing && !Bootstrapper::mainLaneBusy(); }, 20));

    // Back, stopped before anything is copied: nothing moves and the phase says so.
    writeFile(t7 / "Ambrelle Models" / "w.bin", "weights");
    // The setup run left the phase at failed. It is set back to running so that the failed phase
    // checked below can only come from the stopped move.
    m->phase.set(Phase::running("http://127.0.0.1:8930/"));
    // No path means back to this computer. The one small file written above is enough to make the
    // store non-empty, so the move has to be confirmed.
    EXPECT_EQ(call("storage_move", {{"confirm", true}})["plan"], "confirm");
    ASSERT_TRUE(m->move.get());
    // The stop is answered at once, and the move itself ends later, while the loop turns.
    EXPECT_EQ(call("storage_stop"), Automation::ok());
    ASSERT_TRUE(waitForMoveEnd());
    EXPECT_EQ(m->phase.get().kind(), Phase::Kind::failed);
    EXPECT_NE(m->phase.get().text().find("the move was stopped"), std::string::npos);
    EXPECT_EQ(ModelStore::location(home).kind, ModelStore::Location::Kind::drive);
}

TEST_F(StoreOps, DriveMissingAnswers) {
    fs::remove_all(home / "models");
    fs::create_directory_symlink(tmp / "vols" / "Gone" / "Ambrelle Models", home / "models");

    // An answer that is neither runs setup again.
    m->phase.set(Phase::linksMissing("Gone"));
    // The number 3 is neither "open" nor "download", so it takes the same way as an unknown
    // answer: setup runs in mode "install" and the models are not marked offline.
    EXPECT_EQ(call("drive_missing", {{"answer", 3}}), Automation::ok());
    // The run may be over within one turn of the loop: wait for it to have started, then ended.
    EXPECT_TRUE(loop.loop.runUntil([&] { return m->lastMode == "install"; }, 20));
    EXPECT_TRUE(loop.loop.runUntil(
        [&] { return !m->phase.get().is(Phase::Kind::settingUp) && !Bootstrapper::mainLaneBusy(); }, 20));
    EXPECT_FALSE(m->modelsOffline);

    // Opening without the drive keeps the dead link, so the store is found again once the drive is
    // back.
    EXPECT_EQ(call("drive_missing", {{"answer", "open"}}), Automation::ok());
    EXPECT_TRUE(m->modelsOffline);
    EXPECT_TRUE(ModelStore::isLink(home / "models"));

    EXPECT_EQ(call("drive_missing", {{"answer", "download"}}), Automation::ok());
    EXPECT_FALSE(m->modelsOffline);
    EXPECT_FALSE(ModelStore::isLink(home / "models"));  // an empty folder replaced the dead link
    EXPECT_EQ(ModelStore::location(home), ModelStore::Location::thisMac());
}

TEST_F(StoreOps, SettingsAndRegistration) {
    int opened = 0;
    // `via` is whatever string the open hook returns, and the counter shows that the hook ran
    // once.
    EXPECT_EQ(call("settings", json::object(), [&] { ++opened; return std::string("menu"); }),
              (json{{"ok", true}, {"via", "menu"}}));
    EXPECT_EQ(opened, 1);

    // The same op reached by name through Automation: now the hook given at registration supplies
    // `via`.
    Automation a;
    ModelStoreOps::registerAll(a, *m, [] { return std::string("hook"); });
    for (const char* op : {"storage", "storage_move", "storage_stop", "drive_missing", "settings"})
        EXPECT_TRUE(a.hasOp(op)) << op;
    std::optional<json> out;
    a.handle({{"op", "settings"}}, [&](json r) { out = std::move(r); });
    EXPECT_EQ(out, (json{{"ok", true}, {"via", "hook"}}));
}
