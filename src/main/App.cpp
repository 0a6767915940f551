/*
 * Runs the desktop application from start-up to exit: it builds the windows by id, publishes the
 * actions and the menu bar, and starts the long-lived services. on_startup prepares styles,
 * outlets, actions and the main window; startUp follows once a first frame is painted, a time
 * limit passes or a link arrives. Menu items call app actions, which reach the shared model,
 * bridge and seams, and model changes come back through refreshMenus on an idle. Quit requests go
 * through the updater and end in on_shutdown, while termination signals clean up and leave the
 * process directly.
 */
#include "main/App.hpp"

#include <cstdio>
#include <unistd.h>

#include <glib-unix.h>

#include "app/AppModel.hpp"
#include "app/EditKeys.hpp"
#include "app/ReportingSeam.hpp"
#include "app/SupportSeam.hpp"
#include "app/gtk/SupportWindowGtk.hpp"
#include "app/UpdatesSeam.hpp"
#include "app/gtk/AboutView.hpp"
#include "automation/Automation.hpp"
#include "automation/TestRun.hpp"
#include "automation/gtk/AutomationGtk.hpp"
#include "platform/Log.hpp"
#include "platform/Workspace.hpp"
#include "setup/Bootstrapper.hpp"
#include "studio/InstanceLock.hpp"
#include "studio/OutputActions.hpp"
#include "studio/Paths.hpp"
#include "studio/QuitCleanup.hpp"
#include "studio/RenderNotifier.hpp"
#include "studio/StudioBridge.hpp"
#include "studio/gtk/RenderWatchUi.hpp"
#include "studio/gtk/StudioWebView.hpp"
#include "text/Copy.hpp"
#include "ui/Brand.hpp"
#include "ui/RootView.hpp"
#include "ui/Screens.hpp"
#include "ui/settings/SettingsOpener.hpp"
#include "ui/settings/StorageSettingsSection.hpp"
#include "updates/AppUpdates.hpp"
#include "updates/gtk/UpdateAlerts.hpp"

namespace ambrelle {

namespace {
// Set in on_startup, so current() gives null before that. The signal handler captures nothing and
// reaches the application through it.
AmbrelleApp* gCurrent = nullptr;

// A thread owns the default main context only while it holds it, as the one inside run() does. The
// check aborts in every build, unlike assert, which NDEBUG removes.
void assertMainThread(const char* where) {
    if (!g_main_context_is_owner(g_main_context_default())) {
        std::fprintf(stderr, "%s must run on the main thread\n", where);
        std::abort();
    }
}

// Folds ASCII letters only, whatever the locale: "SUPPORT" becomes "support" and other bytes stay
// as they are.
std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(g_ascii_tolower(c));
    return s;
}
}  // namespace

// A count of 0 or less gives the bare title, 1 adds "(1 new reply)" and 3 adds "(3 new replies)".
// refreshMenus compares the whole string, so the same count must give the same text.
std::string supportTitle(int unread) {
    std::string t = "Support\u2026";
    if (unread >= 1)
        t += "  (" + std::to_string(unread) + (unread == 1 ? " new reply" : " new replies") + ")";
    return t;
}

AmbrelleApp::AmbrelleApp(const std::string& id)
    : Gtk::Application(id, Gio::Application::Flags::HANDLES_OPEN) {}

Glib::RefPtr<AmbrelleApp> AmbrelleApp::create(const std::string& id) {
    // The RefPtr takes over the reference that `new` made and adds none of its own.
    return Glib::make_refptr_for_instance<AmbrelleApp>(new AmbrelleApp(id));
}

AmbrelleApp* AmbrelleApp::current() { return gCurrent; }

