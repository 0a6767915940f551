#pragma once
// The support center's reach into the application's windows, the automation folder and
// notification clicks; installed once the main window can be made.
#include <functional>

#include <gtkmm.h>

namespace ambrelle::SupportWindowGtk {

// `mainWindow` gives the main window when it exists.
void install(std::function<Gtk::Window*()> mainWindow);

}  // namespace ambrelle::SupportWindowGtk
