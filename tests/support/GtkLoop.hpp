#pragma once
// Main-loop helpers for tests that drive real GTK widgets.
#include <gtkmm.h>

#include <functional>

#include "platform/MainLoop.hpp"

namespace ambrelle::test {

// gtkmm's wrappers need an application object before the first widget.
inline void initGtk() {
    static auto app = Gtk::Application::create();
    gtk_init();
}

inline bool until(const std::function<bool()>& pred, double seconds = 10) {
    return platform::MainLoop::shared().runUntil(pred, seconds);
}

// Runs the loop for about this long, timers included.
inline void spin(double seconds) {
    gint64 end = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
    until([&] { return g_get_monotonic_time() >= end; }, seconds + 1);
}

// Handles what is pending now; some widgets queue more while they settle, hence the passes.
inline void drain(int passes = 1) {
    for (int i = 0; i < passes; ++i)
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
}

}  // namespace ambrelle::test
