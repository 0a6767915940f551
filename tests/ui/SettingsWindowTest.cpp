/*
 * Drives the settings form, its storage section and the settings opener against a real AppModel,
 * with temporary directories as home and drives. A test changes the model or the stored defaults,
 * lets the main loop run so the widgets can follow, then reads named widgets or the button titles
 * that the automation walk reports. Presses go through the same walk. Confirmed moves really run
 * and are awaited through the model's notice. The opener test builds a plain GtkApplication
 * instead and checks which route is chosen as more of them become available.
 */
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <fstream>

#include "app/AppModel.hpp"
#include "automation/gtk/AutomationWindows.hpp"
#include "platform/Defaults.hpp"
#include "platform/MainLoop.hpp"
#include "setup/Bootstrapper.hpp"
#include "setup/ModelStore.hpp"
#include "support/Files.hpp"
#include "support/GtkLoop.hpp"
#include "support/StoreHome.hpp"
#include "support/TempDir.hpp"
#include "text/Copy.hpp"
#include "ui/Brand.hpp"
#include "ui/Screens.hpp"
#include "ui/settings/SettingsOpener.hpp"
#include "ui/settings/SettingsView.hpp"
#include "ui/settings/StorageSettingsSection.hpp"

using namespace ambrelle;
using ambrelle::test::ScopedEnv;
using ambrelle::test::TempDir;
using ambrelle::test::writeFile;
namespace fs = std::filesystem;
namespace W = ambrelle::AutomationWindows;

namespace {

// The model is held by pointer so that SetUp can build it after the defaults are reloaded and
// TearDown can free it at a fixed point. The home and drive paths the tests use come with
// StoreHome.
struct Settings : ::testing::Test, test::StoreHome {
    static void SetUpTestSuite() {
        test::initGtk();
        Brand::installStyles();
    }
    std::unique_ptr<AppModel> model;
    Gtk::Window* window = nullptr;

    // The defaults are reloaded before the model is built, so it does not start from values an
    // earlier test stored. It is then put in the running, idle state, because a busy studio
    // disables the move buttons.
    void SetUp() override {
        platform::Defaults::reloadAllForTesting();
        quickSetupRun();
        model = std::make_unique<AppModel>();
        model->phase.set(Phase::running("http://127.0.0.1:8930/"));
        model->activity.set(StudioActivity::idle);
    }
    void TearDown() override {
        // The view was built on *model, so the window goes first. The loop then finishes what is
        // pending, setup runs are stopped, and only after that is the model freed.
        if (window) delete window;
        spin();
        Bootstrapper::stopAllForQuit();
        Bootstrapper::resetForTesting();
        model.reset();
        platform::Defaults::reloadAllForTesting();
    }
    // The settings form in a shown window, as the application opens it.
    SettingsView& show() {
        // The fixture keeps the window for TearDown. The view is managed by it, so the returned
        // reference is good for as long as the window lives.
        window = new Gtk::Window();
        window->set_title("Settings");
        auto* view = Gtk::make_managed<SettingsView>(*model);
        window->set_child(*view);
        window->present();
        spin();
        return *view;
    }
    void spin() { test::drain(3); }
    bool until(const std::function<bool()>& pred, double seconds = 20) {
        // The loop is drained before each check, so the condition sees widgets that have caught up
        // with the model.
        return platform::MainLoop::shared().runUntil([&] {
            spin();
            return pred();
        }, seconds);
    }
    // The button titles the automation interface sees in a window.
    static std::vector<std::string> buttons(Gtk::Window& w, const std::string* press = nullptr) {
        std::vector<std::string> titles;
        bool pressed = false;
        // With press null the walk just lists titles; with a title it also presses that button.
        // Whether a press happened is not passed on, so the tests check its effect. Insensitive
        // buttons are not listed.
        W::walk(GTK_WIDGET(w.gobj()), titles, pressed, press);
        return titles;
    }
    // Depth-first search that includes the root itself. A widget with the right name but another
    // type gives null, and the search goes on with its siblings. A null result can therefore mean
    // a wrong type as well as an absent widget.
    template <class T = Gtk::Widget>
    static T* named(Gtk::Widget& root, const std::string& name) {
        if (root.get_name().raw() == name) return dynamic_cast<T*>(&root);
        for (auto* c = root.get_first_child(); c; c = c->get_next_sibling())
            if (auto* f = named<T>(*c, name)) return f;
        return nullptr;
    }
    static bool contains(const std::vector<std::string>& v, const std::string& s) {
        return std::find(v.begin(), v.end(), s) != v.end();
    }
};

}  // namespace