void AmbrelleApp::on_startup() {
    // The base class goes first because it initialises GTK; the styles, display and widgets used
    // below need that.
    Gtk::Application::on_startup();
    gCurrent = this;
    Brand::installStyles();
    StudioWebView::installAsModelView();
    auto& bridge = StudioBridge::shared();
    bridge.outlets.beep = [] {
        // The display is looked up at each beep, and without one the call does nothing.
        if (auto d = Gdk::Display::get_default()) d->beep();
    };
    bridge.outlets.modelStorage = [] { SettingsOpener::open(); };
    // A move the studio page asks for picks its folder and asks first in the same dialogs as settings.
    installModelsFolderChooser(AppModel::shared());
    installMoveConfirmAlert(AppModel::shared());
    UpdateAlerts::install();
    bridge.outlets.activate = [] { TestRun::activate(); };
    // Must come before makeWindow("main"), which hands get_menubar() to the top bar and would
    // otherwise pass on an empty pointer.
    installActions();
    // The first frame already knows a first run: onboarding up, no status or Support in the bar.
    AppModel::shared().firstInstall = !AppModel::shared().isInstalled();
    // Made here but not yet presented: on_activate or on_open does that. The realize handler
    // connected in the next call is therefore in place before the window first reaches the screen.
    makeWindow("main");
    startUpAfterFirstFrame();
}

void AmbrelleApp::startUpAfterFirstFrame() {
    Gtk::Window* main = window("main");
    // Shared by the timeout, the realize handler and the paint handler, so it can run more than
    // once. Disconnecting firstFrame_ stops later frames from queueing it again, and started_
    // turns the remaining calls into no-ops.
    auto start = [this] {
        firstFrame_.disconnect();
        startUp();
    };
    // A window that never draws (or is never shown) must not hold the services back for long.
    Glib::signal_timeout().connect_once(start, 2000);
    main->signal_realize().connect([this, main, start] {
        auto clock = main->get_frame_clock();
        // Without a frame clock no paint signal would come, so the services start at once instead
        // of waiting for the timeout.
        if (!clock) return start();
        firstFrame_ = clock->signal_paint().connect([start] {
            // The paint signal arrives while the frame is still being made. Going through an idle
            // lets that frame finish before the slow start-up work blocks the loop.
            Glib::signal_idle().connect_once(start, Glib::PRIORITY_HIGH_IDLE);
        });
    });
}

// The long-lived services, strictly in this order; each handles its own failures.
void AmbrelleApp::startUp() {
    if (started_) return;
    // Set before the work, not after it, so that a call arriving while the services are starting
    // returns at once.
    started_ = true;
    assertMainThread("start-up");
    auto& model = AppModel::shared();
    EditKeys::install();
    if (TestRun::background()) TestRun::keepWindowsBehind();
    // Both values are read when reporting asks for them, not now. A choice that has not been made
    // reads as true.
    ReportingSeam::installHooks([] { return AppModel::shared().analyticsChoice().value_or(true); },
                                [] { return AppModel::shared().runningEdition.get(); });
    // A home inside Pinokio: the model refuses it, and nothing here may write into Pinokio first.
    const bool inPinokio = Paths::homeIsInsidePinokio();
    if (!inPinokio) {
        // A failed acquire does not stop the start: the result is only handed to the two reporting
        // calls, and everything below still runs.
        bool ok = InstanceLock::acquire();
        ReportingSeam::launched(!model.isInstalled(), !ok);
        ReportingSeam::reporterLaunched(!ok);
        UpdatesSeam::rollbackInstall();
        // The updater gets the plain quit(), not requestQuit(), which would put the question to
        // the updater again.
        UpdatesSeam::start({.quit = [this] { quit(); }, .cleanUpForQuit = [this] { cleanUpForQuit(); }});
        UpdatesSeam::noticesStart();
        installRenderWatch();
        RenderNotifier::shared().start();
    }
    model.start();
    // The window is looked up by id at each call, so no pointer to it is stored here.
    SupportWindowGtk::install([this] { return window("main"); });
    if (!inPinokio) SupportSeam::start();
    QuitCleanup::install({.quitRequested = [] { ReportingSeam::quitRequested(); },
                          .stopSetupJobs = [] { Bootstrapper::stopAllForQuit(); },
                          .cleanExit = [] { ReportingSeam::cleanExit(); },
                          .panel = [] { return &AppModel::shared().panel; }});
    // Both sets of operations are registered before startIfEnabled, so automation has them from
    // its first moment.
    AutomationGtk::registerAutomationOps(Automation::shared());
    AppUpdates::registerOps(Automation::shared());
    Automation::shared().startIfEnabled();
    installTerminationSignals();

    // Static, so that the connection object outlasts this function. The handler logs later phases
    // only; the line after it logs the phase already in force.
    static Connection phaseLog;
    phaseLog = model.phase.changes().connect([](const Phase& p) { platform::systemLog("phase: " + p.name()); });
    platform::systemLog("phase: " + model.phase.get().name());
    static Connection menus;
    // The refresh waits for an idle, so it runs after the emission has returned and reads the
    // model as it stands then. Several changes in a row may queue several refreshes, which is
    // harmless because each one sets the full state.
    menus = model.willChange.connect([this] {
        Glib::signal_idle().connect_once([this] { refreshMenus(); });
    });
    // The Help menu's title carries the count of unread support replies.
    static Connection supportMenus;
    supportMenus = SupportCenter::shared().unread.changes().connect([this](const std::int64_t&) {
        Glib::signal_idle().connect_once([this] { refreshMenus(); });
    });
    // Actions are enabled when they are added, so this first pass puts the right ones out of use
    // before any change arrives.
    refreshMenus();
}

