#pragma once
// The settings window's look: grouped sections, notes and warning lines.
#include <string>

#include <gtkmm.h>

namespace ambrelle::settings {

void installStyle();
// A section: its header above a rounded group that holds the rows.
struct Group {
    Gtk::Box* outer;
    Gtk::Box* rows;
};
Group makeGroup(const std::string& header, const std::string& name);
// System text at 11 points, dimmed; a wrapping note takes every line it needs.
Gtk::Label* note(const std::string& text, bool wrap);
// Text in the form's regular size (13 points).
Gtk::Label* text(const std::string& text);
// A warning triangle beside text at a point size.
Gtk::Widget* warning(const std::string& text, double size, bool wrap);

}  // namespace ambrelle::settings
