#pragma once
// Joins the render watch to the windows: notification stills, the studio-in-view test, the
// preview window, file drags, the beep and keep-awake through the application. Called once at
// start-up by the application with what its studio window offers.
#include <functional>
#include <optional>
#include <string>

#include <gtkmm/application.h>
#include <nlohmann/json.hpp>

namespace Gtk {
class Widget;
class Window;
}  // namespace Gtk

namespace ambrelle::RenderWatchUi {

struct StudioWindow {
    // The main window and the studio's page view in it (either may be missing).
    std::function<Gtk::Window*()> window;
    std::function<Gtk::Widget*()> view;
    // Runs a script in the page; the answer when it is a text, none otherwise or on an error.
    std::function<void(const std::string& script, std::function<void(std::optional<std::string>)> done)> evaluate;
    std::function<void()> bringStudioForward;
    std::function<void(const std::string& path)> showOutput;
};

void install(const Glib::RefPtr<Gtk::Application>& app, StudioWindow studio);

// The page still holds the card it was pressed on after a native drag took the real mouse-up.
inline constexpr const char* kReleasePressScript =
    "(function(){try{var o={bubbles:true,cancelable:true,button:0,buttons:0};"
    "var t=document.querySelector('.car-card[draggable=\"true\"]:active')||document.activeElement||document.body;"
    "t.dispatchEvent(new MouseEvent('mouseup',o));window.dispatchEvent(new MouseEvent('mouseup',o));}catch(e){}})()";

}  // namespace ambrelle::RenderWatchUi
