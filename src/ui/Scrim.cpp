/*
 * Gives a widget two controllers that swallow presses and scrolls.
 */
#include "ui/Scrim.hpp"

namespace ambrelle {

void holdInput(Gtk::Widget& scrim, std::function<void()> pressed) {
    auto click = Gtk::GestureClick::create();
    // Button 0 listens to every mouse button; the gesture's default is the primary one alone.
    click->set_button(0);
    click->signal_pressed().connect([click, pressed = std::move(pressed)](int, double, double) {
        click->set_state(Gtk::EventSequenceState::CLAIMED);  // never moves the window
        if (pressed) pressed();
    });
    scrim.add_controller(click);
    auto scroll = Gtk::EventControllerScroll::create();
    scroll->set_flags(Gtk::EventControllerScroll::Flags::BOTH_AXES);
    // Returning true marks the scroll as handled, so it stops here.
    scroll->signal_scroll().connect([](double, double) { return true; }, false);
    scrim.add_controller(scroll);
}

}  // namespace ambrelle
