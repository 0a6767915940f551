/*
 * Checks the onboarding animations against real frames, with each window test run once with motion
 * and once with it reduced. The fixture sets the motion variable from the test parameter before
 * any widget exists, and the tests branch on reduced() where the two runs differ. With motion, a
 * change starts a transition that is caught midway and then awaited; with it reduced, the end
 * state should be there at once. The intro and leaving-step tests work on AppModel::shared(),
 * whose state outlives a test, so they put back what they changed. Several tests also remove a
 * widget in mid-transition and keep the loop running, so that a leftover callback would show
 * itself.
 */
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <cstdlib>
#include <set>

#include "app/AppModel.hpp"
#include "onboarding/Animate.hpp"
#include "onboarding/IntroOverlay.hpp"
#include "onboarding/MarkView.hpp"
#include "onboarding/OnboardingFlow.hpp"
#include "onboarding/PlanStep.hpp"
#include "onboarding/SetupProgress.hpp"
#include "onboarding/TunnelView.hpp"
#include "platform/Defaults.hpp"
#include "support/GtkLoop.hpp"
#include "support/TempDir.hpp"
#include "ui/setup/SetupFrame.hpp"

using namespace ambrelle;
using namespace ambrelle::onboarding;
using ambrelle::test::ScopedEnv;
using ambrelle::test::TempDir;
using ambrelle::test::until;
using K = TunnelStyle::Kind;

namespace {

// Every window test runs with motion on and with it reduced.
struct Visuals : ::testing::TestWithParam<bool> {
    static void SetUpTestSuite() { test::initGtk(); }
    TempDir tmp;
    ScopedEnv home{"AMBRELLE_HOME", (tmp / "home").string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (tmp / "config").string()};
    // GoogleTest sets the parameter before it constructs the fixture, so GetParam can already be
    // used in a member initialiser.
    ScopedEnv motion{"AMBRELLE_REDUCE_MOTION", GetParam() ? "1" : nullptr};
    ScopedEnv delay{"AMBRELLE_INTRO_DELAY", nullptr};
    Gtk::Window window;

    bool reduced() const { return GetParam(); }
    void SetUp() override {
        std::filesystem::create_directories(tmp / "home");
        platform::Defaults::reloadAllForTesting();
        window.set_default_size(480, 300);
        // The set is still empty at this call, so captureKeys returns every capture-phase key
        // controller the window starts with. Recorded here, they are left out of later calls,
        // which then report only what a test's widgets added.
        for (auto* c : captureKeys()) before.insert(c);
    }
    // The child is taken out and the loop drained while the variables and the temporary folder
    // still exist, so the widgets' own clean-up runs under the test's settings.
    void TearDown() override {
        window.unset_child();
        window.hide();
        test::drain(3);
    }
    void show(Gtk::Widget& w) {
        window.set_child(w);
        window.present();
        test::drain(5);
    }
    std::set<GtkEventController*> before;
    // The capture-phase key controllers added to the window since it was made.
    std::vector<GtkEventController*> captureKeys() {
        std::vector<GtkEventController*> out;
        GListModel* list = gtk_widget_observe_controllers(GTK_WIDGET(window.gobj()));
        for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
            auto* c = static_cast<GtkEventController*>(g_list_model_get_item(list, i));
            if (GTK_IS_EVENT_CONTROLLER_KEY(c) && gtk_event_controller_get_propagation_phase(c) == GTK_PHASE_CAPTURE &&
                !before.count(c))
                out.push_back(c);
            g_object_unref(c);
        }
        g_object_unref(list);
        return out;
    }
    // Emits the signal on the controller itself, without a real keyboard event. The result is the
    // handler's own answer, where true means the key goes no further; it stays false if nothing is
    // connected.
    static bool pressKey(GtkEventController* c) {
        gboolean handled = FALSE;
        g_signal_emit_by_name(c, "key-pressed", GDK_KEY_space, 65, 0, &handled);
        return handled;
    }
};

}  // namespace

