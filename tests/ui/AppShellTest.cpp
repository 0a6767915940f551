// The application shell in this process: its windows, menus and shortcuts, enablement from the
// model, ambrelle: links, and the About window's facts. The start-up runs for real in a fresh
// home: the model works out its plan and waits there, installing nothing.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <fstream>

#include "app/AboutFacts.hpp"
#include "app/AppModel.hpp"
#include "app/EditKeys.hpp"
#include "app/gtk/AboutView.hpp"
#include "main/App.hpp"
#include "platform/MainLoop.hpp"
#include "platform/Workspace.hpp"
#include "studio/QuitCleanup.hpp"
#include "studio/StudioBridge.hpp"
#include "studio/StudioPage.hpp"
#include "support/GtkLoop.hpp"
#include "support/TempDir.hpp"
#include "text/Copy.hpp"
#include "ui/Brand.hpp"

using namespace ambrelle;
using ambrelle::test::TempDir;
using ambrelle::test::spin;
using ambrelle::test::until;
namespace fs = std::filesystem;

namespace {

// Takes the place of the web view so that tests can see what the model asks of the page. Scripts
// are recorded and not run, and load only remembers the address.
class CountingPage final : public StudioPage {
public:
    void load(const std::string& url) override { uri_ = url; }
    void reload() override { ++reloads; }
    void evaluate(const std::string& s) override { scripts.push_back(s); }
    void evaluate(const std::string& s, std::function<void(std::optional<std::string>)> done) override {
        scripts.push_back(s);
        // The callback is answered at once, inside the call, with no value, so a caller waiting
        // for a script result is not left hanging.
        if (done) done(std::nullopt);
    }
    void setUserScripts(const std::vector<std::string>&) override {}
    std::string uri() const override { return uri_; }
    int reloads = 0;
    std::vector<std::string> scripts;

private:
    std::string uri_;
};

struct Item {
    std::string label, action;
    int section;  // index of the section within its menu
};

// Reads a string attribute of a menu item, giving "" when it is missing or not a string. GLib
// hands over a newly allocated copy, which is freed here once it is in the std::string.
std::string attribute(GMenuModel* menu, int i, const char* name) {
    gchar* v = nullptr;
    if (!g_menu_model_get_item_attribute(menu, i, name, "s", &v)) return {};
    std::string out = v;
    g_free(v);
    return out;
}

// Flattens a menu into its items, keeping for each the position of the section it sits in. Entries
// that are not sections are passed over, so an item placed directly in the menu would not appear
// and the size check in the menu test would fail. Each section link comes with a reference that
// has to be dropped.
std::vector<Item> itemsOf(GMenuModel* menu) {
    std::vector<Item> out;
    for (int s = 0; s < g_menu_model_get_n_items(menu); ++s) {
        GMenuModel* section = g_menu_model_get_item_link(menu, s, G_MENU_LINK_SECTION);
        if (!section) continue;
        for (int i = 0; i < g_menu_model_get_n_items(section); ++i)
            out.push_back({attribute(section, i, G_MENU_ATTRIBUTE_LABEL), attribute(section, i, G_MENU_ATTRIBUTE_ACTION), s});
        g_object_unref(section);
    }
    return out;
}

// One application, started once, serves every test of the suite, because start-up is slow and the
// model is a process-wide singleton. State therefore carries over from test to test: SetUp gives
// each a fresh page and recorders, TearDown puts back the modal and the port, and a test that
// changes anything else restores it itself.
class AppShell : public ::testing::Test {
protected:
    static inline TempDir* dir = nullptr;
    static inline Glib::RefPtr<AmbrelleApp> app;

