#pragma once
// The automation operations on windows, input and the page, and the registration of every
// operation at start-up.
#include <string>

#include <gtk/gtk.h>

#include "automation/Automation.hpp"
#include "automation/gtk/AutomationCapture.hpp"

namespace ambrelle::AutomationGtk {

// Registers all operations the application has: those on the model and those on windows.
// Called once at start-up, before Automation::startIfEnabled().
void registerAutomationOps(Automation& a = Automation::shared());
// Only the operations on windows, input and the page.
void registerWindowOps(Automation& a);

// The studio's web view, when the application has made one.
GtkWidget* studioWebView();
// What a window picture depends on now.
AutomationCapture::Scene sceneNow();
// Asks for a content area of this size; the window's frame comes on top.
void setContentSize(GtkWindow* w, int width, int height);

}  // namespace ambrelle::AutomationGtk
