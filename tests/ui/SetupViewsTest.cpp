/*
 * Builds the setup screens from hand-filled models and checks what a user would find in them:
 * label texts, named widgets and pressable buttons. The helpers search the widget tree by name or
 * title, so a test needs few pointers into a view. A typical test sets model values, builds a
 * view, changes the model, lets the main loop run and looks again. The fixture points the settings
 * and home variables at temporary folders and reloads the defaults around each test. Tests that
 * touch the shared AppModel hand it back by themselves, because it outlives them.
 */
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <fstream>

#include "platform/Defaults.hpp"
#include "setup/Bootstrapper.hpp"
#include "support/GtkLoop.hpp"
#include "support/TempDir.hpp"
#include "text/Copy.hpp"
#include "ui/RootView.hpp"
#include "ui/Screens.hpp"
#include "ui/setup/SetupViews.hpp"

using namespace ambrelle;
using namespace ambrelle::setupui;
using ambrelle::test::ScopedEnv;
using ambrelle::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Buttons as the automation sees them: visible and sensitive ones, by title.
void buttons(Gtk::Widget& root, std::vector<std::string>& out, std::map<std::string, Gtk::Button*>* found = nullptr) {
    // Both flags are the button's own, not its ancestors': hiding a parent alone does not take its
    // buttons off the list.
    if (auto* b = dynamic_cast<Gtk::Button*>(&root); b && b->get_visible() && b->get_sensitive()) {
        out.push_back(b->get_label());
        // With two buttons of the same title the later one in tree order stays in the map, while
        // `out` lists both.
        if (found) (*found)[b->get_label()] = b;
    }
    // Depth-first in sibling order. The tests compare whole title lists, so the order of buttons
    // in a view is part of what they check.
    for (auto* c = root.get_first_child(); c; c = c->get_next_sibling()) buttons(*c, out, found);
}

std::vector<std::string> buttonTitles(Gtk::Widget& root) {
    std::vector<std::string> out;
    buttons(root, out);
    return out;
}

void press(Gtk::Widget& root, const std::string& title) {
    std::vector<std::string> out;
    std::map<std::string, Gtk::Button*> found;
    // Searches afresh for every press, because a redraw may have replaced the buttons. A missing
    // title ends this helper, not the calling test.
    buttons(root, out, &found);
    ASSERT_TRUE(found.count(title)) << title;
    // Emitting the signal runs the click handlers before this call returns, so a test can check
    // the model right after it without turning the loop.
    g_signal_emit_by_name(found[title]->gobj(), "clicked");
}

// First match from the root down, the root included. Passing a row such as "step:code" as the root
// limits the search to that row.
Gtk::Widget* named(Gtk::Widget& root, const std::string& name) {
    if (root.get_name().raw() == name) return &root;
    for (auto* c = root.get_first_child(); c; c = c->get_next_sibling())
        if (auto* w = named(*c, name)) return w;
    return nullptr;
}

std::string labelText(Gtk::Widget& root, const std::string& name) {
    auto* l = dynamic_cast<Gtk::Label*>(named(root, name));
    // A missing widget and one that is not a label both give the marker text, so a failed
    // comparison prints the name that was looked for.
    return l ? std::string(l->get_text()) : "<none: " + name + ">";
}

// False for a widget that is absent as well as for one that is hidden, so it cannot tell the two
// apart.
bool shown(Gtk::Widget& root, const std::string& name) {
    auto* w = named(root, name);
    return w && w->get_visible();
}

struct Views : ::testing::Test {
    static void SetUpTestSuite() {
        test::initGtk();
    }
    // Declared before the variables that name them: members are built top down and destroyed
    // bottom up, so the folders outlast both ScopedEnv objects.
    TempDir home, config;
    ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().string()};
    ScopedEnv amb{"AMBRELLE_HOME", home.path().string()};
    // The body runs after the members are built, so the defaults are reloaded with the temporary
    // folders already in the environment.
    Views() { platform::Defaults::reloadAllForTesting(); }
    ~Views() override { platform::Defaults::reloadAllForTesting(); }
    void spin() { test::drain(); }
    // Runs the main loop until `done` or about five seconds have passed.
    template <class F>
    bool spinUntil(F done) {
        for (int i = 0; i < 500 && !done(); ++i) {
            // FALSE keeps the iteration from blocking when nothing is pending; the 10 ms sleep
            // then paces the 500 rounds.
            g_main_context_iteration(nullptr, FALSE);
            g_usleep(10000);
        }
        // Asked once more, so a condition met in the last round still counts.
        return done();
    }
};

}  // namespace

