/*
 * Tests a refresh scheduler on a busy main loop, two cards that show the state of an AppModel, and
 * the lookup of licence texts. The card tests change the model, let the loop or an explicit
 * refresh() carry the change over, and then read or measure the card. The fixture points the home
 * and config folders into a temporary directory before a model is built, so stored answers stay
 * inside the test. The licence tests work on plain files and need neither GTK nor the fixture.
 */
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <fstream>

#include "app/AboutFacts.hpp"
#include "app/AppModel.hpp"
#include "platform/Defaults.hpp"
#include "support/GtkLoop.hpp"
#include "support/TempDir.hpp"
#include "ui/IdleRefresh.hpp"
#include "ui/cards/BackgroundCard.hpp"
#include "ui/cards/PinokioOfferCard.hpp"

using namespace ambrelle;
using ambrelle::test::ScopedEnv;
using ambrelle::test::TempDir;
namespace fs = std::filesystem;

namespace {

// tmp has to be declared first: the two variables are built from its path, and since members go in
// reverse order the folder outlives them.
struct FirstLaunchViews : ::testing::Test {
    static void SetUpTestSuite() { test::initGtk(); }
    TempDir tmp;
    ScopedEnv home{"AMBRELLE_HOME", (tmp / "home").string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (tmp / "config").string()};
    void SetUp() override {
        fs::create_directories(tmp / "home");
        // The members have set the environment by now. Reloading after that makes the settings
        // come from this test's folder and not from an earlier one.
        platform::Defaults::reloadAllForTesting();
    }
};

// Every frame of an animation is work at drawing priority; the loop is never idle in between.
struct BusyDrawing {
    // GLib runs just the most urgent of the sources that are ready. This one is ready all the time
    // at priority 120, so work at the default idle priority of 200 would never get its turn.
    guint id = g_idle_add_full(GDK_PRIORITY_REDRAW, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr,
                               nullptr);
    // The source would otherwise keep running in the tests that follow.
    ~BusyDrawing() { g_source_remove(id); }
};

}  // namespace

TEST_F(FirstLaunchViews, ARefreshRunsWhileTheLoopKeepsDrawing) {
    int refreshed = 0;
    IdleRefresh idle([&] { ++refreshed; });
    BusyDrawing drawing;
    for (int round = 1; round <= 3; ++round) {
        idle.schedule();
        idle.schedule();  // a burst is one refresh
        // FALSE keeps an iteration from blocking, and 50 is the limit: a refresh less urgent than
        // drawing would use them all up and leave the count behind round.
        for (int i = 0; i < 50 && refreshed < round; ++i) g_main_context_iteration(nullptr, FALSE);
        EXPECT_EQ(refreshed, round);
    }
}

TEST_F(FirstLaunchViews, TheOfferCardSaysTheModelsCountAndAnswers) {
    AppModel model;
    cards::PinokioOfferCard card(model);
    const struct {
        int count;
        const char* body;
    } cases[] = {
        {1, "Pinokio has 1 model this app has not brought over yet. Pinokio stays unchanged and keeps working."},
        {12, "Pinokio has 12 models this app has not brought over yet. Pinokio stays unchanged and keeps working."},
    };
    // The counts 1 and 12 cover both the singular and the plural wording.
    for (const auto& c : cases) {
        model.pinokioOffer.set(c.count);
        test::drain(3);
        EXPECT_EQ(card.body(), c.body);
    }
    // Not now: answered for good and gone, and the count it showed stays while it leaves.
    g_signal_emit_by_name(card.laterButton().gobj(), "clicked");
    test::drain(3);
    EXPECT_FALSE(model.pinokioOffer.get().has_value());
    // The answer is also stored in the settings, beyond this model's lifetime.
    EXPECT_TRUE(platform::Defaults::standard().boolValue(AppModel::pinokioOfferKey));
    EXPECT_EQ(card.body(), cases[1].body);
}

TEST_F(FirstLaunchViews, TheBackgroundCardKeepsItsWidthForALongPrompt) {
    AppModel model;
    cards::BackgroundCard card(model);
    // The failed text holds 600 letters without a space, so it cannot be wrapped between words and
    // would push the card wide if nothing held it.
    for (auto state : {FirstClip::State::offer(), FirstClip::State::failed(std::string(600, 'x') + " went wrong")}) {
        model.firstClip.state.set(state);
        card.refresh();
        int min = 0, natural = 0, a = 0, b = 0;
        // The -1 asks for the width without fixing a height.
        card.measure(Gtk::Orientation::HORIZONTAL, -1, min, natural, a, b);
        EXPECT_GE(natural, 360);
        EXPECT_LE(natural, 500) << static_cast<int>(state.kind);  // 360 with its padding and margin
    }
}

TEST(AboutLicences, TheFirstTextByName) {
    TempDir dir;
    // A missing folder gives no value, just like an empty one, and does not throw.
    EXPECT_EQ(AboutFacts::firstLicence(dir / "missing"), std::nullopt);
    EXPECT_EQ(AboutFacts::firstLicence(dir.path()), std::nullopt);
    // This name sorts before the three files, so it would win if folders were counted.
    fs::create_directories(dir / "0-folder");
    // The files are not created in alphabetical order, so cairo.txt can win by its name but not by
    // being first.
    for (const char* name : {"webkitgtk.txt", "cairo.txt", "gtk4.txt"}) std::ofstream(dir / name) << name;
    EXPECT_EQ(AboutFacts::firstLicence(dir.path()), dir / "cairo.txt");
}

TEST(AboutLicences, TheApplicationCarriesTheTextsOfWhatItLinks) {
    const fs::path shipped = fs::path(AMBRELLE_SOURCE_RESOURCES) / "licenses";
    for (const char* name : {"glib.txt", "gtk4.txt", "gtkmm.txt", "webkitgtk.txt", "libsoup.txt", "libsecret.txt",
                             "libsodium.txt", "gstreamer.txt", "nlohmann-json.txt"}) {
        // A missing file gives an empty text, so both checks fail and print its name.
        std::ifstream in(shipped / name);
        // The extra parentheses keep this from being parsed as a function declaration.
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("Copyright"), std::string::npos) << name;
        EXPECT_NE(text.find("License"), std::string::npos) << name;
    }
}