TEST_F(Settings, SwitchesFollowAndStoreTheirValues) {
    auto& view = show();
    auto* stats = named<Gtk::Switch>(view, "settings-stats");
    auto* reports = named<Gtk::Switch>(view, "settings-reports");
    auto* automatic = named<Gtk::Switch>(view, "settings-automatic");
    auto* beta = named<Gtk::Switch>(view, "settings-beta");
    ASSERT_TRUE(stats && reports && automatic && beta);
    // Never written: statistics and automatic updates on, reports and beta off.
    EXPECT_TRUE(stats->get_active());
    EXPECT_TRUE(automatic->get_active());
    EXPECT_FALSE(reports->get_active());
    EXPECT_FALSE(beta->get_active());

    auto& d = platform::Defaults::standard();
    stats->set_active(false);
    reports->set_active(true);
    beta->set_active(true);
    automatic->set_active(false);
    spin();
    // Compared as JSON values, so a stored false is told apart from a key that was never written,
    // which matters for the switches that are on by default.
    EXPECT_EQ(d.value("analyticsEnabled"), nlohmann::json(false));
    EXPECT_EQ(d.value("sendReports"), nlohmann::json(true));
    EXPECT_EQ(d.value("betaUpdates"), nlohmann::json(true));
    EXPECT_EQ(d.value("automaticUpdates"), nlohmann::json(false));
    EXPECT_FALSE(stats->get_active());

    // A value stored elsewhere shows at the next redraw without writing anything back.
    d.set("betaUpdates", false);
    // Writing to the defaults does not pass through the model, so the form is redrawn by hand. The
    // second check shows that moving the switch from code did not store its old value again.
    view.refresh();
    EXPECT_FALSE(beta->get_active());
    EXPECT_EQ(d.value("betaUpdates"), nlohmann::json(false));
}

TEST_F(Settings, UpdateButtonOnlyForTheRepairText) {
    auto& view = show();
    EXPECT_FALSE(contains(buttons(*window), "Update"));
    // The same failed phase is used twice with different texts. Only the repair text brings the
    // Update button, so the form decides by the message and not by the phase alone.
    model->phase.set(Phase::failed(Copy::Settings::updateRepair()));
    spin();
    auto seen = buttons(*window);
    EXPECT_TRUE(contains(seen, "Update"));
    EXPECT_FALSE(contains(seen, "What's new"));
    EXPECT_TRUE(named(view, "settings-update"));
    model->phase.set(Phase::failed("Setup failed."));
    spin();
    EXPECT_FALSE(contains(buttons(*window), "Update"));
}

TEST_F(Settings, StorageRowsByPlaceAndWhileMoving) {
    auto& view = show();
    auto& storage = view.storage();
    EXPECT_EQ(storage.shown().where, "Models are kept on this Mac.");
    auto seen = buttons(*window);
    EXPECT_TRUE(contains(seen, "Move to another drive\u2026"));
    EXPECT_FALSE(contains(seen, "Move back to this Mac"));

    // A drive that is not plugged in: the warning alone.
    fs::remove_all(home / "models");
    // A directory link may be made to a target that does not exist, which is just what an
    // unplugged drive leaves behind. The real models folder had to be removed first, since a link
    // cannot replace it.
    fs::create_directory_symlink(tmp / "vols" / "Gone" / "Ambrelle Models", home / "models");
    // Only the disk has changed and the model has reported nothing, so the section must be told to
    // look again.
    storage.refresh();
    EXPECT_TRUE(named(storage, "storage-missing"));
    EXPECT_FALSE(named(storage, "storage-free"));
    EXPECT_FALSE(named(storage, "storage-path"));
    EXPECT_FALSE(contains(buttons(*window), "Move back to this Mac"));

    // On a drive: the path and the way back; a render holds both buttons and says why.
    fs::remove(home / "models");
    fs::create_directories(t7 / "Ambrelle Models");
    fs::create_directory_symlink(t7 / "Ambrelle Models", home / "models");
    // Going from idle to busy is a model change, so the redraw it causes also picks up the new
    // link and no refresh is needed.
    model->activity.set(StudioActivity::busy);
    spin();
    auto* path = named<Gtk::Label>(storage, "storage-path");
    ASSERT_TRUE(path);
    EXPECT_EQ(path->get_text().raw(), (t7 / "Ambrelle Models").string());
    EXPECT_TRUE(path->get_selectable());
    auto* back = named<Gtk::Button>(storage, "storage-move-back");
    ASSERT_TRUE(back);
    // The button is still there but insensitive, and the automation list must leave it out for the
    // same reason.
    EXPECT_FALSE(back->is_sensitive());
    EXPECT_FALSE(contains(buttons(*window), "Move back to this Mac"));  // disabled buttons are not offered
    EXPECT_TRUE(named(storage, "storage-blocked"));

    // A running move shows the bar and Stop, and neither move button nor the reason.
    model->move.set(ModelMove{"T7", 0, 0});
    spin();
    auto* bar = named<Gtk::ProgressBar>(storage, "storage-progress");
    ASSERT_TRUE(bar);
    // The move was given zeros for both of its numbers, so the bar must show 0.0 and not the
    // result of dividing by zero.
    EXPECT_EQ(bar->get_fraction(), 0.0);
    seen = buttons(*window);
    EXPECT_EQ(seen, std::vector<std::string>{"Stop"});
    EXPECT_FALSE(named(storage, "storage-blocked"));
    const std::string stop = "Stop";
    // The move was set by hand and no copying is under way, so pressing Stop has just to raise the
    // request flag.
    buttons(*window, &stop);
    EXPECT_TRUE(model->moveStop.get());
}