TEST_P(Visuals, TheShaderCompilesAndDrawsAFrameThatIsNotUniform) {
    auto* tunnel = Gtk::make_managed<TunnelView>(TunnelStyle::of(K::flight));
    show(*tunnel);
    ASSERT_TRUE(until([&] { return tunnel->drawsWithGl(); }, 20)) << "no GL frame";
    test::spin(0.5);
    tunnel->captureNextFrame();
    int w = 0, h = 0;
    // The capture is made while a later frame is drawn, so the buffer is empty at first and has to
    // be waited for. The same call fills in w and h.
    ASSERT_TRUE(until([&] { return !tunnel->captured(w, h).empty(); }, 10));
    const auto& px = tunnel->captured(w, h);
    ASSERT_EQ(px.size(), static_cast<size_t>(w) * h * 4);
    ASSERT_GT(w, 100);
    std::set<std::uint32_t> colours;
    int bright = 0;
    for (size_t i = 0; i < px.size(); i += 4) {
        // Packs red, green and blue into one number so that the set counts distinct colours: 10,
        // 20, 30 becomes 0x0A141E. The fourth byte of each pixel is left out.
        colours.insert(px[i] << 16 | px[i + 1] << 8 | px[i + 2]);
        // The comparison binds looser than the sums, so this adds 1 for each pixel whose three
        // channels total more than 120: 40+40+40 does not count, 40+40+41 does.
        bright += px[i] + px[i + 1] + px[i + 2] > 120;
    }
    EXPECT_GT(colours.size(), 50u);
    EXPECT_GT(bright, 0) << "only the dark field";
    EXPECT_EQ(tunnel->run(), reduced() ? TunnelRun::onDemand : TunnelRun::running);
}

TEST_P(Visuals, TheTunnelStopsTickingWhenItsWindowGoes) {
    // Even with this variable set, a hidden window has to pause the tunnel.
    ScopedEnv noPause{"AMBRELLE_NO_PAUSE", "1"};
    auto* tunnel = Gtk::make_managed<TunnelView>();
    show(*tunnel);
    EXPECT_EQ(tunnel->ticking(), !reduced());
    window.hide();
    test::drain(3);
    EXPECT_FALSE(tunnel->ticking());
    EXPECT_EQ(tunnel->run(), TunnelRun::paused);
}

TEST_P(Visuals, TheMarkMovesOnlyWhileShownAndNotPausedOrStill) {
    auto* mark = Gtk::make_managed<MarkView>();
    mark->set_size_request(120, 120);
    show(*mark);
    EXPECT_EQ(mark->still(), reduced());
    EXPECT_EQ(mark->ticking(), !reduced());
    if (!reduced()) {
        ASSERT_TRUE(until([&] { return mark->time() > 0.2; }, 10));
        mark->setPaused(true);
        // Read after the pause, so the exact comparison below holds only if not a single tick
        // moves the time during the wait.
        const double at = mark->time();
        test::spin(0.3);
        EXPECT_EQ(mark->time(), at);
        EXPECT_FALSE(mark->ticking());
        mark->setPaused(false);
        ASSERT_TRUE(until([&] { return mark->time() > at; }, 10));
        // resuming picks up where it stopped, without a jump
        EXPECT_LT(mark->time() - at, 0.3);
    } else {
        EXPECT_EQ(mark->time(), 0);
    }
    window.hide();
    test::drain(3);
    EXPECT_FALSE(mark->ticking());
}

TEST_P(Visuals, AKeyEndsTheIntroOnceAndIsConsumed) {
    AppModel::shared().intro.set(std::string("film"));
    // The counter is shared with the callback, so it stays valid even if the overlay calls back
    // after this function has returned.
    auto done = std::make_shared<int>(0);
    auto* intro = Gtk::make_managed<IntroOverlay>([done] { ++*done; });
    show(*intro);
    auto keys = captureKeys();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_TRUE(intro->started());
    EXPECT_TRUE(pressKey(keys[0]));
    EXPECT_TRUE(intro->gone());
    EXPECT_TRUE(captureKeys().empty()) << "keys reach the window again";
    // The key has already ended the intro, so this call must change nothing: the count at the end
    // has to be 1.
    intro->finish();
    ASSERT_TRUE(until([&] { return *done > 0; }, 5));
    // past the timeline's own finish, which must not end it again
    test::spin(introTimeline(true, reduced()).finishAt + 0.3);
    EXPECT_EQ(*done, 1);
    AppModel::shared().intro.set(std::nullopt);
}

