/*
 * Checks AppModel's observable values and the small value types around it, without a studio or a
 * setup run behind them. A test sets a value and then reads what the model derives from it, such
 * as the visible steps or the free space text. Listeners on willChange are called before the new
 * value is stored. The analytics test also depends on environment variables and stored defaults,
 * so it redirects the config folder and reloads the defaults first.
 */
#include <gtest/gtest.h>

#include "app/AppModel.hpp"
#include "platform/Defaults.hpp"
#include "platform/MainLoop.hpp"
#include "studio/StudioPage.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle;
using ambrelle::test::ScopedEnv;
using ambrelle::test::TempDir;

TEST(AppModel, FreshModelStartsPlanningWithNothingRunning) {
    AppModel m;
    EXPECT_EQ(m.phase.get(), Phase::planning());
    EXPECT_EQ(m.section.get(), Section::studio);
    EXPECT_FALSE(m.modal.get());
    EXPECT_EQ(m.port.get(), 0);
    EXPECT_EQ(m.activity.get(), StudioActivity::unknown);
    EXPECT_EQ(m.progressLabel.get(), "Starting");
    EXPECT_EQ(m.runningEdition.get(), "free");
    EXPECT_EQ(m.lastMode, "plan");
    EXPECT_EQ(m.step.get(), OnboardingStep::welcome);
    EXPECT_FALSE(m.isRendering());
}

namespace {

// A page that keeps the scripts it is asked to run and answers none.
class RecordingPage final : public StudioPage {
public:
    std::vector<std::string> scripts;
    void load(const std::string&) override {}
    void reload() override {}
    void evaluate(const std::string& script) override { scripts.push_back(script); }
    // Answers at once with no result, so a caller waiting for the script's value goes on instead
    // of hanging.
    void evaluate(const std::string& script, std::function<void(std::optional<std::string>)> done) override {
        scripts.push_back(script);
        done(std::nullopt);
    }
    void setUserScripts(const std::vector<std::string>&) override {}
    std::string uri() const override { return ""; }
};

}  // namespace

TEST(AppModel, FirstClipRunsItsScriptInTheStudioPage) {
    platform::ScopedManualLoop loop;
    AppModel m;
    auto page = std::make_shared<RecordingPage>();
    m.setWebView(page);
    m.port.set(8930);
    m.firstClip.make();
    ASSERT_EQ(page->scripts.size(), 1u);
    // Searches for the script instead of comparing the whole text, so code wrapped around it does
    // not matter.
    EXPECT_NE(page->scripts[0].find(FirstClip::pageScript()), std::string::npos);
}

TEST(AppModel, WriteIsAnnouncedBeforeTheValueChanges) {
    AppModel m;
    std::vector<int> seenBefore;
    // The listener reads the port during the announcement, so it records the old value: 0 at the
    // first write, 8930 at the second.
    auto c = m.willChange.connect([&] { seenBefore.push_back(m.port.get()); });
    m.port.set(8930);
    m.port.set(8930);  // every write is announced, equal or not
    EXPECT_EQ(seenBefore, (std::vector<int>{0, 8930}));
    // Dropping the connection ends the listening, so the write after it adds no third entry.
    c.reset();
    m.port.set(1);
    EXPECT_EQ(seenBefore.size(), 2u);
}

TEST(AppModel, PlannedFreeSpaceOnlyInPlanPhase) {
    AppModel m;
    EXPECT_EQ(m.plannedFreeSpace(), "Checking…");
    PlanData p;
    m.phase.set(Phase::plan(p));
    EXPECT_EQ(m.plannedFreeSpace(), "0 GB");
    // Sizes are decimal: 123456789012 / 1000000000 is 123.4568, shown as 123.46 GB. A plan with
    // nothing filled in reads "0 GB", while other phases read "Checking…".
    p.free = 123456789012;
    m.phase.set(Phase::plan(p));
    EXPECT_EQ(m.plannedFreeSpace(), "123.46 GB");
    m.phase.set(Phase::failed("x"));
    EXPECT_EQ(m.plannedFreeSpace(), "Checking…");
}

TEST(AppModel, VisibleStepsHideOnlySkippedImport) {
    AppModel m;
    // Both the id and the state decide: a skipped python step stays and a finished import stays,
    // so only the skipped import goes and three of four remain.
    m.steps.set({{"python", "skip", ""}, {"import", "skip", ""}, {"import", "done", ""}, {"models", "run", ""}});
    auto v = m.visibleSetupSteps();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].id, "python");
    EXPECT_EQ(v[1].state, "done");
    EXPECT_EQ(v[2].id, "models");
}

