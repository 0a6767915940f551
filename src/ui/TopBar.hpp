#pragma once
// The main window's 44-px top bar, the first row of the window's content: it moves the window when dragged and zooms or minimises it on
// a double click as the desktop's title-bar setting says (Gtk::WindowHandle), and carries at its
// trailing end the keep-awake indicator, the studio status dot and the support button.
#include <string>

#include <gtkmm.h>

#include "app/Observable.hpp"

namespace ambrelle {

class AppModel;

// A coloured dot and a word for the studio's state.
class StatusDot : public Gtk::Box {
public:
    StatusDot();
    void refresh(const AppModel& m);
    std::string word() const { return word_.get_text().raw(); }

private:
    Gtk::DrawingArea dot_;
    Gtk::Label word_;
    Gdk::RGBA colour_;
};

// The state of one setup step: "ok", "skip", "fail", or a small running mark.
Gtk::Widget* stepIcon(const std::string& state);

class SupportButton : public Gtk::Button {
public:
    SupportButton();
    ~SupportButton() override;
    void refresh(const AppModel& m, int unread);
    std::string badgeText() const { return badge_.get_visible() ? badge_.get_text().raw() : std::string(); }

private:
    const AppModel* model_ = nullptr;
    Connection unreadChanges_;
    Gtk::Box box_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Image icon_;
    Gtk::Label label_;
    Gtk::Label badge_;
};

class TopBar : public Gtk::WindowHandle {
public:
    TopBar();
    void refresh(AppModel& m, int unread);
    // The application's menus, at the leading end after the window buttons.
    void setMenu(const Glib::RefPtr<Gio::MenuModel>& menu);
    // What the bar shows now, for tests and the automation interface.
    bool showsStatusDot() const { return dot_.get_visible(); }
    bool showsSupportButton() const { return support_.get_visible(); }
    StatusDot& statusDot() { return dot_; }
    SupportButton& supportButton() { return support_; }

private:
    Gtk::Box row_{Gtk::Orientation::HORIZONTAL, 10};
    Gtk::WindowControls startControls_{Gtk::PackType::START};
    Gtk::PopoverMenuBar* menu_ = nullptr;
    Gtk::Box spacer_;
    Gtk::Box keepAwake_;
    StatusDot dot_;
    SupportButton support_;
    Gtk::WindowControls endControls_{Gtk::PackType::END};
};

}  // namespace ambrelle