    static void SetUpTestSuite() {
        // The home and the environment are prepared before the application is created, so that
        // start-up finds the temporary folder and not the user's own.
        dir = new TempDir;
        fs::create_directories(dir->path() / "user/Ambrelle Home");
        ::setenv("HOME", (dir->path() / "user").c_str(), 1);
        ::setenv("AMBRELLE_HOME", (dir->path() / "user/Ambrelle Home").c_str(), 1);
        ::setenv("AMBRELLE_ANALYTICS_DISABLED", "1", 1);
        ::unsetenv("AMBRELLE_AUTOMATION_DIR");
        g_main_context_acquire(g_main_context_default());  // as Gtk::Application::run does
        // GApplication allows one primary instance per id on a session bus. The process id in the
        // name keeps a parallel run from becoming a remote of this one, whose activation would be
        // forwarded elsewhere.
        app = AmbrelleApp::create("app.ambrelle.ShellTest" + std::to_string(::getpid()));
        app->register_application();
        app->activate();
        // Tests measure the main window, so it has to be mapped first; start-up is then awaited so
        // that its changes to the model do not land in the middle of a test.
        until([] { return app->window("main") && gtk_widget_get_mapped(GTK_WIDGET(app->window("main")->gobj())); });
        until([] { return app->startedUp(); });
    }
    static void TearDownTestSuite() {
        // The order matters: clean-up runs while the application and its windows still exist, the
        // short spin lets their destruction be processed, and the home folder's object goes last,
        // after the application that uses it.
        app->cleanUpForQuit();
        for (auto* w : app->get_windows()) w->destroy();
        spin(0.1);
        app.reset();
        delete dir;
    }

    void SetUp() override {
        auto& b = StudioBridge::shared();
        b.outlets.beep = [this] { ++beeps; };
        // Addresses that would go to the desktop are collected in opened instead, and true reports
        // them as opened. TearDown removes this hook because it captures the fixture, which is
        // destroyed after each test.
        platform::Workspace::setOpenerForTesting([this](const std::string& uri) {
            opened.push_back(uri);
            return true;
        });
        // A new page for each test starts its counts at zero, so tests can expect exact numbers.
        page = std::make_shared<CountingPage>();
        AppModel::shared().setWebView(page);
    }
    void TearDown() override {
        platform::Workspace::setOpenerForTesting(nullptr);
        AppModel::shared().setWebView(nullptr);
        auto& m = AppModel::shared();
        m.modal.set(std::nullopt);
        m.port.set(0);
    }

    static int windowsTitled(const std::string& title) {
        int n = 0;
        for (auto* w : app->get_windows())
            if (w->get_title().raw() == title) ++n;
        return n;
    }
    bool enabled(const std::string& action) {
        // Enablement follows the model on an idle turn: one queued after it runs after it too.
        auto turned = std::make_shared<bool>(false);
        // The flag is shared with the callback so that it outlives this call should the wait give
        // up before the idle turn comes.
        Glib::signal_idle().connect_once([turned] { *turned = true; });
        until([&] { return *turned; });
        auto a = app->lookup_action(action);
        // An action that does not exist reads as disabled, so a false here does not prove that the
        // action is there. The menu test checks existence with has_action.
        return a && a->get_enabled();
    }
    // GIO ignores the activation of a disabled action without an error. A test that has just
    // changed the model should wait through enabled() before it calls this.
    void perform(const std::string& action) { app->activate_action(action); }

    std::shared_ptr<CountingPage> page;
    std::vector<std::string> opened;
    int beeps = 0;
};

}  // namespace

