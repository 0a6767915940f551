/*
 * Registers two callbacks, one turning a reason into a GTK suspend inhibitor and one releasing it
 * by its cookie; each captures its own reference to the application, so neither can outlive it.
 */
#include "platform/gtk/ApplicationInhibit.hpp"

#include <gtk/gtk.h>

#include "platform/Inhibit.hpp"

namespace ambrelle::platform {

void installApplicationInhibit(const Glib::RefPtr<Gtk::Application>& app) {
    Glib::RefPtr<Gtk::Application> held = app;
    Inhibit::setBackend(
        [held](const std::string& reason) -> std::uint32_t {
            GtkWindow* win = held->get_active_window() ? held->get_active_window()->gobj() : nullptr;
            return gtk_application_inhibit(held->gobj(), win, GTK_APPLICATION_INHIBIT_SUSPEND, reason.c_str());
        },
        [held](std::uint32_t cookie) { held->uninhibit(cookie); });
}

}  // namespace ambrelle::platform
