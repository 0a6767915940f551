#pragma once
// How the automation interface finds and walks the application's windows (GTK 4).
#include <string>
#include <vector>

#include <gtk/gtk.h>

namespace ambrelle::AutomationWindows {

// Every toplevel window, in the order they were made.
std::vector<GtkWindow*> all();
// A number for the window, fixed for its life and never reused.
long long number(GtkWindow* w);
std::string title(GtkWindow* w);
// The window the commands act on: the largest visible window with content that is not the
// About window; the earlier one on equal areas. Null when there is none.
GtkWindow* chosen();

// Where a window lies on screen (its frame: the whole window, title bar included).
struct Frame {
    GtkWindow* window = nullptr;
    int x = 0, y = 0, width = 0, height = 0;
};
// Visible windows larger than 40 by 40, back-most first.
std::vector<Frame> visibleFramesBackToFront();

// Depth first, the widget itself first: the first editable text field.
GtkWidget* firstTextField(GtkWidget* root);
// The titles of enabled, shown buttons under root, in depth-first order; presses the first
// whose title is `target` when `pressed` is still false.
void walk(GtkWidget* root, std::vector<std::string>& titles, bool& pressed, const std::string* target);
// Scrolls every scrolled window under root to its top.
void scrollAll(GtkWidget* root);
// The web views under root that are shown and have an area on screen, skipping `excluding`.
std::vector<GtkWidget*> visibleWebViews(GtkWidget* root, GtkWidget* excluding);
// Shown, with its ancestors, and not fully transparent.
bool showing(GtkWidget* w);

}  // namespace ambrelle::AutomationWindows