// Checks the main window's identity and size, then its least size, then runs the other windows
// through opening, opening twice, closing and reopening. Sizes are awaited with until because GTK
// lays windows out on later turns of the main loop.
TEST_F(AppShell, FourWindowsWithTheirIdsTitlesAndSizes) {
    Gtk::Window* main = app->window("main");
    ASSERT_TRUE(main);
    EXPECT_EQ(main->get_name(), "main");
    EXPECT_EQ(main->get_title(), "Ambrelle");
    int w = 0, h = 0;
    main->get_default_size(w, h);
    EXPECT_EQ(w, 1440);
    EXPECT_EQ(h, 900);
    // The surface is the window with its own decorations.
    EXPECT_TRUE(until([&] {
        auto s = main->get_surface();
        return s && s->get_width() == 1440 && s->get_height() == 900;
    })) << main->get_surface()->get_width() << "x" << main->get_surface()->get_height();
    // The title bar is hidden: the content, top bar included, is the whole 1440 by 900.
    EXPECT_TRUE(until([&] { return main->get_child() && main->get_child()->get_width() == 1440; }))
        << main->get_child()->get_width();
    EXPECT_EQ(main->get_child()->get_height(), 900);

    // Asked to be small, the window keeps the content's least size.
    main->set_default_size(600, 400);
    // A fixed wait, since there is no change to wait for: the window may stop shrinking at any
    // size, and only the lower bounds below are checked.
    spin(0.3);
    ASSERT_TRUE(main->get_child());
    EXPECT_GE(main->get_child()->get_width(), 1100);
    EXPECT_GE(main->get_child()->get_height(), 720);
    // The main window is shared with later tests, so its default size is put back.
    main->set_default_size(1440, 900);

    struct Case {
        const char* id;
        const char* title;
        int width, height;  // default size, 0: follows the content
        bool resizable;
        int shownWidth;  // the window's width on screen, 0: not checked
    } cases[] = {
        {"about", "About Ambrelle", 0, 0, false, 420},
        {"pinokio-library", "Imported from Pinokio", 1000, 700, true, 0},
        {"settings", "Settings", 0, 0, true, 0},
    };
    for (const auto& c : cases) {
        Gtk::Window* first = app->openWindow(c.id);
        ASSERT_TRUE(first) << c.id;
        Gtk::Window* second = app->openWindow(c.id);
        // Asking for an open window must return the same object, and the title count guards
        // against a second window made beside it.
        EXPECT_EQ(first, second) << c.id;
        EXPECT_EQ(windowsTitled(c.title), 1) << c.id;
        EXPECT_EQ(first->get_name(), c.id);
        EXPECT_EQ(first->get_resizable(), c.resizable) << c.id;
        if (c.width) {
            first->get_default_size(w, h);
            EXPECT_EQ(w, c.width) << c.id;
            EXPECT_EQ(h, c.height) << c.id;
        }
        EXPECT_TRUE(until([&] { return first->get_mapped(); })) << c.id;
        if (c.shownWidth) {
            // The result of this wait is left unchecked because the expectation on the next line
            // reports the actual width when it fails.
            until([&] { return first->get_width() == c.shownWidth; }, 3);
            EXPECT_EQ(first->get_width(), c.shownWidth) << c.id;
        }
        // Closed and opened again: still the one window.
        first->close();
        spin(0.1);
        // Closing must keep the window object alive: the pointer from the first opening is
        // compared with the reopened window and used again afterwards.
        EXPECT_EQ(app->openWindow(c.id), first) << c.id;
        EXPECT_EQ(windowsTitled(c.title), 1) << c.id;
        EXPECT_EQ(first->get_application().get(), app.get()) << c.id;  // its shortcuts still work
        first->close();
    }
    // An unknown id yields null and opens nothing.
    EXPECT_EQ(app->openWindow("nonsense"), nullptr);
    // Activating again (a second launch without a link) brings the one main window forward.
    app->activate();
    spin(0.1);
    EXPECT_EQ(windowsTitled("Ambrelle"), 1);
}

