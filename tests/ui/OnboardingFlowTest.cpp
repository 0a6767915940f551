/*
 * Drives the onboarding pages in a real GTK window and checks both what they show and what they
 * set going. Tests build their own AppModel, often set its phase or step directly, let the main
 * loop run, then look widgets up by name or press buttons by title. The fixture points the home
 * and config variables into a temporary folder and swaps the install script for a small stub,
 * which writes its argument and model choice to a file named "ran". A test therefore follows a
 * button press through the model and the Bootstrapper to the text in that file. Since pages update
 * through the loop, most checks need a spin or a timed wait first.
 */
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <fstream>
#include <sstream>

#include "automation/gtk/AutomationWindows.hpp"
#include "onboarding/OnboardingFlow.hpp"
#include "onboarding/PlanStep.hpp"
#include "onboarding/SetupProgress.hpp"
#include "platform/Defaults.hpp"
#include "platform/MainLoop.hpp"
#include "setup/Bootstrapper.hpp"
#include "setup/ModelTerms.hpp"
#include "support/GtkLoop.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle;
using namespace ambrelle::onboarding;
using ambrelle::test::ScopedEnv;
using ambrelle::test::TempDir;
using ambrelle::test::until;
namespace fs = std::filesystem;

namespace {

// Member order matters here. The variables take their paths from tmp, so tmp has to be declared
// first. Destruction runs the other way: the window goes while the variables and the folder still
// stand, and the folder goes last.
struct Flow : ::testing::Test {
    static void SetUpTestSuite() {
        test::initGtk();
    }
    TempDir tmp;
    ScopedEnv home{"AMBRELLE_HOME", (tmp / "home").string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (tmp / "config").string()};
    ScopedEnv motion{"AMBRELLE_REDUCE_MOTION", "1"};
    Gtk::Window window;

    void SetUp() override {
        fs::create_directories(tmp / "home");
        // Members are built before SetUp runs, so the variables already point into tmp when the
        // defaults are reloaded. Without the reload, values read by an earlier test could carry
        // over.
        platform::Defaults::reloadAllForTesting();
        // The install run: note what it was asked, then wait to be stopped.
        std::ofstream(tmp / "bootstrap.sh") << "#!/bin/sh\necho \"$1 $AMBRELLE_MODELS\" > '" << (tmp / "ran").string()
                                           << "'\nsleep 30\n";
        // The stub needs its execute bit to be started as a program, because a file written
        // through a stream does not get one.
        fs::permissions(tmp / "bootstrap.sh", fs::perms::owner_all);
        Bootstrapper::resetForTesting();
        // Assigned after the reset, so that nothing the reset does can replace the stub's path.
        Bootstrapper::scriptURL() = tmp / "bootstrap.sh";
        window.set_default_size(1100, 720);
    }
    void TearDown() override {
        // The stub sleeps for 30 seconds after writing its line. Stopping it comes before the
        // reset and before tmp is deleted, so no run outlives the folder it works in.
        Bootstrapper::stopAllForQuit();
        Bootstrapper::resetForTesting();
    }

