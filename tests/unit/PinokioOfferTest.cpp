/*
 * Tests how AppModel offers to import a Pinokio library found after installation. A check starts a
 * quiet counting run, the model lines in its output decide whether the offer appears, and the
 * user's answer either runs the work parked behind the offer or starts the import review. The
 * fixture replaces the hooks that would run scripts or stop the studio, so a test plays their part
 * and decides when they answer. Work posted to the main loop waits until the test drains it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/AppModel.hpp"
#include "platform/Defaults.hpp"
#include "platform/MainLoop.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle;
using ambrelle::test::ScopedEnv;
using ambrelle::test::TempDir;

namespace {

// The environment members are built before SetUp runs, so the settings and the model already see
// the temporary folders. Keep them declared above the model.
struct Offer : ::testing::Test {
    platform::ScopedManualLoop clock;
    TempDir dir;
    ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
    ScopedEnv home{"AMBRELLE_HOME", (dir / "home").string()};
    ScopedEnv import{"AMBRELLE_IMPORT", nullptr};
    std::unique_ptr<AppModel> m;

    // The quiet plan run, answered by the test.
    std::function<void(const std::string&)> sink;
    // Both callbacks of a counting run are kept here. A set done means that a run was started and
    // still waits for its answer.
    std::function<void(bool)> done;
    int countingRuns = 0, plans = 0;
    bool laneBusy = false;
    std::vector<std::string> stops;
    // Holds what should follow the studio's stop, so a test can look at the state while the stop
    // is still under way.
    std::function<void()> studioStopped;

    void SetUp() override {
        // Settings cached by an earlier test are dropped before the model is built, because they
        // belong to another folder.
        platform::Defaults::reloadAllForTesting();
        std::filesystem::create_directories(dir / "home");
        m = std::make_unique<AppModel>();
        // Idle and running is the state in which a check or a review may go ahead; tests change
        // one condition at a time from here.
        m->activity.set(StudioActivity::idle);
        m->phase.set(Phase::running("http://127.0.0.1:8930/"));
        auto& h = m->pinokioHooks;
        h.setupLaneBusy = [this] { return laneBusy; };
        h.runCountingPlan = [this](auto s, auto d) {
            ++countingRuns;
            sink = std::move(s);
            done = std::move(d);
        };
        // The models lane answers at once, but the studio's stop stays open until the test calls
        // studioStopped.
        h.stopModelsLane = [this](std::function<void()> then) {
            stops.push_back("models");
            then();
        };
        h.stopStudio = [this](std::function<void()> then) {
            stops.push_back("studio");
            studioStopped = std::move(then);
        };
        h.runPlan = [this] { ++plans; };
    }
    void TearDown() override {
        // The hooks capture the fixture, so the model goes while everything they refer to still
        // exists.
        m.reset();
        platform::Defaults::reloadAllForTesting();
    }
    void installed() { std::ofstream(dir / "home" / "install.json") << "{}"; }
    // A check that reaches the counting run, answered with the given lines.
    std::optional<bool> check(bool force, const std::vector<std::string>& lines, bool ok = true) {
        // Stays empty if the model never answers. An empty optional equals neither true nor false,
        // so a missing answer fails the expectations instead of passing as a refusal.
        std::optional<bool> shown;
        m->checkPinokioOffer(force, [&](bool s) { shown = s; });
        if (done) {
            for (const auto& l : lines) sink(l);
            // The callback is taken out and cleared before it is called. Otherwise a later check
            // that starts no run would find the old one and answer it again.
            auto d = std::move(done);
            done = nullptr;
            d(ok);
        }
        return shown;
    }
};

}  // namespace

// Fields are split at any amount of white space and read by position: the third must name a model
// and the sixth must be import or link. The name after it may be missing. Without the total,
// import lands in fifth place and the line does not count.
TEST(PinokioCount, ModelItemsToImportOrLinkCount) {
    struct Case {
        const char* line;
        bool counts;
    } cases[] = {
        {"@@plan item model:ltx-2 0 100 import LTX", true},
        {"@@plan  item   model:ltx-2 0 100   link  LTX", true},
        {"@@plan item model:ltx-2 0 100 have LTX", false},
        {"@@plan item userdata 0 100 import Characters", false},
        {"@@plan item model:ltx-2 0 100 import", true},
        {"@@plan item model:ltx-2 0 import", false},
        {"@@plan pinokio model:x 0 1 import y", false},
    };
    for (const auto& c : cases) EXPECT_EQ(PinokioOffer::countsModel(c.line), c.counts) << c.line;
}

// Path-like ids such as ../x must not reach the script. The result is more than a filtered copy of
// the choice, though: a set of .. and music is sent as runners.
TEST_F(Offer, OnlyKnownItemIdsReachTheSetupScript) {
    ScopedEnv unset("AMBRELLE_IMPORT_ITEMS", nullptr);
    struct Case {
        std::set<std::string> chosen;
        std::string sent;
    } cases[] = {
        {{"outputs", ".", "../x", "state/.."}, "outputs"},
        {{"h3", "models"}, "models,runners"},
        {{"..", "music"}, "runners"},
    };
    for (const auto& c : cases) {
        m->setPinokioItems(c.chosen);
        EXPECT_EQ(m->setupEnv(false, false).at("AMBRELLE_IMPORT_ITEMS"), c.sent) << c.sent;
    }
}

TEST_F(Offer, ChoicesReadTheirDefaultsAndKeepAnEmptySet) {
    const auto& ids = AppModel::pinokioItemIDs();
    EXPECT_EQ(m->pinokioItems(), std::set<std::string>(ids.begin(), ids.end()));
    EXPECT_TRUE(m->usePinokio());
    int announced = 0;
    auto c = m->willChange.connect([&] { ++announced; });
    // An empty choice is stored as an empty array, which is not the same as a missing key.
    // Removing the key brings back the full default of nine items.
    m->setPinokioItems({});
    EXPECT_TRUE(m->pinokioItems().empty());
    EXPECT_EQ(platform::Defaults::standard().value("pinokioItemsV2"), nlohmann::json::array());
    m->setPinokioItems({"userdata", "models"});
    EXPECT_EQ(platform::Defaults::standard().value("pinokioItemsV2"), (nlohmann::json{"models", "userdata"}));
    platform::Defaults::standard().remove("pinokioItemsV2");
    EXPECT_EQ(m->pinokioItems().size(), 9u);
    m->setUsePinokio(false);
    EXPECT_FALSE(m->usePinokio());
    // A stored value that is not a boolean is ignored, and the default of true applies.
    platform::Defaults::standard().set("pinokioImport", "no");
    EXPECT_TRUE(m->usePinokio());
    // Two calls to setPinokioItems and one to setUsePinokio make three. Writing to the defaults
    // directly announces nothing.
    EXPECT_EQ(announced, 3);
}

// Three folders without a single creation do not count as a brought library, and switching the
// import off hides even one that has creations.
TEST_F(Offer, BroughtLibraryNeedsCreations) {
    m->firstInstall = true;
    PinokioFound found;
    found.folders = 3;
    m->lastPinokio.set(found);
    EXPECT_FALSE(m->broughtLibrary());
    found.creations = 2;
    m->lastPinokio.set(found);
    EXPECT_TRUE(m->broughtLibrary());
    m->setUsePinokio(false);
    EXPECT_FALSE(m->broughtLibrary());
}

TEST_F(Offer, EligibilityOfTheCheck) {
    // A launch that began without install.json, even after writing it, needs force.
    m->firstInstall = true;
    installed();
    EXPECT_EQ(check(false, {}), false);
    EXPECT_EQ(countingRuns, 0);
    m->firstInstall = false;
    // This key records that the offer was already answered, which is enough to refuse an unforced
    // check before a run starts.
    platform::Defaults::standard().set(AppModel::pinokioOfferKey, true);
    EXPECT_EQ(check(false, {}), false);
    EXPECT_EQ(countingRuns, 0);
    {
        ScopedEnv off("AMBRELLE_IMPORT", "off");
        // Force passes over the recorded answer but not over the environment switch, a busy setup
        // lane or an import already under way.
        EXPECT_EQ(check(true, {}), false);
        EXPECT_EQ(countingRuns, 0);
    }
    laneBusy = true;
    EXPECT_EQ(check(true, {}), false);
    laneBusy = false;
    m->importingExistingLibrary = true;
    EXPECT_EQ(check(true, {}), false);
    EXPECT_EQ(countingRuns, 0);
}

TEST_F(Offer, CountingRunShowsTheOfferOnlyWhenRunningAndSomethingCounts) {
    installed();
    const std::vector<std::string> two{"@@plan item model:a 0 1 import A", "@@plan item model:b 0 1 link B",
                                       "@@plan item model:c 0 1 have C"};
    // The lines would count two models, but the run ended in failure, so its output is discarded.
    EXPECT_EQ(check(false, two, false), false);
    EXPECT_FALSE(m->pinokioOffer.get());
    EXPECT_EQ(check(false, {"@@plan item model:c 0 1 have C"}), false);
    m->phase.set(Phase::failed("studio stopped"));
    EXPECT_EQ(check(false, two), false);
    EXPECT_FALSE(m->pinokioOffer.get());
    m->phase.set(Phase::running("http://127.0.0.1:8930/"));
    EXPECT_EQ(check(false, two), true);
    // One import and one link make 2. The same lines were read in earlier runs, so the count must
    // start from zero for each run.
    EXPECT_EQ(m->pinokioOffer.get(), 2);
    EXPECT_EQ(m->log.get().size(), 0u);  // the counting run is quiet
}

TEST_F(Offer, DeclineRunsTheParkedWork) {
    m->pinokioOffer.set(3);
    int parked = 0;
    m->afterPinokioOffer = [&] { ++parked; };
    // Declining records the answer, so unforced checks stay quiet from then on. The parked work
    // runs once and is cleared, and no plan is started.
    m->declinePinokioOffer();
    EXPECT_EQ(parked, 1);
    EXPECT_FALSE(m->pinokioOffer.get());
    EXPECT_FALSE(m->afterPinokioOffer);
    EXPECT_TRUE(platform::Defaults::standard().boolValue(AppModel::pinokioOfferKey));
    EXPECT_EQ(plans, 0);
}

TEST_F(Offer, AcceptStartsTheReviewAndDropsTheParkedWork) {
    m->pinokioOffer.set(3);
    m->modal.set(AppModal::support);
    m->section.set(Section::setup);
    int parked = 0;
    m->afterPinokioOffer = [&] { ++parked; };
    // Switched off beforehand to show that accepting turns the import back on.
    m->setUsePinokio(false);
    m->acceptPinokioOffer();
    EXPECT_EQ(parked, 0);
    EXPECT_TRUE(m->usePinokio());
    EXPECT_TRUE(m->continueAfterPlan);
    EXPECT_TRUE(m->importingExistingLibrary);
    EXPECT_TRUE(m->opensOnVideo);
    EXPECT_EQ(m->section.get(), Section::studio);
    EXPECT_FALSE(m->modal.get());
    // The models lane is stopped before the studio, and the plan has to wait for both.
    EXPECT_EQ(stops, (std::vector<std::string>{"models", "studio"}));
    EXPECT_EQ(plans, 0);
    studioStopped();  // answers from the studio's worker; the plan runs on the main loop
    EXPECT_EQ(plans, 0);
    clock.loop.drain();
    EXPECT_EQ(plans, 1);
}

// Each row breaks one condition for a review. Unknown activity is treated like busy, since the
// studio may still be working. The parked work must run here, or whatever waited behind the offer
// would never continue.
TEST_F(Offer, AcceptThatCannotReviewRunsTheParkedWork) {
    struct Case {
        StudioActivity activity;
        Phase phase;
        bool laneBusy;
    } cases[] = {
        {StudioActivity::busy, Phase::running("u"), false},
        {StudioActivity::unknown, Phase::running("u"), false},
        {StudioActivity::idle, Phase::starting(), false},
        {StudioActivity::idle, Phase::movingModels(), false},
        {StudioActivity::idle, Phase::running("u"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phase.name());
        m->activity.set(c.activity);
        m->phase.set(c.phase);
        laneBusy = c.laneBusy;
        // The model is shared by the rows, so the flags are cleared to show that this call did not
        // set them.
        m->importingExistingLibrary = false;
        m->continueAfterPlan = false;
        int parked = 0;
        m->afterPinokioOffer = [&] { ++parked; };
        m->acceptPinokioOffer();
        EXPECT_EQ(parked, 1);
        EXPECT_TRUE(stops.empty());
        EXPECT_FALSE(m->importingExistingLibrary);
        // Nothing left set that would carry some later plan run past its screen.
        EXPECT_FALSE(m->continueAfterPlan);
        // The answer itself still counts: the import stays switched on and the offer is recorded
        // as settled.
        EXPECT_TRUE(m->usePinokio());
        EXPECT_TRUE(platform::Defaults::standard().boolValue(AppModel::pinokioOfferKey));
    }
}

// A review does not need a running studio; these three phases allow it too. Two stops mean that it
// got past its checks and asked both the models lane and the studio to end.
TEST_F(Offer, ReviewIsAllowedFromPlanLinksMissingAndFailed) {
    for (auto p : {Phase::plan(PlanData{}), Phase::linksMissing("Drive"), Phase::failed("x")}) {
        stops.clear();
        m->phase.set(p);
        m->reviewPinokioImport();
        EXPECT_EQ(stops.size(), 2u) << p.name();
    }
}
