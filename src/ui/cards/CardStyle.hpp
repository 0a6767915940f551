#pragma once
// The look of the floating cards: one style sheet for the display, installed once.
#include <gtkmm.h>

#include <string>

namespace ambrelle::cards {

void installCardStyle();
// A wrapping label in the given classes.
Gtk::Label* makeText(const std::string& text, const std::string& cssClass = "ambr-muted", bool wrap = true);
// A primary (filled) or secondary (outlined) button.
Gtk::Button* makeButton(const std::string& title, bool primary);
// Removes every child of a box.
void clearBox(Gtk::Box& box);
// Opens a file with its default application; shows a file selected in the file manager.
void openFile(const std::string& path);
void revealFile(const std::string& path);

}  // namespace ambrelle::cards