// Compares the menu bar with a written-out table, so a new, moved or renamed item has to be
// entered here as well. Position, section, label, shortcut and the existence of the action are all
// checked.
TEST_F(AppShell, MenusItemsAndShortcuts) {
    GMenuModel* bar = app->get_menubar()->gobj();
    ASSERT_TRUE(bar);
    std::vector<std::string> menus;
    for (int i = 0; i < g_menu_model_get_n_items(bar); ++i) menus.push_back(attribute(bar, i, G_MENU_ATTRIBUTE_LABEL));
    ASSERT_EQ(menus, (std::vector<std::string>{"Ambrelle", "Studio", "Help"}));

    struct Want {
        const char* label;
        const char* accel;  // "" for none
        int section;
    };
    // The size assertion returns only from this lambda, so a wrong count in one menu still lets
    // the others be checked. It also keeps the loop from indexing past the shorter list.
    auto check = [&](int menu, const std::vector<Want>& want) {
        GMenuModel* sub = g_menu_model_get_item_link(bar, menu, G_MENU_LINK_SUBMENU);
        auto items = itemsOf(sub);
        // The items hold their own copies of the strings, so the submenu reference can be dropped
        // before they are compared.
        g_object_unref(sub);
        ASSERT_EQ(items.size(), want.size()) << menus[menu];
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(items[i].label, want[i].label) << menus[menu] << " " << i;
            EXPECT_EQ(items[i].section, want[i].section) << want[i].label;
            auto accels = app->get_accels_for_action(items[i].action);
            // Only the first shortcut of an action is looked at; an action without one compares as
            // "".
            std::string got = accels.empty() ? "" : accels[0].raw();
            // Compare parsed keys, so that "<Primary>" and "<Control>" spellings agree.
            guint k1 = 0, k2 = 0;
            GdkModifierType m1{}, m2{};
            if (*want[i].accel) {
                gtk_accelerator_parse(want[i].accel, &k1, &m1);
                gtk_accelerator_parse(got.c_str(), &k2, &m2);
                EXPECT_TRUE(k1 == k2 && m1 == m2) << want[i].label << ": " << got;
            } else {
                EXPECT_EQ(got, "") << want[i].label;
            }
            // Menu items name their action with the "app." prefix, while has_action wants the bare
            // name, so the first four characters are cut: "app.about" becomes "about".
            EXPECT_TRUE(app->has_action(items[i].action.substr(4))) << items[i].action;
        }
    };
    // The last number is the section: two items in section 0, Settings in 1 and Quit in 2.
    // Pointers taken from temporary strings stay valid here because temporaries live until the
    // whole check call has finished.
    check(0, {{"About Ambrelle", "", 0},
              {Copy::Update::check().c_str(), "", 0},
              {"Settings\u2026", "<Control>comma", 1},
              {"Quit Ambrelle", "<Control>q", 2}});
    check(1, {{"Reload Studio", "<Control>r", 0},
              {"Restart Engine", "<Shift><Control>r", 0},
              {"Generate", "<Control>Return", 1},
              {"Stop Render", "<Control>period", 1},
              {"Quick Look", "<Control>y", 2},
              {"Reveal in Finder", "<Alt><Control>r", 2},
              {"Open Outputs Folder", "<Shift><Control>o", 2},
              {"Bring over Pinokio Library\u2026", "", 3},
              {"Imported Pinokio Library\u2026", "", 3},
              {"Show Setup Details", "", 3}});
    check(2, {{"Ambrelle Help", "", 0},
              {"Connect an agent\u2026", "", 0},
              {"Support\u2026", "<Control>3", 0},
              {"Report a Bug\u2026", "", 0},
              {"Open Logs Folder", "", 0},
              {Copy::Reports::menu().c_str(), "", 0}});
    EXPECT_FALSE(app->has_action("new-window"));
}

TEST_F(AppShell, SupportTitleCarriesTheUnreadCount) {
    EXPECT_EQ(supportTitle(0), "Support\u2026");
    EXPECT_EQ(supportTitle(1), "Support\u2026  (1 new reply)");
    EXPECT_EQ(supportTitle(2), "Support\u2026  (2 new replies)");
}

// Sets phase, port and activity row by row and reads the actions back. In the table, restarting
// needs a running or failed phase, and bringing over Pinokio needs a running phase with idle
// activity, so unknown counts like busy. The starting row with port 8930 shows that a port alone
// is not enough for connect-agent, and the running row with port 0 shows that the phase alone is
// not either.
TEST_F(AppShell, EnablementFollowsTheModel) {
    auto& m = AppModel::shared();
    struct Case {
        Phase phase;
        int port;
        StudioActivity activity;
        bool restart, connect, bringOver;
    } cases[] = {
        {Phase::running("http://127.0.0.1:8930/"), 8930, StudioActivity::idle, true, true, true},
        {Phase::running("http://127.0.0.1:8930/"), 8930, StudioActivity::busy, true, true, false},
        {Phase::running("http://127.0.0.1:8930/"), 8930, StudioActivity::unknown, true, true, false},
        {Phase::running("http://127.0.0.1:8930/"), 0, StudioActivity::idle, true, false, true},
        {Phase::starting(), 8930, StudioActivity::idle, false, false, false},
        {Phase::settingUp(), 0, StudioActivity::idle, false, false, false},
        {Phase::failed("x"), 0, StudioActivity::unknown, true, false, false},
    };
    for (const auto& c : cases) {
        m.phase.set(c.phase);
        m.port.set(c.port);
        m.activity.set(c.activity);
        EXPECT_EQ(enabled("restart-engine"), c.restart) << c.phase.name() << " " << c.port;
        EXPECT_EQ(enabled("connect-agent"), c.connect) << c.phase.name() << " " << c.port;
        EXPECT_EQ(enabled("bring-pinokio"), c.bringOver) << c.phase.name() << " " << static_cast<int>(c.activity);
        // These actions are never disabled: they must stay enabled in each row, whatever the
        // phase, port or activity.
        for (const char* never : {"reload-studio", "generate", "stop-render", "quick-look", "reveal-selected",
                                  "open-outputs", "imported-pinokio", "show-setup-details", "help", "support",
                                  "report-bug", "open-logs", "send-report", "about", "check-for-updates"})
            EXPECT_TRUE(enabled(never)) << never;
    }
    // Leaves the shared model without a running studio for the tests that follow, as TearDown
    // resets neither phase nor activity.
    m.phase.set(Phase::failed("x"));
    m.activity.set(StudioActivity::unknown);
}