TEST_F(Settings, ChooserCancelKeepsTheRefusalAndConfirmStartsTheMove) {
    writeFile(home / "models" / "w.bin", std::string(2000, 'w'));
    // The first answer lies inside the application's own home, which must be refused.
    std::optional<fs::path> answer = home / "inside";
    int asked = 0;
    // Takes the place of the folder dialog and answers at once. It reads answer by reference at
    // each press, so a test changes the next choice by assigning to it, and asked proves that the
    // press got this far.
    model->modelsFolderChooser = [&](std::function<void(std::optional<fs::path>)> done) {
        ++asked;
        done(answer);
    };
    auto& view = show();
    auto& storage = view.storage();
    const std::string toDrive = "Move to another drive\u2026";
    buttons(*window, &toDrive);
    spin();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(storage.shown().problem, "Choose a folder outside Ambrelle's own folder.");
    EXPECT_TRUE(named(storage, "storage-problem"));

    // An empty answer is a cancelled dialog. It makes no new choice, so the refusal shown before
    // must stay and no confirmation may open.
    answer.reset();  // cancelled
    buttons(*window, &toDrive);
    spin();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(storage.shown().problem, "Choose a folder outside Ambrelle's own folder.");
    EXPECT_FALSE(storage.confirmation());

    // Closing and opening the window again starts without the refusal.
    window->set_visible(false);
    spin();
    window->present();
    spin();
    // Hiding and presenting the same window counts as a new opening: the view object is kept, yet
    // the old refusal is gone.
    EXPECT_FALSE(storage.shown().problem);
    EXPECT_FALSE(named(storage, "storage-problem"));

    // A folder on a drive: the planner asks first, and Cancel starts nothing.
    answer = t7;
    buttons(*window, &toDrive);
    spin();
    EXPECT_FALSE(storage.shown().problem);
    Gtk::Window* alert = storage.confirmation();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->get_visible());
    EXPECT_EQ(buttons(*alert), (std::vector<std::string>{"Cancel", "Move models"}));
    const std::string cancel = "Cancel";
    buttons(*alert, &cancel);
    spin();
    EXPECT_FALSE(storage.confirmation());
    // Cancel must clear the pending question as well as the window; a question left behind could
    // be confirmed later without being shown.
    EXPECT_FALSE(storage.state().ask());
    EXPECT_FALSE(model->move.get());

    buttons(*window, &toDrive);
    spin();
    // Fetched again because the earlier pointer belonged to the alert that Cancel closed.
    alert = storage.confirmation();
    ASSERT_TRUE(alert);
    const std::string go = "Move models";
    buttons(*alert, &go);
    spin();
    EXPECT_FALSE(storage.confirmation());
    // The move runs after the press returns, so the notice marks its end. Checking the location
    // before that could still find the models at home.
    ASSERT_TRUE(until([&] { return model->notice.get().has_value(); }));
    EXPECT_EQ(model->notice.get(), "Your models are now on T7.");
    EXPECT_EQ(ModelStore::location(home), ModelStore::Location::drive(t7 / "Ambrelle Models"));
    // The section redraws on the model's next change, which comes from the setup run after the move.
    EXPECT_TRUE(until([&] { return named(storage, "storage-move-back"); }));
    EXPECT_EQ(storage.shown().where, "Models are kept on T7.");
}

TEST_F(Settings, AMoveThePageAsksForIsConfirmedFirst) {
    writeFile(home / "models/hub/models--a/blobs/one", std::string(1 << 20, 'x'));
    // No settings window is open in this test, so the question must come from this installed
    // alert.
    installMoveConfirmAlert(*model);
    // False with an empty text means that nothing has started and nothing is wrong: the answer is
    // still to come from the user.
    EXPECT_EQ(model->chooseModelsDrive(t7.string()), std::make_pair(false, std::string()));
    spin();
    EXPECT_FALSE(model->move.get());
    // Finds the alert among all toplevels by name. Visibility is part of the test because a closed
    // window may still be listed for a while.
    auto alert = [] {
        for (auto* w : Gtk::Window::list_toplevels())
            if (w->get_name().raw() == "storage-confirm" && w->get_visible()) return w;
        return static_cast<Gtk::Window*>(nullptr);
    };
    Gtk::Window* a = alert();
    ASSERT_TRUE(a);
    EXPECT_EQ(buttons(*a), (std::vector<std::string>{"Cancel", "Move models"}));
    const std::string go = "Move models";
    buttons(*a, &go);
    spin();
    EXPECT_FALSE(alert());
    ASSERT_TRUE(until([&] { return model->notice.get().has_value(); }));
    EXPECT_EQ(model->notice.get(), "Your models are now on T7.");
}