// Notifications, the launcher tile, keep-awake, Quick Look and file drags join the studio window.
void AmbrelleApp::installRenderWatch() {
    reference();  // the render watch holds the application for the life of the process
    RenderWatchUi::StudioWindow studio;
    studio.window = [this] { return window("main"); };
    // The page is asked for at each call. If the model's web view is not a GtkStudioPage the
    // result is null, and the receiver has to allow for that.
    studio.view = []() -> Gtk::Widget* {
        auto* page = dynamic_cast<GtkStudioPage*>(&AppModel::shared().webView());
        return page ? &page->widget() : nullptr;
    };
    studio.evaluate = [](const std::string& script, std::function<void(std::optional<std::string>)> done) {
        AppModel::shared().webView().evaluate(script, std::move(done));
    };
    studio.bringStudioForward = [] { StudioBridge::shared().bringStudioForward(); };
    studio.showOutput = [](const std::string& path) { StudioBridge::shared().showOutput(path); };
    // make_refptr_for_instance adopts a reference and does not add one. The reference() call above
    // supplies it; without that call, dropping this RefPtr would release a reference owned by
    // someone else.
    RenderWatchUi::install(Glib::make_refptr_for_instance<Gtk::Application>(this), std::move(studio));
}

void AmbrelleApp::on_activate() {
    Gtk::Application::on_activate();
    openWindow("main");
}

void AmbrelleApp::on_open(const type_vec_files& files, const Glib::ustring&) {
    // This may run before the first frame. The timeout and the paint handler still fire later and
    // then return at started_.
    startUp();  // a link needs the services now
    // A launch by a link opens in place of the activation, so the first window comes up here.
    Gtk::Window* main = window("main");
    if (!main || !main->get_visible()) openWindow("main");
    // Each URI is passed on, and handleURL drops those whose host is not "support".
    for (const auto& f : files) handleURL(f->get_uri());
}

void AmbrelleApp::on_shutdown() {
    // Runs before the base class shuts down, while the application is still whole. A quit() from
    // any route passes here once the main loop ends.
    cleanUpForQuit();
    Gtk::Application::on_shutdown();
}

void AmbrelleApp::cleanUpForQuit() { QuitCleanup::run(); }

void AmbrelleApp::requestQuit() {
    // The updater holds the quit while a render runs and may ask first.
    UpdatesSeam::terminationReply([this](bool go) {
        if (go) quit();
    });
}

