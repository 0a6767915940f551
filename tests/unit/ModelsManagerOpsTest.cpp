/*
 * Sends the model download and Pinokio ops to their handler and checks both the answers and what
 * the model or the stored defaults keep afterwards. The fixture points the config and home folders
 * at a temporary place before it makes the model. Most answers come at once, but a forced Pinokio
 * check answers only when its counting run ends.
 */
#include <gtest/gtest.h>

#include "platform/Defaults.hpp"
#include "platform/MainLoop.hpp"
#include "setup/ModelsManagerOps.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle;
using ambrelle::test::ScopedEnv;
using ambrelle::test::TempDir;
using nlohmann::json;

namespace {

struct Ops : ::testing::Test {
    platform::ScopedManualLoop clock;
    // Declared before the two variables below, which take their paths from it.
    TempDir dir;
    ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
    ScopedEnv home{"AMBRELLE_HOME", (dir / "home").string()};
    std::unique_ptr<AppModel> m;
    void SetUp() override {
        platform::Defaults::reloadAllForTesting();
        m = std::make_unique<AppModel>();
    }
    void TearDown() override {
        m.reset();
        platform::Defaults::reloadAllForTesting();
    }
    // An empty result means that the op had not answered when handle returned.
    std::optional<json> call(const std::string& op, json args = json::object()) {
        std::optional<json> out;
        args["op"] = op;
        ModelsManagerOps::handle(*m, op, args, [&](json r) { out = std::move(r); });
        return out;
    }
};

}  // namespace

TEST_F(Ops, ModelsReportsLaneAndFirstClip) {
    m->models.evaluate("ltx gemma", "later");
    // Progress arrives as a text line: 5 of 10 bytes for ltx. The lane stays paused, and the rate
    // is 0.
    m->models.apply("@@bytes ltx 5 10");
    auto r = call("models");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (json{{"state", "paused"}, {"bytes", "5/10 rate=0"}, {"missing", {"ltx", "gemma"}},
                        {"first_clip", "none"}}));
}

TEST_F(Ops, PinokioItemsAreStoredBeforeTheModeIsChecked) {
    auto refused = call("pinokio_items", {{"items", {"outputs", "models"}}, {"mode", "copy"}});
    EXPECT_EQ(*refused, Automation::failure(ModelsManagerOps::itemsRefusal));
    // The refusal concerns the mode alone, and the items are kept. The next call replaces them, it
    // does not add to them.
    EXPECT_EQ(m->pinokioItems(), (std::set<std::string>{"models", "outputs"}));
    auto ok = call("pinokio_items", {{"items", {"state", "h3"}}, {"mode", "clone"}});
    EXPECT_EQ(*ok, (json{{"ok", true}, {"items", {"h3", "state"}}}));
}

TEST_F(Ops, PinokioOfferAnswersAndForcedCheck) {
    m->pinokioOffer.set(2);
    EXPECT_EQ(*call("pinokio_offer", {{"answer", "later"}}), (json{{"ok", true}, {"offer", nullptr}}));
    EXPECT_TRUE(platform::Defaults::standard().boolValue(AppModel::pinokioOfferKey));

    // Any other answer forgets the answer and forces a check; the reply waits for it.
    std::function<void(bool)> done;
    // Stands in for the counting run: it reports one item at once and keeps the end callback, so
    // the test decides when the run is over.
    m->pinokioHooks.runCountingPlan = [&](auto sink, auto d) {
        sink("@@plan item model:x 0 1 import X");
        done = std::move(d);
    };
    m->phase.set(Phase::running("http://127.0.0.1:1/"));
    std::optional<json> late;
    // Calls handle directly, because the reply comes after it returns and `late` has to be alive
    // by then.
    ModelsManagerOps::handle(*m, "pinokio_offer", {{"answer", "again"}}, [&](json j) { late = std::move(j); });
    EXPECT_FALSE(late);
    EXPECT_FALSE(platform::Defaults::standard().has(AppModel::pinokioOfferKey));
    ASSERT_TRUE(done);
    done(true);
    // One plan line was reported, so the offer is 1.
    EXPECT_EQ(late, (json{{"ok", true}, {"offer", 1}}));
}