TEST_P(Visuals, TheIntroEndsByItselfAndOnlyTheFilmIsRemembered) {
    for (const std::string value : {"short", "film"}) {
        SCOPED_TRACE(value);
        // Cleared for each pass, so that a value of true afterwards can only come from the intro
        // just played.
        platform::Defaults::standard().set("introSeen", false);
        AppModel::shared().intro.set(value);
        auto* intro = Gtk::make_managed<IntroOverlay>();
        show(*intro);
        EXPECT_EQ(intro->film(), value == "film");
        ASSERT_NE(intro->tunnel(), nullptr);
        // Of the four combinations of value and motion, only the film with motion gets the intro
        // style; the short one and both reduced runs get bloom.
        EXPECT_EQ(intro->tunnel()->script().style().kind, value == "film" && !reduced() ? K::intro : K::bloom);
        // The longest the intro should need: its finish time plus the fade, with the fade length
        // taken from the moving timeline in both runs. Five more seconds are allowed for a slow
        // machine.
        const double end = introTimeline(value == "film", reduced()).finishAt + introTimeline(value == "film", false).fadeOut;
        ASSERT_TRUE(until([] { return !AppModel::shared().intro.get(); }, end + 5));
        EXPECT_TRUE(intro->wordmarkShown());
        EXPECT_EQ(platform::Defaults::standard().boolValue("introSeen", false), value == "film");
        window.unset_child();
        test::drain(3);
    }
}

TEST_P(Visuals, ADelayHoldsTheDarkFieldButInputAlreadyEndsIt) {
    ScopedEnv delay2{"AMBRELLE_INTRO_DELAY", "2"};
    AppModel::shared().intro.set(std::string("film"));
    auto done = std::make_shared<int>(0);
    auto* intro = Gtk::make_managed<IntroOverlay>([done] { ++*done; });
    show(*intro);
    // Well inside the 2 second delay, so the intro has not started and has no tunnel yet, but its
    // key controller must already be in place.
    test::spin(0.5);
    EXPECT_FALSE(intro->started());
    EXPECT_EQ(intro->tunnel(), nullptr);
    auto keys = captureKeys();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_TRUE(pressKey(keys[0]));
    ASSERT_TRUE(until([&] { return *done > 0; }, 5));
    test::spin(0.3);
    EXPECT_EQ(*done, 1);
    AppModel::shared().intro.set(std::nullopt);
}

TEST_P(Visuals, TheLeavingStepFadesOutAndGoesWithoutTakingInput) {
    auto& m = AppModel::shared();
    m.step.set(OnboardingStep::welcome);
    auto* flow = Gtk::make_managed<OnboardingFlow>(m);
    show(*flow);
    // Returns every match, not just the first, because the leaving step and the arriving one stand
    // in the tree together during the fade.
    auto named = [&](const char* name) {
        std::vector<Gtk::Widget*> out;
        std::function<void(Gtk::Widget*)> walk = [&](Gtk::Widget* w) {
            if (w->get_name() == name) out.push_back(w);
            for (auto* c = w->get_first_child(); c; c = c->get_next_sibling()) walk(c);
        };
        walk(flow);
        return out;
    };
    ASSERT_EQ(named("welcome-step").size(), 1u);
    m.step.set(OnboardingStep::mac);
    // Applies the step change directly, so the leaving step can be examined before the loop has
    // run any of its fade.
    flow->refresh();
    auto leaving = named("welcome-step");
    if (reduced()) {
        EXPECT_TRUE(leaving.empty());
    } else {
        ASSERT_EQ(leaving.size(), 1u);
        EXPECT_FALSE(leaving[0]->is_sensitive());
        EXPECT_FALSE(leaving[0]->get_can_target());
    }
    EXPECT_TRUE(until([&] { return named("welcome-step").empty(); }, 5));
    EXPECT_EQ(named("mac-step").size(), 1u);
    // The model is shared between tests, so the step goes back to welcome for whichever runs next.
    m.step.set(OnboardingStep::welcome);
}