void AmbrelleApp::handleURL(const std::string& url) {
    assertMainThread("handleURL");
    GError* err = nullptr;
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, &err);
    if (!uri) {
        if (err) g_error_free(err);
        return;
    }
    const char* host = g_uri_get_host(uri);
    // The host string belongs to `uri`, so the comparison must be done before the unref below.
    bool support = host && lower(host) == "support";
    g_uri_unref(uri);
    if (!support) return;
    // The window is brought up before the code is opened; if it does not exist the code is still
    // opened. In a background test run, activate does nothing and front sends the window behind
    // the others.
    if (auto* w = window("main")) {
        w->unminimize();
        TestRun::activate();
        TestRun::front(*w);
    }
    SupportSeam::openCode(url);
}

void AmbrelleApp::installTerminationSignals() {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        // GLib delivers these signals through the main loop, not inside a raw signal handler, so
        // the clean-up may allocate, lock and call GTK. It also means that a blocked main loop
        // delays the exit.
        g_unix_signal_add(
            sig,
            [](gpointer) -> gboolean {
                assertMainThread("signal handler");
                if (auto* app = AmbrelleApp::current()) app->cleanUpForQuit();
                // _exit skips on_shutdown, exit handlers and static destructors. That is why the
                // clean-up is called by hand above and the stdio buffers are flushed here.
                std::fflush(nullptr);
                _exit(0);
            },
            nullptr);
    }
}

Gtk::Window* AmbrelleApp::window(const std::string& id) const {
    // Uses find because operator[] would add a null entry for an unknown id.
    auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : it->second;
}

// Builds each window at most once and returns the stored one after that, so openWindow can call it
// freely. A new id needs its own branch here; an unknown one returns null before anything is
// registered.
Gtk::Window* AmbrelleApp::makeWindow(const std::string& id) {
    if (auto* w = window(id)) return w;
    Gtk::Window* w = nullptr;
    if (id == "main") {
        auto* win = new Gtk::ApplicationWindow();
        win->set_title("Ambrelle");
        win->set_default_size(1440, 900);
        // The title bar is hidden: the top bar and its menus live inside the content, 1440 by 900.
        win->set_show_menubar(false);
        // A title bar widget of our own replaces the one GTK would draw, and being invisible it
        // takes up no room.
        auto* noTitle = Gtk::make_managed<Gtk::Box>();
        noTitle->set_visible(false);
        win->set_titlebar(*noTitle);
        // Views inside the root ask for other windows by id through this callback, which leads
        // back to openWindow.
        root_ = Gtk::make_managed<RootView>([this](const std::string& wid) { openWindow(wid); });
        // A size request is a minimum: the window opens at 1440 by 900 and cannot be made smaller
        // than this content.
        root_->set_size_request(1100, 720);
        root_->topBar().setMenu(get_menubar());
        root_->append(*Gtk::make_managed<SettingsOpenerHook>());
        win->set_child(*root_);
        // Coming back to the application sends problem reports that wait.
        win->property_is_active().signal_changed().connect([win] {
            // The signal fires when the window gains focus and when it loses it; only the gain
            // goes on.
            if (!win->is_active()) return;
            ReportingSeam::nudge();
            SupportSeam::activated();
        });
        w = win;
    } else if (id == "about") {
        w = new Gtk::Window();
        w->set_title("About Ambrelle");
        w->set_resizable(false);
        auto* bar = Gtk::make_managed<Gtk::WindowHandle>();
        auto* controls = Gtk::make_managed<Gtk::WindowControls>(Gtk::PackType::END);
        controls->set_halign(Gtk::Align::END);
        bar->set_child(*controls);
        bar->add_css_class("ambrelle-void");
        w->set_titlebar(*bar);
        auto* about = Gtk::make_managed<AboutView>();
        appLayoutDirection(*about);
        w->set_child(*about);
        // The window is hidden and reused, so its content is refreshed at each showing and not
        // only when it is built.
        w->signal_show().connect([about] { about->refresh(); });
    } else if (id == "pinokio-library") {
        w = new Gtk::Window();
        w->set_title("Imported from Pinokio");
        w->set_default_size(1000, 700);
        auto* content = Screens::makeOrPlaceholder("MigrationLibraryView", "Imported from Pinokio");
        appLayoutDirection(*content);
        w->set_child(*content);
    } else if (id == "settings") {
        w = new Gtk::Window();
        w->set_title("Settings");
        auto* content = Screens::makeOrPlaceholder("SettingsView", "Settings");
        appLayoutDirection(*content);
        w->set_child(*content);
    } else {
        return nullptr;
    }
    w->set_name(id);
    w->add_css_class("ambrelle");
    // Closing hides every window but the main one, which keeps the pointers in windows_ usable
    // when the same id is opened again.
    w->set_hide_on_close(id != "main");
    // Membership gives the window the "app." actions and their shortcuts, and the application
    // keeps running while it has windows.
    add_window(*w);
    windows_[id] = w;
    // The main window goes away with the application; the others are kept for reuse.
    if (id == "main") {
        w->signal_close_request().connect(
            [this] {
                requestQuit();
                return false;
            },
            false);
    }
    return w;
}