TEST(AppModel, AnalyticsChoiceRules) {
    TempDir dir;
    ScopedEnv cfg("XDG_CONFIG_HOME", dir.path().string());
    ScopedEnv test("AMBRELLE_APP_TEST", nullptr);
    ScopedEnv off("AMBRELLE_ANALYTICS_DISABLED", nullptr);
    // Reloaded after the config folder is redirected, so the test begins with no stored choice.
    platform::Defaults::reloadAllForTesting();
    AppModel m;
    EXPECT_EQ(m.analyticsChoice(), std::nullopt);
    m.setAnalyticsChoice(true);
    m.setAnalyticsChoice(std::nullopt);  // none leaves the stored choice alone
    EXPECT_EQ(m.analyticsChoice(), std::optional<bool>(true));
    {
        // Only "1" switches analytics off here; "0" leaves the stored choice in force.
        ScopedEnv notOne("AMBRELLE_ANALYTICS_DISABLED", "0");
        EXPECT_EQ(m.analyticsChoice(), std::optional<bool>(true));
    }
    {
        // The variable outranks the stored true, which is why the answer is false and not none.
        ScopedEnv one("AMBRELLE_ANALYTICS_DISABLED", "1");
        EXPECT_EQ(m.analyticsChoice(), std::optional<bool>(false));
    }
    {
        ScopedEnv t("AMBRELLE_APP_TEST", "1");
        EXPECT_EQ(m.analyticsChoice(), std::optional<bool>(false));
    }
    platform::Defaults::reloadAllForTesting();
}

TEST(AppModel, ToggleRevealTwiceRestoresAndAnnouncesOnce) {
    AppModel m;
    int announced = 0;
    auto c = m.willChange.connect([&] { ++announced; });
    m.toggleReveal("model:ltx");
    EXPECT_EQ(m.planReveal.get().count("model:ltx"), 1u);
    m.toggleReveal("model:ltx");
    EXPECT_TRUE(m.planReveal.get().empty());
    // One announcement for each toggle, hence two for the pair, although the set ends up as it
    // began.
    EXPECT_EQ(announced, 2);
}

TEST(AppTypes, PhaseEqualityComparesThePayloadOfItsCase) {
    PlanData a, b;
    b.verdict = "tight";
    EXPECT_NE(Phase::plan(a), Phase::plan(b));
    EXPECT_EQ(Phase::failed("x"), Phase::failed("x"));
    // The same text under a different case is not equal, so the kind is compared as well as the
    // payload.
    EXPECT_NE(Phase::failed("x"), Phase::linksMissing("x"));
    EXPECT_EQ(Phase::running("http://127.0.0.1:8930").url(), "http://127.0.0.1:8930");
    EXPECT_EQ(Phase::starting().text(), "");
}

TEST(AppTypes, PlanSumsCountExactStatusesAndSaturate) {
    PlanData p;
    // Only "download" counts towards the first sum, giving 10. "background" and "later" make up
    // the second, 20 + 40 = 60. "skip" counts in neither, nor does "Download", because the match
    // is case-sensitive.
    p.items = {{"a", 10, 0, "download", ""}, {"b", 20, 0, "background", ""}, {"c", 40, 0, "later", ""},
               {"d", 80, 0, "skip", ""},     {"e", 160, 0, "Download", ""}};
    EXPECT_EQ(p.downloadTotal(), 10);
    EXPECT_EQ(p.backgroundDownload(), 60);
    const auto max = std::numeric_limits<std::int64_t>::max();
    // max - 1 + 5 does not fit in 64 bits, and signed overflow is undefined, so the sums must stop
    // at the maximum instead of wrapping to a negative size.
    p.items = {{"a", max - 1, 0, "download", ""}, {"b", 5, 0, "download", ""}, {"c", max, 0, "later", ""},
               {"d", max, 0, "background", ""}};
    EXPECT_EQ(p.downloadTotal(), max);
    EXPECT_EQ(p.backgroundDownload(), max);
}

TEST(AppTypes, PinokioVolumeAndDefaults) {
    struct Case {
        const char* path;
        // The volume is the path part after "Volumes". Repeated slashes count as one, and a path
        // that ends at "/Volumes" or starts elsewhere has no volume.
        const char* volume;
    } cases[] = {{"/Volumes/My Drive/pinokio", "My Drive"}, {"//Volumes//X//p", "X"}, {"/Volumes", ""},
                 {"/home/u/pinokio", ""},                     {"", ""}};
    for (auto& c : cases) {
        PinokioFound f;
        f.path = c.path;
        EXPECT_EQ(f.volume(), c.volume) << c.path;
    }
    PinokioFound d;
    EXPECT_TRUE(d.sameVolume);
    EXPECT_FALSE(d.engine);
}

TEST(AppTypes, SectionsModalsAndSafeIndex) {
    EXPECT_EQ(SectionValue::fromRaw("Studio"), Section::studio);
    EXPECT_EQ(SectionValue::fromRaw("studio"), std::nullopt);
    EXPECT_STREQ(SectionValue::rawValue(Section::setup), "Setup");
    EXPECT_EQ(AppModalValue::fromRaw("Support"), AppModal::support);
    std::vector<int> v{7};
    // safeAt returns a pointer, null for a negative index or one past the end, so callers must
    // test it before reading.
    EXPECT_EQ(safeAt(v, -1), nullptr);
    EXPECT_EQ(safeAt(v, 1), nullptr);
    EXPECT_EQ(*safeAt(v, 0), 7);
    EXPECT_EQ(safeAt(std::vector<int>{}, 0), nullptr);
}