TEST_P(Visuals, AGlowButtonPressesAndLetsGoOnTheSpring) {
    AppModel model;
    auto* box = Gtk::make_managed<Gtk::Box>();
    auto* glow = makeGlowButton("Continue", "glow");
    auto* setup = setupui::button({"Install", SetupScreens::Action::install, SetupScreens::ButtonStyle::glow, "g"}, model);
    box->append(*glow);
    box->append(*setup);
    show(*box);
    // Setting the ACTIVE flag stands in for a pointer press. The second argument is false so that
    // the button's other state flags stay as they are.
    auto active = [](Gtk::Button* b, bool on) {
        if (on) b->set_state_flags(Gtk::StateFlags::ACTIVE, false);
        else b->unset_state_flags(Gtk::StateFlags::ACTIVE);
    };
    // The two buttons come from different builders and must press alike.
    for (Gtk::Button* b : {glow, setup}) {
        EXPECT_EQ(pressShown(*b), 0);
        active(b, true);
        if (reduced()) {
            EXPECT_EQ(pressShown(*b), 1);
        } else {
            EXPECT_EQ(pressShown(*b), 0);  // it moves with the frames
            ASSERT_TRUE(until([&] { return pressShown(*b) > 0.05; }, 5));
            // Let go before it is down: it turns back from where it is, not from the end.
            const double at = pressShown(*b);
            active(b, false);
            EXPECT_EQ(pressShown(*b), at);
            ASSERT_TRUE(until([&] { return pressShown(*b) == 0; }, 5));
            active(b, true);
            ASSERT_TRUE(until([&] { return pressShown(*b) == 1; }, 5));
        }
        active(b, false);
        if (reduced()) {
            EXPECT_EQ(pressShown(*b), 0);
        }
        EXPECT_TRUE(until([&] { return pressShown(*b) == 0; }, 5));
    }
}

