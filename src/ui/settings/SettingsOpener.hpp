#pragma once
// Opening the settings window from outside the widget tree (the studio page's bridge, the
// automation interface). A hidden widget in the main window captures the way its window opens
// settings; without it the application menu's Ctrl+comma item is used, and as a last resort the
// settings action is sent to the focused widget.
#include <functional>
#include <string>

#include <gtkmm.h>

namespace ambrelle {

namespace SettingsOpener {
// Set by SettingsOpenerHook when it is mapped; false when it could not open the window.
extern std::function<bool()> action;
// Opens the settings window; answers the route taken: "hook", "menu" or "selector".
std::string open();
}  // namespace SettingsOpener

// Zero-sized; placed once in the main window.
class SettingsOpenerHook : public Gtk::Widget {
public:
    SettingsOpenerHook();

protected:
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
};

}  // namespace ambrelle