    void spin() { test::drain(5); }
    // The flow over the model, shown in the test's window.
    OnboardingFlow* show(AppModel& model) {
        auto* flow = Gtk::make_managed<OnboardingFlow>(model);
        window.set_child(*flow);
        window.present();
        spin();
        return flow;
    }
    // Searches depth first from the window and returns the first widget with this name that is
    // also mapped, so something kept in the tree but hidden counts as missing. The result is null
    // too when the name matches but the widget is not a W. With the default W any kind of widget
    // will do, which suits checks that something is absent.
    template <class W = Gtk::Widget>
    W* find(const std::string& name) {
        std::function<Gtk::Widget*(Gtk::Widget*)> walk = [&](Gtk::Widget* w) -> Gtk::Widget* {
            if (!w) return nullptr;
            if (std::string(w->get_name()) == name && w->get_mapped()) return w;
            for (auto* c = w->get_first_child(); c; c = c->get_next_sibling())
                if (auto* hit = walk(c)) return hit;
            return nullptr;
        };
        return dynamic_cast<W*>(walk(&window));
    }
    // What the automation's press op does: the first enabled button with that title.
    bool press(const std::string& title) {
        std::vector<std::string> titles;
        bool pressed = false;
        AutomationWindows::walk(GTK_WIDGET(window.gobj()), titles, pressed, &title);
        spin();
        return pressed;
    }
    // The same walk as in press, but with a null title: it only gathers the button titles and
    // presses nothing.
    std::vector<std::string> titles() {
        std::vector<std::string> t;
        bool pressed = false;
        AutomationWindows::walk(GTK_WIDGET(window.gobj()), t, pressed, nullptr);
        return t;
    }
    // Gives an empty string while the file does not exist yet. The shell creates the file before
    // echo writes to it, so callers wait for the newline, the last character echo writes, and not
    // merely for the file.
    std::string ran() {
        std::ifstream in(tmp / "ran");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // A plan with one item to download and ample room: free is a hundred times needCore. Tests
    // vary the verdict, and change other fields where the case needs it.
    static PlanData plan(std::string verdict) {
        PlanData p;
        p.verdict = std::move(verdict);
        p.items = {{"code", 2'000'000'000, 0, "download", "Studio"}};
        p.free = 100'000'000'000;
        p.needCore = 1'000'000'000;
        return p;
    }
};

}  // namespace

TEST_F(Flow, WalksWelcomeMacPlanAndStartsSetupOnceTheTermsAreTicked) {
    // The stub writes this value back after its argument, which is where "install background" at
    // the end of the test comes from.
    ScopedEnv models{"AMBRELLE_MODELS", "background"};
    AppModel model;
    model.firstInstall = true;
    auto* flow = show(model);

    ASSERT_TRUE(dynamic_cast<WelcomeStep*>(flow->stepView()));
    EXPECT_EQ(find<Gtk::Label>("welcome-lead")->get_text(),
              "Make videos, sound, songs and pictures on this Mac.\nAmbrelle is free and open source.");
    // A plan that finds a library while the welcome step is up turns it to the returning texts.
    PlanData found = plan("ok");
    PinokioFound pk;
    pk.creations = 4;
    found.pinokio = pk;
    model.phase.set(Phase::plan(found));
    spin();
    EXPECT_EQ(find<StepTitle>("step-title")->heading(), "Welcome back. Your library is here.");
    // Back to planning, so that the plan step opened further down has no plan yet and must show
    // its checking state.
    model.phase.set(Phase::planning());
    spin();

    ASSERT_TRUE(press("Continue"));
    EXPECT_EQ(model.step.get(), OnboardingStep::mac);
    // The dots count from zero: welcome is 0, so the second step gives 1.
    EXPECT_EQ(find<StepDots>("step-dots")->current(), 1);
    auto* mac = dynamic_cast<MacStep*>(flow->stepView());
    ASSERT_TRUE(mac);
    // Reduced motion: every feature row is in at once.
    EXPECT_TRUE(until([&] { return mac->shown() == 11; }, 3));
    ASSERT_TRUE(press("Back"));
    EXPECT_EQ(model.step.get(), OnboardingStep::welcome);
    ASSERT_TRUE(press("Continue"));
    ASSERT_TRUE(press("Continue"));
    EXPECT_EQ(model.step.get(), OnboardingStep::plan);
    // This pointer is used again after the plan has arrived, so the step must take the new phase
    // in place and not be replaced by another PlanStep.
    auto* step = dynamic_cast<PlanStep*>(flow->stepView());
    ASSERT_TRUE(step);
    EXPECT_TRUE(find("plan-checking"));

    model.phase.set(Phase::plan(plan("ok")));
    spin();
    ASSERT_TRUE(step->body());
    auto* start = find<Gtk::Button>("plan-start");
    ASSERT_TRUE(start);
    EXPECT_FALSE(start->is_sensitive());
    // GTK stores opacity in 255 steps, so 0.45 reads back as 115/255, about 0.451. An exact
    // comparison would fail, hence the tolerance.
    EXPECT_NEAR(start->get_opacity(), 0.45, 0.01);
    auto* tick = find<Gtk::CheckButton>("ltxLicenceAccept");
    ASSERT_TRUE(tick);
    EXPECT_FALSE(tick->get_active());
    EXPECT_FALSE(press("Continue with free install"));  // disabled: not pressed
    EXPECT_FALSE(fs::exists(tmp / "ran"));

    tick->set_active(true);
    spin();
    // Still the button found before the tick: the page has to update it in place, as a rebuild
    // would leave this pointer dangling.
    EXPECT_TRUE(start->is_sensitive());
    EXPECT_DOUBLE_EQ(start->get_opacity(), 1);
    ASSERT_TRUE(press("Continue with free install"));
    EXPECT_TRUE(LTXLicence::isAccepted(LTXLicence::stateDir()));
    ASSERT_TRUE(until([&] { return ran().find('\n') != std::string::npos; }));
    EXPECT_EQ(ran(), "install background\n");
    // The stub is still in its sleep at this point, so the run has not ended and the phase can be
    // checked without a race.
    EXPECT_TRUE(model.phase.get().is(Phase::Kind::settingUp));
}

TEST_F(Flow, PlanStartsWithoutTermsWhenNotAskedAndDefersModelsWhenShort) {
    ScopedEnv models{"AMBRELLE_MODELS", "choose"};
    AppModel model;
    model.firstInstall = true;
    // Step and phase are set before the flow is built, so it opens straight on the plan without a
    // walk through the earlier steps.
    model.step.set(OnboardingStep::plan);
    model.phase.set(Phase::plan(plan("short_models")));
    show(model);

    EXPECT_FALSE(find("ltxLicenceAccept"));
    auto t = titles();
    EXPECT_NE(std::find(t.begin(), t.end(), "Check again"), t.end());
    ASSERT_TRUE(press("What gets installed"));
    EXPECT_EQ(model.planReveal.get(), (std::set<std::string>{"details"}));
    EXPECT_TRUE(find("plan-details-list"));
    t = titles();
    EXPECT_NE(std::find(t.begin(), t.end(), "Hide details"), t.end());

    ASSERT_TRUE(press("Continue with free install"));
    ASSERT_TRUE(until([&] { return ran().find('\n') != std::string::npos; }));
    // The script is given "later", not the "choose" set above: with a short_models verdict the
    // core install goes ahead and the models are put off.
    EXPECT_EQ(ran(), "install later\n");
    EXPECT_FALSE(LTXLicence::isAccepted(LTXLicence::stateDir()));
}

TEST_F(Flow, ShortPlanOffersOnlyCheckAgainAndAFailedPlanResumes) {
    AppModel model;
    model.firstInstall = true;
    model.step.set(OnboardingStep::plan);
    PlanData tight = plan("short");
    // Half of the 1'000'000'000 in needCore, so the figures agree with the "short" verdict: not
    // even the core install fits, and no start button is offered.
    tight.free = 500'000'000;
    model.phase.set(Phase::plan(tight));
    show(model);
    EXPECT_FALSE(find("plan-start"));
    EXPECT_TRUE(find("plan-check-again"));

    model.phase.set(Phase::failed("The plan run failed."));
    spin();
    EXPECT_TRUE(find("plan-failed"));
    // Resuming after a failed plan goes back to planning, not on to the install, so the checking
    // state shows again.
    ASSERT_TRUE(press("Resume setup"));
    EXPECT_TRUE(model.phase.get().is(Phase::Kind::planning));
    EXPECT_TRUE(find("plan-checking"));
}

TEST_F(Flow, StorageRowWarnsUnderTheLineAndClearsOnTheNextChoice) {
    AppModel model;
    model.firstInstall = true;
    model.step.set(OnboardingStep::plan);
    model.phase.set(Phase::plan(plan("ok")));
    show(model);
    auto* row = find<StorageSetupRow>("storage-row");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->choice().line, "Models go on this Mac.");
    EXPECT_FALSE(row->choice().offersThisMac);
    // An empty choice stands for this computer's own folder. The models are there already, so the
    // row reports a problem and asks nothing.
    row->decide(std::nullopt);  // already on this computer
    EXPECT_EQ(row->problem(), "Your models are already in this folder.");
    EXPECT_FALSE(row->ask());

    row->decide(tmp / "home" / "inside");
    EXPECT_EQ(row->problem(), "Choose a folder outside Ambrelle's own folder.");

    // Models to copy: the alert asks first, the warning goes, and Cancel moves nothing.
    fs::create_directories(tmp / "home" / "models");
    // The stream is a temporary and closes at the end of this statement, so all 4096 bytes are on
    // disk before decide looks at the folder.
    std::ofstream(tmp / "home" / "models" / "weights.bin") << std::string(4096, 'w');
    fs::create_directories(tmp / "elsewhere");
    row->decide(tmp / "elsewhere");
    EXPECT_FALSE(row->problem());
    ASSERT_TRUE(row->ask());
    EXPECT_EQ(row->ask()->to, tmp / "elsewhere");
    spin();
    // The alert is a top-level window of its own, which find cannot reach because it searches only
    // below the test's window. Hidden dialogs are passed over, as one may still be listed after
    // use.
    Gtk::MessageDialog* alert = nullptr;
    for (auto* w : Gtk::Window::list_toplevels())
        if (auto* d = dynamic_cast<Gtk::MessageDialog*>(w); d && d->get_visible()) alert = d;
    ASSERT_TRUE(alert);
    alert->response(Gtk::ResponseType::CANCEL);
    spin();
    EXPECT_FALSE(row->ask());
    EXPECT_FALSE(model.phase.get().is(Phase::Kind::movingModels));
    EXPECT_TRUE(fs::exists(tmp / "home" / "models" / "weights.bin"));
}

TEST_F(Flow, ProgressPageFollowsTheInstall) {
    AppModel model;
    model.firstInstall = true;
    model.phase.set(Phase::settingUp());
    model.shownProgress.set(0.425);
    // The expected text can be worked out from these numbers: 5.4 GB less 1.2 GB leaves 4.2 GB,
    // which at 12.3 MB/s takes about 341 seconds or 5.7 minutes. The page drops the fraction and
    // says 5 min left.
    model.bytes.set({"code", 1'200'000'000, 5'400'000'000, 12'300'000});
    model.steps.set({{"preflight", "ok", "fine"}, {"code", "running", "fetching"}, {"ffmpeg", "fail", "no encoder"}});
    std::vector<std::string> log;
    for (int i = 0; i < 500; ++i) log.push_back("line " + std::to_string(i));
    model.log.set(log);
    auto* page = Gtk::make_managed<PremiumSetupView>(model);
    window.set_child(*page);
    window.present();
    spin();

    // The progress of 0.425 is 42.5 percent, which the label rounds up to 43.
    EXPECT_EQ(find<Gtk::Label>("setup-percent")->get_text(), "43%");
    ASSERT_TRUE(find<Gtk::Label>("setup-bytes"));
    EXPECT_EQ(find<Gtk::Label>("setup-bytes")->get_text(), "1.2 GB of 5.4 GB · 12.3 MB/s · 5 min left");
    // The preflight step that went well gets no row, while the running step and the failed one do.
    EXPECT_FALSE(find("setup-step-preflight"));
    EXPECT_TRUE(find("setup-step-code"));
    EXPECT_TRUE(find("setup-step-ffmpeg"));
    EXPECT_FALSE(find("setup-log"));

    ASSERT_TRUE(press("Setup details"));
    auto* logCard = find("setup-log");
    ASSERT_TRUE(logCard);
    auto t = titles();
    EXPECT_NE(std::find(t.begin(), t.end(), "Hide details"), t.end());

    model.phase.set(Phase::starting());
    spin();
    EXPECT_FALSE(find("setup-pause"));
    EXPECT_FALSE(find("setup-bytes"));
    EXPECT_TRUE(find("setup-details"));
}

TEST_F(Flow, ReadyOverlayEndsAtOnceForALoadedPageAndOnOpenStudioOtherwise) {
    AppModel model;
    model.showReady.set(true);
    {
        auto* overlay = Gtk::make_managed<ReadyOverlay>(model);
        // Replaced before the overlay is put in the window, so the overlay already has the test's
        // answer when it first appears.
        overlay->loading = [] { return false; };
        window.set_child(*overlay);
        window.present();
        spin();
        EXPECT_FALSE(model.showReady.get());
        EXPECT_EQ(find<Gtk::Label>("ready-lead")->get_text(), "Setup is complete. Loading the studio…");
    }

    model.showReady.set(true);
    model.results.set({{"models_missing", "ltx"}});
    // Putting this second overlay in the window takes out the first, so find can only meet the new
    // lead text.
    auto* overlay = Gtk::make_managed<ReadyOverlay>(model);
    overlay->loading = [] { return true; };
    window.set_child(*overlay);
    spin();
    EXPECT_TRUE(model.showReady.get());
    EXPECT_EQ(find<Gtk::Label>("ready-lead")->get_text(),
              "Next, choose what you want to make and which models to download.");
    EXPECT_TRUE(overlay->shown());
    ASSERT_TRUE(press("Open studio"));
    // Two separate moments: gone() turns true with the press, while showReady stays set until the
    // overlay has finished leaving. Code that waits on showReady sees the later one.
    EXPECT_TRUE(overlay->gone());
    EXPECT_TRUE(model.showReady.get());  // it fades out first
    EXPECT_TRUE(until([&] { return !model.showReady.get(); }, 3));
}

TEST_F(Flow, ATermsRecordThatCannotBeSavedStillStartsSetup) {
    ScopedEnv models{"AMBRELLE_MODELS", "background"};
    // A plain file now sits where the folder for the terms record would have to be, so saving the
    // acceptance fails.
    std::ofstream(tmp / "home" / "state") << "not a folder";
    AppModel model;
    model.firstInstall = true;
    model.step.set(OnboardingStep::plan);
    model.phase.set(Phase::plan(plan("ok")));
    auto* flow = show(model);
    auto* body = dynamic_cast<PlanStep*>(flow->stepView())->body();
    ASSERT_TRUE(body);
    find<Gtk::CheckButton>("ltxLicenceAccept")->set_active(true);
    spin();
    ASSERT_TRUE(press("Continue with free install"));
    EXPECT_TRUE(body->ltxSaveFailed());
    ASSERT_TRUE(until([&] { return ran().find('\n') != std::string::npos; }));
    EXPECT_EQ(ran(), "install background\n");
}

TEST_F(Flow, AFoundLibraryCanBeTurnedOffAndBackOnFromThePlan) {
    AppModel model;
    model.firstInstall = true;
    model.step.set(OnboardingStep::plan);
    PlanData withLib = plan("ok");
    PinokioFound pk;
    pk.folders = 2;
    pk.creations = 5;
    pk.items = {{"models", 1, "Models"}, {"outputs", 1, "outputs"}};
    withLib.pinokio = pk;
    model.phase.set(Phase::plan(withLib));
    show(model);
    ASSERT_TRUE(model.usePinokio());
    EXPECT_EQ(find<StepTitle>("step-title")->kicker(), "YOUR LIBRARY");
    EXPECT_TRUE(find("library-hero"));
    ASSERT_TRUE(press("Choose what to copy"));
    EXPECT_TRUE(find("plan-pinokio-card"));

    model.setUsePinokio(false);
    spin();
    EXPECT_EQ(find<StepTitle>("step-title")->kicker(), "SETUP");
    EXPECT_FALSE(find("library-hero"));
    // Turning the library off takes away the hero and its heading but leaves the card open, so the
    // choice can still be reached from the same page.
    EXPECT_TRUE(find("plan-pinokio-card"));
    auto t = titles();
    EXPECT_NE(std::find(t.begin(), t.end(), "Hide choices"), t.end());
}