TEST_P(Visuals, AClosedDisclosureFadesOutAndAPlanTornDownMeanwhileIsNeverTouched) {
    AppModel model;
    PlanData plan;
    plan.verdict = "ok";
    plan.items = {{"code", 2'000'000'000, 0, "download", "Studio"}, {"ffmpeg", 0, 0, "have", "Encoder"}};
    plan.free = 100'000'000'000;
    plan.needCore = 1'000'000'000;
    PinokioFound pk;
    pk.folders = 2;
    pk.creations = 4;
    pk.path = "/nowhere";
    plan.pinokio = pk;
    model.phase.set(Phase::plan(plan));
    auto* step = Gtk::make_managed<PlanStep>(model);
    show(*step);
    PlanBody* body = step->body();
    ASSERT_TRUE(body);
    // Counts only the body's direct children, so content that is fading out still counts until it
    // has really been removed.
    auto named = [&](const char* name) {
        int n = 0;
        for (auto* c = body->get_first_child(); c; c = c->get_next_sibling()) n += c->get_name() == name;
        return n;
    };
    auto toggle = [&] {
        model.toggleReveal("details");
        step->refresh();
    };
    toggle();
    ASSERT_EQ(named("plan-details-list"), 1);
    toggle();
    // The content that is fading out under this key, or null when there is none. It must stay a
    // child of the body for as long as the fade lasts, but take no clicks.
    Gtk::Widget* going = body->leavingContent("details");
    if (reduced()) {
        EXPECT_EQ(going, nullptr);
        EXPECT_EQ(named("plan-details-list"), 0);
    } else {
        ASSERT_NE(going, nullptr);
        EXPECT_EQ(going->get_parent(), body);
        EXPECT_FALSE(going->get_can_target());
        EXPECT_EQ(named("plan-details-list"), 1);
        // A rebuild meanwhile keeps it fading in its place.
        model.toggleReveal("choices");
        step->refresh();
        EXPECT_EQ(body->leavingContent("details"), going);
        EXPECT_EQ(going->get_parent(), body);
        EXPECT_TRUE(until([&] { return named("plan-details-list") == 0; }, 5));
        EXPECT_EQ(body->leavingContent("details"), nullptr);
    }
    // The library's card closed and opened again before it has faded stands again as it was.
    auto choices = [&] {
        model.toggleReveal("choices");
        step->refresh();
    };
    // The moving run has toggled the choices once above and the reduced run has not, so this
    // brings both to the open state first.
    if (!model.planReveal.get().count("choices")) choices();
    ASSERT_EQ(named("plan-pinokio-card"), 1);
    choices();
    Gtk::Widget* card = body->leavingContent("choices");
    EXPECT_EQ(card != nullptr, !reduced());
    choices();
    EXPECT_EQ(body->leavingContent("choices"), nullptr);
    ASSERT_EQ(named("plan-pinokio-card"), 1);
    if (card) {
        // The same widget is taken back and not built anew, so everything the fade changed on it
        // must be undone: opacity, targeting and sensitivity.
        EXPECT_EQ(card->get_opacity(), 1);
        EXPECT_TRUE(card->get_can_target());
        EXPECT_TRUE(card->is_sensitive());
    }
    // Closed and the whole step gone while they fade: nothing is left to touch them.
    choices();
    // The details are closed at this point, so they are opened and closed again to have them
    // leaving together with the library's card when the step is removed.
    toggle();
    toggle();
    window.unset_child();
    // There is nothing left to assert: the wait gives a forgotten tick or timer the time to fire
    // on a destroyed widget, which would bring the test down.
    test::spin(0.7);
}

TEST_P(Visuals, StepsCardRowsComeAndGoOnTheSpring) {
    AppModel model;
    model.firstInstall = true;
    model.phase.set(Phase::settingUp());
    model.steps.set({{"code", "running", "fetching"}});
    auto* page = Gtk::make_managed<PremiumSetupView>(model);
    window.set_default_size(900, 700);
    show(*page);
    // Looks the row up afresh on each call and gives null once it has left the card. Keeping the
    // pointer instead would mean using a row after its removal.
    auto row = [&](const std::string& id) -> CardRowReveal* {
        std::function<Gtk::Widget*(Gtk::Widget*)> walk = [&](Gtk::Widget* w) -> Gtk::Widget* {
            if (std::string(w->get_name()) == "setup-step-" + id) return w;
            for (auto* c = w->get_first_child(); c; c = c->get_next_sibling())
                if (auto* hit = walk(c)) return hit;
            return nullptr;
        };
        return dynamic_cast<CardRowReveal*>(walk(page));
    };
    ASSERT_TRUE(row("code"));
    // Rows present when the page is built stand fully shown; only those added later come in on the
    // spring.
    EXPECT_EQ(row("code")->shown(), 1);
    model.steps.set({{"code", "ok", ""}, {"models", "running", "downloading"}});
    page->refresh();
    ASSERT_TRUE(row("models"));
    if (!reduced()) {
        EXPECT_LT(row("models")->shown(), 1);
        const int before = row("models")->get_height();
        // Waits for a value between 0.3 and 0.9, so that the height is measured in mid-movement
        // and not after it has ended.
        ASSERT_TRUE(until([&] { return row("models")->shown() > 0.3 && row("models")->shown() < 0.9; }, 5));
        test::drain(2);
        EXPECT_GT(row("models")->get_height(), before);  // the card grows with it
    }
    EXPECT_TRUE(until([&] { return row("models")->shown() == 1; }, 5));
    // A step that goes fades out and drops where it stood, then leaves the card.
    model.steps.set({{"models", "running", "downloading"}});
    page->refresh();
    if (!reduced()) {
        ASSERT_TRUE(row("code"));
        EXPECT_TRUE(row("code")->leaving());
        EXPECT_FALSE(row("code")->get_can_target());
        // The code step is no longer in the model, yet its row keeps its old place in front of
        // models until the fade is over.
        EXPECT_EQ(row("code")->get_next_sibling(), row("models"));
    }
    EXPECT_TRUE(until([&] { return row("code") == nullptr; }, 5));
    // Gone while a row moves: nothing is left ticking on it.
    model.steps.set({{"models", "ok", ""}, {"uv", "fail", "no uv"}});
    page->refresh();
    window.unset_child();
    test::spin(0.7);
}

// Run with GL switched off (see tests/CMakeLists.txt): the still frame stands in, said once.
TEST(NoGl, AViewWithoutGlShowsTheStillFrame) {
    const char* debug = std::getenv("GDK_DEBUG");
    // GDK reads this variable as it starts up, so the test cannot switch GL off by itself and
    // skips unless it was launched that way.
    if (!debug || std::string(debug).find("gl-disable") == std::string::npos) GTEST_SKIP() << "GL is on";
    test::initGtk();
    Gtk::Window window;
    window.set_default_size(320, 200);
    auto* box = Gtk::make_managed<Gtk::Box>();
    // Two views in one window, because each of them has to fall back to the still frame, not just
    // the first to find GL missing.
    auto* a = Gtk::make_managed<TunnelView>();
    auto* b = Gtk::make_managed<TunnelView>();
    a->set_size_request(160, 200);
    b->set_size_request(160, 200);
    box->append(*a);
    box->append(*b);
    window.set_child(*box);
    window.present();
    EXPECT_TRUE(until([&] { return a->still() && b->still(); }, 10));
    test::spin(0.3);
    EXPECT_FALSE(a->drawsWithGl());
    window.hide();
    test::drain(3);
}

// Names the two runs by their parameter: false gives the suffix "moving", true gives "reduced".
INSTANTIATE_TEST_SUITE_P(Motion, Visuals, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "reduced" : "moving"; });
