#pragma once
// A scrim takes every click and scroll, so nothing under a sheet or panel can be reached.
#include <functional>

#include <gtkmm.h>

namespace ambrelle {

// `pressed`, when given, runs on each press after the press is claimed.
void holdInput(Gtk::Widget& scrim, std::function<void()> pressed = {});

}  // namespace ambrelle
