#pragma once
// The automation operations on windows, input and the page, and the registration of every
// operation at start-up.
#include <string>

#include <gtk/gtk.h>

#include "automation/Automation.hpp"

namespace ambrelle::AutomationGtk {

// Registers all operations the application has: those on the model and those on windows.
// Called once at start-up, before Automation::startIfEnabled().
void registerAutomationOps(Automation& a = Automation::shared());
// Only the operations on windows, input and the page.
void registerWindowOps(Automation& a);

// The studio's web view, when the application has made one.
GtkWidget* studioWebView();

}  // namespace ambrelle::AutomationGtk