TEST_F(Views, EverySetupSlotIsFilled) {
    for (const char* slot : {"PlanningView", "PlanView", "SetupView", "FailedView", "QuickStartView",
                             "LinksMissingView", "MovingModelsView"}) {
        Gtk::Widget* w = Screens::make(slot);
        ASSERT_NE(w, nullptr) << slot;
        EXPECT_EQ(w->get_name().raw(), slot);
        // A new widget starts with a floating reference. Sinking it and then dropping it releases
        // a widget that was never given a parent.
        g_object_ref_sink(w->gobj());
        g_object_unref(w->gobj());
    }
}

TEST_F(Views, PlanShortOfModelSpaceOffersStudioOnlyAndChecksAgainWithARealPlanRun) {
    // A setup script that only notes the mode it was run in.
    fs::create_directories(home / "bin");
    const fs::path script = home / "bin" / "bootstrap.sh";
    // The script reports done without sending any plan items, which is why the plan that comes
    // back is empty.
    std::ofstream(script) << "#!/bin/bash\necho \"$1\" >> \"$AMBRELLE_HOME/modes\"\necho @@done\n";
    // scriptURL() hands out a reference to a shared setting, so the old value is kept and put back
    // at the end.
    const fs::path saved = Bootstrapper::scriptURL();
    Bootstrapper::scriptURL() = script;

    AppModel model;
    PlanData plan;
    // The second item has a kind the view is not expected to know; its row must appear all the
    // same.
    plan.items = {{"code", 2'000'000'000, 0, "download", "Code"}, {"odd", 0, 0, "mystery", "Odd"}};
    plan.need = 9'000'000'000;
    plan.free = 4'000'000'000;
    // The verdict is given by hand and not worked out here from the 9 GB needed and 4 GB free.
    plan.verdict = "short_models";
    model.phase.set(Phase::plan(plan));
    PlanView view(model);
    EXPECT_EQ(labelText(view, "title"), Copy::Plan::title());
    EXPECT_EQ(buttonTitles(view), (std::vector<std::string>{Copy::Plan::checkAgain(), Copy::Plan::installStudioOnly()}));
    ASSERT_NE(named(view, "item:odd"), nullptr);
    ASSERT_NE(named(view, "warning"), nullptr);

    press(view, Copy::Plan::checkAgain());
    // The phase changes inside the click handler; only the way back to a plan needs turns of the
    // loop.
    EXPECT_TRUE(model.phase.get().is(Phase::Kind::planning));
    EXPECT_TRUE(spinUntil([&] { return model.phase.get().is(Phase::Kind::plan); }));
    std::ifstream modes(home / "modes");
    std::string first;
    std::getline(modes, first);
    EXPECT_EQ(first, "plan");
    spin();
    // The new, empty plan replaced the rows and the verdict's buttons.
    EXPECT_EQ(named(view, "item:odd"), nullptr);
    EXPECT_EQ(buttonTitles(view), std::vector<std::string>{Copy::Plan::install()});
    Bootstrapper::scriptURL() = saved;
}

TEST_F(Views, SetupProgressShowsBytesOnlyWhileADownloadRunsAndReturnsToTheStudio) {
    AppModel model;
    model.phase.set(Phase::settingUp());
    model.section.set(Section::setup);
    model.steps.set({{"models", "running", "Fetching"}, {"gpu check", "ok", "fine"}});
    // A total of zero means no download is under way, so the byte line and bar stay hidden
    // although a step is running.
    model.bytes.set({"m", 0, 0, 0});
    SetupView view(model, true);
    EXPECT_EQ(labelText(view, "title"), Copy::Setup::doneTitle());
    EXPECT_FALSE(shown(view, "byte-line"));
    EXPECT_FALSE(shown(view, "byte-progress"));
    EXPECT_TRUE(buttonTitles(view).empty()) << "no pause with showDone, no return while setting up";
    ASSERT_NE(named(view, "step:gpu check"), nullptr);
    EXPECT_NE(named(*named(view, "step:models"), "step-running"), nullptr);

    model.bytes.set({"m", 250, 1000, 0});
    spin();
    EXPECT_TRUE(shown(view, "byte-line"));
    EXPECT_TRUE(shown(view, "byte-progress"));
    // 250 of 1000 bytes give 0.25.
    EXPECT_DOUBLE_EQ(view.byteBar().value(), 0.25);

    std::vector<std::string> lines;
    // Lines l0 to l299 go in and the label must begin with l100, so the view keeps the last 200.
    for (int i = 0; i < 300; ++i) lines.push_back("l" + std::to_string(i));
    model.log.set(lines);
    model.phase.set(Phase::running("http://127.0.0.1:1/"));
    spin();
    // The byte counts are still in the model; the change of phase is what hides the line.
    EXPECT_FALSE(shown(view, "byte-line"));
    EXPECT_EQ(std::string(view.logLabel().get_text()).substr(0, 5), "l100\n");
    EXPECT_EQ(buttonTitles(view), std::vector<std::string>{"Return to studio"});
    press(view, "Return to studio");
    EXPECT_EQ(model.section.get(), Section::studio);
}

TEST_F(Views, FailureMarksAStepLeftRunningAsFailed) {
    AppModel model;
    model.steps.set({{"preflight", "ok", "fine"}, {"code", "running", "fetching"}});
    model.phase.set(Phase::failed("Disk full"));
    FailedView view(model);
    EXPECT_EQ(labelText(view, "message"), "Disk full");
    // The step is still "running" in the model. The failed phase makes the view draw it as failed,
    // while the finished step keeps its mark.
    EXPECT_NE(named(*named(view, "step:code"), "step-fail"), nullptr);
    EXPECT_NE(named(*named(view, "step:preflight"), "step-ok"), nullptr);
    EXPECT_EQ(buttonTitles(view),
              (std::vector<std::string>{Copy::Setup::resume(), Copy::Setup::showLog(), "Get help"}));
    // Help opens the support panel over the main window.
    AppModel::shared().modal.set(std::nullopt);
    press(view, "Get help");
    // The view was built on a local model, yet the panel is requested on the shared one.
    EXPECT_EQ(AppModel::shared().modal.get(), AppModal::support);
    AppModel::shared().modal.set(std::nullopt);

    // With no steps recorded the list widget is left out altogether instead of being shown empty.
    AppModel early;
    early.phase.set(Phase::failed("Nope"));
    FailedView bare(early);
    EXPECT_EQ(named(bare, "steps"), nullptr);
}

TEST_F(Views, LinksMissingUsesTheStoreTextsWhenTheModelsLinkIsDangling) {
    // A symlink may be created without its target existing, which gives the dangling link. The
    // drive name "T7" in the texts comes from the path passed to the view.
    fs::create_symlink("/nonexistent-ambrelle-drive/Ambrelle Models", home / "models");
    AppModel model;
    LinksMissingView kept(model, "/Volumes/T7/Ambrelle Models");
    EXPECT_EQ(labelText(kept, "title"), Copy::Pinokio::missingTitle("T7"));
    EXPECT_EQ(labelText(kept, "lead"), Copy::Storage::missingLead("T7"));
    EXPECT_EQ(buttonTitles(kept), (std::vector<std::string>{Copy::Pinokio::relink(), Copy::Pinokio::downloadInstead(),
                                                             Copy::Pinokio::openWithout()}));

    // Removes the link itself; a real folder in its place switches the lead from the storage text
    // to the other one.
    fs::remove(home / "models");
    fs::create_directories(home / "models");
    model.progress.set(0.1);  // any change redraws
    spin();
    EXPECT_EQ(labelText(kept, "lead"), Copy::Pinokio::missingLead("T7"));
    EXPECT_EQ(labelText(kept, "note"), Copy::Pinokio::downloadNote());
}

TEST_F(Views, MovingShowsTheCopyAndStopAsksTheMoveToStop) {
    AppModel model;
    model.move.set(ModelMove{"T7", 3'000'000'000, 6'000'000'000});
    MovingModelsView view(model);
    EXPECT_EQ(labelText(view, "title"), Copy::Storage::moving("T7"));
    // 3 GB copied of 6 GB give 0.5.
    EXPECT_DOUBLE_EQ(view.bar().value(), 0.5);
    EXPECT_FALSE(model.moveStop.get());
    press(view, Copy::Storage::stop());
    // The button only raises a request in the model; no move is running here that could end.
    EXPECT_TRUE(model.moveStop.get());
}

TEST_F(Views, QuickStartRevealsQuietWorkAndTheInstalledStudioOffer) {
    AppModel model;
    model.phase.set(Phase::settingUp());
    QuickStartView view(model);
    EXPECT_FALSE(view.showsQuietWork());
    EXPECT_FALSE(view.showsOpenCurrent());
    model.quietWork.set("Fetching models");
    model.steps.set({{"code", "running", ""}});
    model.results.set({{"can_hold", "1.4.2"}});
    // One drain covers all three changes made above.
    spin();
    EXPECT_TRUE(view.showsQuietWork());
    EXPECT_EQ(labelText(view, "quiet-work"), "Fetching models");
    ASSERT_TRUE(view.showsOpenCurrent());
    EXPECT_EQ(buttonTitles(view), std::vector<std::string>{Copy::Quick::openCurrent("1.4.2")});
    model.quietWork.set(std::nullopt);
    model.results.set({});
    spin();
    EXPECT_FALSE(view.showsQuietWork());
    EXPECT_TRUE(buttonTitles(view).empty());
}

TEST_F(Views, RootViewShowsTheSetupScreenOfEachPhase) {
    // RootView takes no model argument and reads the shared one, so its state is set before the
    // view is built.
    auto& m = AppModel::shared();
    m.section.set(Section::studio);
    m.steps.set({});
    m.phase.set(Phase::failed("Out of space"));
    RootView root;
    EXPECT_EQ(root.screenName(), "FailedView");
    ASSERT_NE(named(root, "FailedView"), nullptr);
    EXPECT_EQ(labelText(*named(root, "FailedView"), "message"), "Out of space");

    m.move.set(ModelMove{"T7", 1, 4});
    m.phase.set(Phase::movingModels());
    spin();
    ASSERT_NE(named(root, "MovingModelsView"), nullptr);
    // The old screen must leave the tree, not merely be covered by the new one.
    EXPECT_EQ(named(root, "FailedView"), nullptr);
    EXPECT_EQ(labelText(*named(root, "MovingModelsView"), "title"), Copy::Storage::moving("T7"));

    // The setup section takes precedence over the moving phase, which is still set.
    m.section.set(Section::setup);
    spin();
    EXPECT_EQ(labelText(*named(root, "SetupView"), "title"), Copy::Setup::doneTitle());
    m.section.set(Section::studio);
    m.move.set(std::nullopt);
    m.phase.set(Phase::planning());
    // Lets the root view, still alive here, redraw for the restored state before it is destroyed.
    spin();
}

TEST_F(Views, PageColumnStaysAtMostItsWidthAndCentred) {
    struct Case {
        int window;
        int width;
        double columnWidth;
    } cases[] = {{1300, 640, 640}, {900, 620, 620}, {600, 640, 520}};
    for (const auto& c : cases) {
        Gtk::Window win;
        win.set_default_size(c.window, 400);
        PageScroll page(c.width);
        // 400 letters without a space would demand a very wide column; WORD_CHAR lets the line
        // break inside the word.
        auto* line = Gtk::make_managed<Gtk::Label>(std::string(400, 'x') + " wraps");
        line->set_wrap(true);
        line->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
        page.append(*line);
        win.set_child(page);
        win.present();
        // Sizes arrive from the windowing system some time after present(), so both the window and
        // the column are waited for.
        ASSERT_TRUE(spinUntil([&] { return page.column().get_width() > 0 && win.get_width() == c.window; }));
        spin();
        graphene_rect_t r;
        ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(page.column().gobj()), GTK_WIDGET(win.gobj()), &r));
        EXPECT_DOUBLE_EQ(r.size.width, c.columnWidth) << c.window;
        const double left = r.origin.x, right = c.window - (r.origin.x + r.size.width);
        EXPECT_NEAR(left, right, 1) << c.window;
        EXPECT_GE(left, 40);
        // The page is declared after the window and so destroyed first; it is detached before that
        // happens.
        win.unset_child();
    }
}