TEST_F(Settings, TheSlotShowsTheForm) {
    Gtk::Widget* w = Screens::make("SettingsView");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->get_name().raw(), "settings-view");
    int min = 0, nat = 0, mb = 0, nb = 0;
    // A height of -1 asks for the width without a height limit. The natural width of 484 is 460
    // for the form and 12 for the margin on either side.
    w->measure(Gtk::Orientation::HORIZONTAL, -1, min, nat, mb, nb);
    EXPECT_GE(min, 460);
    // Exactly 460 wide between its 12-px side margins.
    EXPECT_EQ(nat, 460 + 2 * 12);
    // The widget comes with a floating reference and has no parent. Sinking it makes the reference
    // ours, and the unref then destroys the widget.
    g_object_ref_sink(w->gobj());
    g_object_unref(w->gobj());
}

TEST_F(Settings, OpenerRoutes) {
    // A non-unique application needs no bus name, so it cannot meet another instance. It is
    // registered before windows are added and made the default, where code without a pointer to it
    // can find it.
    GtkApplication* app = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
    ASSERT_TRUE(g_application_register(G_APPLICATION(app), nullptr, nullptr));
    g_application_set_default(G_APPLICATION(app));
    int opened = 0;
    GSimpleAction* act = g_simple_action_new("settings", nullptr);
    // The plus sign turns the lambda into a plain function pointer, which G_CALLBACK needs. The
    // counter shows that a route really reached the action, beyond the name that open() returns.
    g_signal_connect(act, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, int* n) { ++*n; }), &opened);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(act));

    // Nothing captured and no menu: the action goes to the focused widget.
    SettingsOpener::action = nullptr;
    EXPECT_EQ(SettingsOpener::open(), "selector");
    EXPECT_EQ(opened, 1);

    // The application menu's Ctrl+comma item.
    const char* accels[] = {"<Control>comma", nullptr};
    gtk_application_set_accels_for_action(app, "app.settings", accels);
    GMenu* bar = g_menu_new();
    GMenu* appMenu = g_menu_new();
    GMenu* first = g_menu_new();
    g_menu_append(first, "About Ambrelle", "app.about");
    // Settings sits in the second section of a submenu, so finding it means going down through
    // both levels instead of reading the top items alone.
    GMenu* prefs = g_menu_new();
    g_menu_append(prefs, "Settings\u2026", "app.settings");
    g_menu_append_section(appMenu, nullptr, G_MENU_MODEL(first));
    g_menu_append_section(appMenu, nullptr, G_MENU_MODEL(prefs));
    g_menu_append_submenu(bar, "Ambrelle", G_MENU_MODEL(appMenu));
    gtk_application_set_menubar(app, G_MENU_MODEL(bar));
    EXPECT_EQ(SettingsOpener::open(), "menu");
    EXPECT_EQ(opened, 2);

    // The hook in a shown window of the application.
    GtkWidget* win = gtk_window_new();
    gtk_window_set_application(GTK_WINDOW(win), app);
    auto* hook = Gtk::make_managed<SettingsOpenerHook>();
    gtk_window_set_child(GTK_WINDOW(win), GTK_WIDGET(hook->gobj()));
    gtk_window_present(GTK_WINDOW(win));
    // The hook captures its action once its window is up, so the loop must run before
    // SettingsOpener::action is checked. From then on the hook comes before the menu, although the
    // menu is still there.
    spin();
    ASSERT_TRUE(SettingsOpener::action);
    EXPECT_EQ(SettingsOpener::open(), "hook");
    EXPECT_EQ(opened, 3);
    gtk_window_destroy(GTK_WINDOW(win));
    spin();
    EXPECT_EQ(SettingsOpener::open(), "menu");  // its window is gone
    EXPECT_EQ(opened, 4);

    // The captured action and the default application are global, so they are cleared for later
    // tests.
    SettingsOpener::action = nullptr;
    g_application_set_default(nullptr);
    gtk_application_set_menubar(app, nullptr);
    // The menu models hold their own references to what was put into them, so the ones created
    // here are released separately.
    for (GMenu* m : {first, prefs, appMenu, bar}) g_object_unref(m);
    g_object_unref(act);
    g_object_unref(app);
}