// Activates actions by name, as the menus do, and looks for the effect of each in the fake page,
// the beep count, the opened addresses, the model or the windows.
TEST_F(AppShell, MenuActionsReachTheirOperations) {
    auto& m = AppModel::shared();
    perform("reload-studio");
    EXPECT_EQ(page->reloads, 1);

    perform("generate");  // no studio running
    perform("stop-render");
    // With no studio to take them, generate and stop-render answer with one beep each.
    EXPECT_EQ(beeps, 2);

    m.port.set(8930);
    // Besides checking, this waits for the idle turn on which the new port reaches the action;
    // activated earlier it could still be disabled and do nothing.
    ASSERT_TRUE(enabled("connect-agent"));
    perform("connect-agent");
    perform("help");
    // An assertion and not an expectation, because the lines below index the list.
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], "http://127.0.0.1:8930/agents/connect");
    EXPECT_EQ(opened[1], Links::docs());

    // Starts from an open sheet and another section, so that both effects show: the modal is
    // cleared and the section changes to setup.
    m.modal.set(AppModal::support);
    m.section.set(Section::studio);
    perform("show-setup-details");
    EXPECT_FALSE(m.modal.get());
    EXPECT_EQ(m.section.get(), Section::setup);

    perform("support");
    EXPECT_EQ(m.modal.get(), std::optional<AppModal>(AppModal::support));
    m.modal.set(std::nullopt);

    m.showReport.set(false);
    perform("send-report");
    EXPECT_TRUE(m.showReport.get());
    // TearDown does not reset showReport, so the test does.
    m.showReport.set(false);

    perform("about");
    EXPECT_TRUE(until([] { return app->window("about") && app->window("about")->get_visible(); }));
    // A second activation while the window is visible must bring up the same one, not add another.
    perform("about");
    EXPECT_EQ(windowsTitled("About Ambrelle"), 1);
    app->window("about")->close();
    perform("imported-pinokio");
    EXPECT_TRUE(until([] { return app->window("pinokio-library") && app->window("pinokio-library")->get_visible(); }));
    app->window("pinokio-library")->close();
}

