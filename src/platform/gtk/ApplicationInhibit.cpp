#include "platform/gtk/ApplicationInhibit.hpp"

#include "platform/Inhibit.hpp"

namespace ambrelle::platform {

void installApplicationInhibit(const Glib::RefPtr<Gtk::Application>& app) {
    Glib::RefPtr<Gtk::Application> held = app;
    Inhibit::setBackend(
        [held](const std::string& reason) -> std::uint32_t {
            return held->inhibit(held->get_active_window(), Gtk::Application::InhibitFlags::SUSPEND, reason);
        },
        [held](std::uint32_t cookie) { held->uninhibit(cookie); });
}

}  // namespace ambrelle::platform
