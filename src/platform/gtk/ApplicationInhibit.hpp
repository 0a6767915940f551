#pragma once
// The keep-awake backend on GTK: Gtk::Application::inhibit, suspend only, so the display may
// still blank while the computer keeps working.
#include <gtkmm/application.h>

namespace ambrelle::platform {

void installApplicationInhibit(const Glib::RefPtr<Gtk::Application>& app);

}  // namespace ambrelle::platform