// The host alone decides, in any letter case and with or without a path or query.
// "ambrelle:support" has no "//" and so no host, which is why it opens nothing.
TEST_F(AppShell, LinksOpenSupportOnlyForTheSupportHost) {
    auto& m = AppModel::shared();
    struct Case {
        const char* url;
        bool support;
    } cases[] = {
        {"ambrelle://support/diagnostics?code=AB12-CD34", true},
        {"ambrelle://Support/", true},
        {"AMBRELLE://SUPPORT", true},
        {"other://support/x", true},  // the scheme is not looked at
        {"ambrelle://other/", false},
        {"ambrelle:support", false},
        {"not a link", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // Cleared for each row, so that a sheet opened by the row before cannot pass for this
        // one's result.
        m.modal.set(std::nullopt);
        app->handleURL(c.url);
        EXPECT_EQ(m.modal.get().has_value(), c.support) << c.url;
    }
    // As the desktop hands a link over: Gio::Application::open.
    m.modal.set(std::nullopt);
    app->open(Gio::File::create_for_uri("ambrelle://support/diagnostics?code=AB12"));
    EXPECT_TRUE(until([&] { return m.modal.get().has_value(); }));
    m.modal.set(std::nullopt);

    // The desktop entry registers the scheme and passes the link on.
    std::ifstream in(fs::path(AMBRELLE_SOURCE_RESOURCES) / "ambrelle.desktop");
    std::string entry((std::istreambuf_iterator<char>(in)), {});
    // The leading line break ties each key to the start of its line, so a commented-out entry does
    // not match. A file that could not be read leaves the string empty and fails both checks.
    EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/ambrelle;"), std::string::npos);
    EXPECT_NE(entry.find("\nExec=ambrelle %u"), std::string::npos);
}

// Covers the facts twice: through the real window with the suite's environment, then through
// AboutFacts directly with made-up paths and values.
TEST_F(AppShell, AboutShowsTheRealHomeFolder) {
    auto* about = dynamic_cast<AboutView*>(app->openWindow("about")->get_child());
    ASSERT_TRUE(about);
    // The suite sets HOME to the "user" folder and the application's home to "Ambrelle Home"
    // inside it, so the common part is shown as "~".
    EXPECT_EQ(about->fact("Stored in"), "~/Ambrelle Home");
    EXPECT_EQ(about->fact("Studio"), "Not set up yet");
    EXPECT_EQ(about->fact("Video engine"), "\u2014");
    app->window("about")->close();

    // Shown again after the home moved out of the user's folder.
    ::setenv("AMBRELLE_HOME", "/srv/ambrelle", 1);
    // The child is fetched again and not reused from above, so the check reads whatever view the
    // reopened window now holds.
    about = dynamic_cast<AboutView*>(app->openWindow("about")->get_child());
    EXPECT_EQ(about->fact("Stored in"), "/srv/ambrelle");
    app->window("about")->close();
    ::setenv("AMBRELLE_HOME", (dir->path() / "user/Ambrelle Home").c_str(), 1);

    // Paths are compared by whole components after tidying: "/home/anna" is not inside
    // "/home/ann", trailing slashes do not count, and "/home/ann/x/../Ambrelle" becomes
    // "/home/ann/Ambrelle" and then "~/Ambrelle". A user folder of "/" shortens nothing.
    struct Case {
        const char *home, *user, *want;
    } cases[] = {
        {"/home/ann/.local/share/Ambrelle", "/home/ann", "~/.local/share/Ambrelle"},
        {"/home/ann", "/home/ann/", "~"},
        {"/home/anna/Ambrelle", "/home/ann", "/home/anna/Ambrelle"},
        {"/data/Ambrelle/", "/home/ann", "/data/Ambrelle"},
        {"/home/ann/x/../Ambrelle", "/home/ann", "~/Ambrelle"},
        {"/Ambrelle", "/", "/Ambrelle"},
    };
    for (const auto& c : cases) EXPECT_EQ(AboutFacts::storedIn(c.home, c.user), c.want) << c.home;

    EXPECT_EQ(AboutFacts::appVersion({{"CFBundleShortVersionString", "1.4.2"}, {"CFBundleVersion", "57"}}), "1.4.2 (57)");
    // A build number stored as a number and not as a string is shown as "?".
    EXPECT_EQ(AboutFacts::appVersion({{"CFBundleShortVersionString", "1.4.2"}, {"CFBundleVersion", 57}}), "1.4.2 (?)");
    // The stub flag "1" wins over the expected engine's name; with "0" the name is shown.
    EXPECT_EQ(AboutFacts::videoEngine({{"engine_stub", "1"}, {"ltx_expected", "LTX 2"}}), "Not installed \u00b7 dry run");
    EXPECT_EQ(AboutFacts::videoEngine({{"engine_stub", "0"}, {"ltx_expected", "LTX 2"}}), "LTX 2");
}

// An edit action needs Control with no other modifier. Capital letters count as well, since Caps
// Lock yields "V" without Shift, but Control with Shift and "v" gives none, as do other letters
// and an empty key.
TEST(EditKeys, ControlAloneChoosesTheEditAction) {
    using A = EditKeys::Action;
    struct Case {
        bool control, shift, alt, super;
        const char* key;
        A want;
    } cases[] = {
        {true, false, false, false, "v", A::paste},   {true, false, false, false, "V", A::paste},
        {true, false, false, false, "c", A::copy},    {true, false, false, false, "x", A::cut},
        {true, false, false, false, "a", A::selectAll}, {true, true, false, false, "v", A::none},
        {true, false, true, false, "c", A::none},     {true, false, false, true, "v", A::none},
        {false, false, false, false, "v", A::none},   {true, false, false, false, "z", A::none},
        {true, false, false, false, "", A::none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EditKeys::action(c.control, c.shift, c.alt, c.super, c.key), c.want)
            << c.key << c.control << c.shift << c.alt << c.super;
    // Line breaks are removed, not turned into spaces, and the ends are trimmed, so "one" and
    // "two" join into "onetwo". A lone carriage return counts as a break too.
    EXPECT_EQ(EditKeys::singleLine("  one\ntwo \r\n"), "onetwo");
    EXPECT_EQ(EditKeys::singleLine("a\rb"), "ab");
}
