#pragma once
// The application: its four windows, the menus, the start-up order of the long-lived services,
// ambrelle: links, and every way out ending in the quit clean-up.
#include <functional>
#include <map>
#include <string>

#include <gtkmm.h>

namespace ambrelle {

class RootView;

class AmbrelleApp : public Gtk::Application {
public:
    static constexpr const char* applicationId = "app.ambrelle.Ambrelle";
    // Tests pass their own id so that parallel runs do not find each other on the bus.
    static Glib::RefPtr<AmbrelleApp> create(const std::string& id = applicationId);
    static AmbrelleApp* current();

    // Opens (or brings forward) the window with this id: "main", "pinokio-library", "about",
    // "settings". Returns it, or null for an unknown id.
    Gtk::Window* openWindow(const std::string& id);
    // The window with this id when it exists.
    Gtk::Window* window(const std::string& id) const;
    RootView* rootView() const { return root_; }

    // An ambrelle: link, as the desktop hands it over.
    void handleURL(const std::string& url);
    // The clean-up every way out ends in; one-shot.
    void cleanUpForQuit();
    // Menu enablement and titles from the model.
    void refreshMenus();
    // Quit through the updater's answer.
    void requestQuit();
    // The services have started (after the main window's first frame).
    bool startedUp() const { return started_; }

protected:
    explicit AmbrelleApp(const std::string& id);
    void on_startup() override;
    void on_activate() override;
    void on_open(const type_vec_files& files, const Glib::ustring& hint) override;
    void on_shutdown() override;

private:
    void startUp();
    // The long-lived services run once the main window has drawn its first frame.
    void startUpAfterFirstFrame();

    void installActions();
    void installTerminationSignals();
    void installRenderWatch();
    Gtk::Window* makeWindow(const std::string& id);
    Glib::RefPtr<Gio::SimpleAction> action(const std::string& name) const;

    std::map<std::string, Gtk::Window*> windows_;
    RootView* root_ = nullptr;
    Glib::RefPtr<Gio::Menu> helpSection_;
    bool started_ = false;
    sigc::connection firstFrame_;
    std::string supportTitle_;
};

// "Support…", with the unread count in parentheses after two spaces when there is one.
std::string supportTitle(int unread);

}  // namespace ambrelle
