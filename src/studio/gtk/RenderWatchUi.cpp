/*
 * Fills in the hooks through which the notifier and the output actions reach the GTK windows, then
 * starts the notifier. The hooks that need the studio share one heap copy of the caller's
 * callbacks and ask them for the window and page on each call, so neither has to exist yet at
 * install time. All hooks are set before the notifier starts.
 */
#include "studio/gtk/RenderWatchUi.hpp"

#include <gdk/gdk.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <memory>

#include "platform/gtk/ApplicationInhibit.hpp"
#include "studio/OutputActions.hpp"
#include "studio/RenderNotifier.hpp"
#include "studio/RenderWatch.hpp"
#include "studio/gtk/OutputDrag.hpp"
#include "studio/gtk/PreviewWindow.hpp"
#include "studio/gtk/Thumbnail.hpp"

namespace ambrelle::RenderWatchUi {

namespace {

// A minimized window can still count as visible in GTK, so the minimized bit is read from the
// surface's toplevel state. A window without a surface is not in front.
bool frontAndVisible(Gtk::Window* w) {
    if (!w || !w->get_visible() || !w->is_active()) return false;
    GdkSurface* surface = w->get_surface() ? w->get_surface()->gobj() : nullptr;
    if (!surface || !GDK_IS_TOPLEVEL(surface)) return false;
    return (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED) == 0;
}

}  // namespace

void install(const Glib::RefPtr<Gtk::Application>& app, StudioWindow studioIn) {
    auto studio = std::make_shared<StudioWindow>(std::move(studioIn));
    RenderWatch::install();
    platform::installApplicationInhibit(app);

    auto& notifier = RenderNotifier::shared();
    notifier.hooks.studioWindowFront = [studio] {
        Gtk::Window* w = studio->window ? studio->window() : nullptr;
        Gtk::Widget* v = studio->view ? studio->view() : nullptr;
        // The view must also sit in that same window; a view taken out of it has a different root
        // or none.
        return frontAndVisible(w) && v && v->get_root() == w;
    };
    notifier.hooks.thumbnail = [](const std::filesystem::path& file) { return Thumbnail::make(file); };
    notifier.hooks.bringStudioForward = [studio] {
        if (studio->bringStudioForward) studio->bringStudioForward();
    };
    notifier.hooks.showOutput = [studio](const std::string& path) {
        if (studio->showOutput) studio->showOutput(path);
    };
    // Settings are read again whenever one of the application's windows becomes active.
    auto watchActive = [](Gtk::Window* w) {
        // The property also changes when the window loses focus, hence the test inside the
        // handler.
        w->property_is_active().signal_changed().connect([w] {
            if (w->is_active()) RenderNotifier::shared().refreshSettings();
        });
    };
    // Windows added earlier raise no further signal, so they are connected here and the signal
    // covers later ones.
    for (Gtk::Window* w : app->get_windows()) watchActive(w);
    app->signal_window_added().connect(watchActive);

    auto& actions = OutputActions::shared();
    actions.hooks.evaluate = [studio](const std::string& script,
                                      std::function<void(std::optional<nlohmann::json>)> done) {
        if (!studio->evaluate) {
            done(std::nullopt);
            return;
        }
        // An absent evaluator answers nullopt, while a failed script or a non-text result answers
        // JSON null. Text is wrapped as a JSON string, not parsed.
        studio->evaluate(script, [done](std::optional<std::string> text) {
            done(text ? std::optional<nlohmann::json>(*text) : std::optional<nlohmann::json>(nlohmann::json()));
        });
    };
    actions.hooks.beep = [studio] {
        if (GdkDisplay* d = gdk_display_get_default()) gdk_display_beep(d);
    };
    actions.hooks.previewVisible = [] { return PreviewWindow::shared().visible(); };
    actions.hooks.closePreview = [] { PreviewWindow::shared().close(); };
    actions.hooks.showPreview = [studio](const std::filesystem::path& file) {
        Gtk::Widget* v = studio->view ? studio->view() : nullptr;
        auto* w = v ? dynamic_cast<Gtk::Window*>(v->get_root()) : nullptr;
        return PreviewWindow::shared().show(file, w);
    };
    actions.hooks.beginDrag = [studio](const std::filesystem::path& file, const std::optional<std::string>& image) {
        Gtk::Widget* v = studio->view ? studio->view() : nullptr;
        // A drag needs a widget to start from, so without a view the answer is false.
        if (!v) return false;
        return OutputDrag::begin(*v, file, image, [studio] {
            if (studio->evaluate) studio->evaluate(kReleasePressScript, [](std::optional<std::string>) {});
        });
    };
    actions.hooks.hasPicture = [](const std::optional<std::string>& url) {
        return static_cast<bool>(OutputDrag::pictureFromDataUrl(url));
    };
    notifier.start();
}

}  // namespace ambrelle::RenderWatchUi