Gtk::Window* AmbrelleApp::openWindow(const std::string& id) {
    Gtk::Window* w = makeWindow(id);
    if (!w) return nullptr;
    // A hidden window leaves the application; back on screen it must carry its shortcuts again.
    if (!w->get_application()) add_window(*w);
    w->present();
    return w;
}

// Null when there is no such action or it is not a Gio::SimpleAction; refreshMenus tests for that.
// The const_cast is there because lookup_action is not const.
Glib::RefPtr<Gio::SimpleAction> AmbrelleApp::action(const std::string& name) const {
    return std::dynamic_pointer_cast<Gio::SimpleAction>(const_cast<AmbrelleApp*>(this)->lookup_action(name));
}

void AmbrelleApp::installActions() {
    auto& model = AppModel::shared();
    (void)model;
    // The action is added under its bare name, while shortcuts and menu items use the "app."
    // prefix: "quit" here is "app.quit" in the menu. A mismatch gives no error, only a dead item.
    auto add = [this](const char* name, std::function<void()> fn, std::vector<Glib::ustring> accels = {}) {
        add_action(name, [fn] { fn(); });
        if (!accels.empty()) set_accels_for_action(std::string("app.") + name, accels);
    };
    auto& bridge = StudioBridge::shared();
    add("about", [this] { openWindow("about"); });
    add("check-for-updates", [] { UpdatesSeam::checkForUpdates(); });
    add("settings", [this] { openWindow("settings"); }, {"<Control>comma"});
    add("quit", [this] { requestQuit(); }, {"<Control>q"});
    add("reload-studio", [] { AppModel::shared().reloadStudio(); }, {"<Control>r"});
    add("restart-engine", [] { AppModel::shared().restartPanel(); }, {"<Shift><Control>r"});
    add("generate", [&bridge] { bridge.generate(); }, {"<Control>Return"});
    add("stop-render", [&bridge] { bridge.stop(); }, {"<Control>period"});
    add("quick-look", [] { OutputActions::shared().quickLookSelected(); }, {"<Control>y"});
    add("reveal-selected", [] { OutputActions::shared().revealSelected(); }, {"<Alt><Control>r"});
    add("open-outputs", [] { AppModel::shared().revealOutputs(); }, {"<Shift><Control>o"});
    add("bring-pinokio", [] { AppModel::shared().reviewPinokioImport(); });
    add("imported-pinokio", [this] { openWindow("pinokio-library"); });
    // The modal is cleared first, so that the setup section is not left covered by it.
    add("show-setup-details", [] {
        auto& m = AppModel::shared();
        m.modal.set(std::nullopt);
        m.section.set(Section::setup);
    });
    add("help", [] { platform::Workspace::openUri(Links::docs()); });
    add("connect-agent", [] {
        // The port is read at the click, since it can change after the menu is built. refreshMenus
        // keeps the action disabled while the port is below 1.
        int port = AppModel::shared().port.get();
        std::string url = "http://127.0.0.1:" + std::to_string(port) + "/agents/connect";
        if (g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) platform::Workspace::openUri(url);
    });
    add("support", [] { SupportSeam::openWindow(std::nullopt, "menu", std::nullopt); }, {"<Control>3"});
    add("report-bug", [] { SupportSeam::openWindow(std::nullopt, "menu", "bug"); });
    add("open-logs", [] { AppModel::shared().revealLogs(); });
    add("send-report", [] { AppModel::shared().showReport.set(true); });

    auto bar = Gio::Menu::create();
    auto appMenu = Gio::Menu::create();
    auto aboutSection = Gio::Menu::create();
    aboutSection->append("About Ambrelle", "app.about");
    aboutSection->append(Copy::Update::check(), "app.check-for-updates");
    appMenu->append_section(aboutSection);
    auto prefs = Gio::Menu::create();
    prefs->append("Settings\u2026", "app.settings");
    appMenu->append_section(prefs);
    auto quitSection = Gio::Menu::create();
    quitSection->append("Quit Ambrelle", "app.quit");
    appMenu->append_section(quitSection);
    bar->append_submenu("Ambrelle", appMenu);

    auto studio = Gio::Menu::create();
    auto s1 = Gio::Menu::create();
    s1->append("Reload Studio", "app.reload-studio");
    s1->append("Restart Engine", "app.restart-engine");
    auto s2 = Gio::Menu::create();
    s2->append("Generate", "app.generate");
    s2->append("Stop Render", "app.stop-render");
    auto s3 = Gio::Menu::create();
    s3->append("Quick Look", "app.quick-look");
    s3->append("Reveal in Finder", "app.reveal-selected");
    s3->append("Open Outputs Folder", "app.open-outputs");
    auto s4 = Gio::Menu::create();
    s4->append("Bring over Pinokio Library\u2026", "app.bring-pinokio");
    s4->append("Imported Pinokio Library\u2026", "app.imported-pinokio");
    s4->append("Show Setup Details", "app.show-setup-details");
    studio->append_section(s1);
    studio->append_section(s2);
    studio->append_section(s3);
    studio->append_section(s4);
    bar->append_submenu("Studio", studio);

    auto help = Gio::Menu::create();
    // Kept as a member because refreshMenus edits this section later. The support item must stay
    // third, at index 2, or the refresh would replace a different item.
    helpSection_ = Gio::Menu::create();
    helpSection_->append("Ambrelle Help", "app.help");
    helpSection_->append("Connect an agent\u2026", "app.connect-agent");
    helpSection_->append(supportTitle(0), "app.support");
    helpSection_->append("Report a Bug\u2026", "app.report-bug");
    helpSection_->append("Open Logs Folder", "app.open-logs");
    helpSection_->append(Copy::Reports::menu(), "app.send-report");
    // Records the text now in the menu, so the first refresh with no unread replies changes
    // nothing.
    supportTitle_ = supportTitle(0);
    help->append_section(helpSection_);
    bar->append_submenu("Help", help);
    set_menubar(bar);
}

void AmbrelleApp::refreshMenus() {
    auto& m = AppModel::shared();
    bool transitioning = m.isTransitioning();
    // Disabling the action greys its menu item and stops its shortcut too, so the engine cannot be
    // restarted from the keyboard during a transition.
    if (auto a = action("restart-engine")) a->set_enabled(!transitioning);
    if (auto a = action("bring-pinokio")) a->set_enabled(m.activity.get() == StudioActivity::idle && !transitioning);
    if (auto a = action("connect-agent")) a->set_enabled(m.port.get() >= 1 && !transitioning);
    std::string title = supportTitle(SupportSeam::unread());
    // A menu model copies its items, so a new title means removing the old item and inserting
    // another at the same place. The comparison spares an open menu that rebuild when the count is
    // unchanged.
    if (helpSection_ && title != supportTitle_) {
        supportTitle_ = title;
        helpSection_->remove(2);
        helpSection_->insert(2, title, "app.support");
    }
}

}  // namespace ambrelle
