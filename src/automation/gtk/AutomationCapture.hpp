#pragma once
// Pictures of the application's windows. Rendering a widget tree does not reliably carry a web
// view's page, and a page snapshot has none of the widgets around it, so a window picture is
// composed from the widgets' rendering, the studio page's snapshot and snapshots of the web
// views shown in a panel.
#include <filesystem>
#include <functional>
#include <string>

#include <gtk/gtk.h>

namespace ambrelle::AutomationCapture {

// What the picture of a window depends on besides the window.
struct Scene {
    GtkWidget* studioView = nullptr;  // the studio's web view, wherever it is
    bool studioSection = true;        // the studio section is shown
    bool panelShown = false;          // a panel is shown over the main window
};

using Done = std::function<void(bool ok, std::string info)>;

// Writes a PNG of the window's content to `path`; `done` runs once, on the main thread, with
// the content size ("1440x900") or why not ("no window", "no bitmap", "encode", a write error).
// With nativeOver the widgets are drawn over the studio page instead of under it.
void snapshot(GtkWindow* window, const Scene& scene, bool nativeOver, const std::filesystem::path& path, Done done);

// One frame of every visible window larger than 40 by 40 on a dark grey canvas the size of
// their union, the front-most drawn last, written as "<ms>-<pid>.png" into `dir`. Silent.
void filmFrame(const std::filesystem::path& dir);

}  // namespace ambrelle::AutomationCapture
