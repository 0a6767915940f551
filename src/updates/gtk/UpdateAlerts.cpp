/*
 * Gives the shared Updater a way to ask the user: its ask hook opens a modal dialog, returns at
 * once and passes the choice to a callback later.
 */
#include "updates/gtk/UpdateAlerts.hpp"

#include <gtkmm.h>

#include <memory>

#include "automation/TestRun.hpp"
#include "updates/Updater.hpp"

namespace ambrelle::UpdateAlerts {

void install() {
    auto& u = Updater::shared();
    // A hook that is already set is kept, so calling install again changes nothing.
    if (u.hooks.ask) return;
    u.hooks.ask = [](const std::string& title, const std::string& body, const std::string& first,
                     const std::string& second, std::function<void(bool)> answer) {
        GtkApplication* app = GTK_IS_APPLICATION(g_application_get_default())
                                  ? GTK_APPLICATION(g_application_get_default())
                                  : nullptr;
        GtkWindow* parent = app ? gtk_application_get_active_window(app) : nullptr;
        auto dialog = std::make_shared<std::unique_ptr<Gtk::MessageDialog>>(std::make_unique<Gtk::MessageDialog>(
            title, false, Gtk::MessageType::QUESTION, Gtk::ButtonsType::NONE, true));
        auto& d = **dialog;
        if (parent) d.set_transient_for(*Glib::wrap(parent, false));
        d.set_name("update-question");
        d.set_secondary_text(body);
        // An empty first label leaves a dialog with one button.
        if (!first.empty()) d.add_button(first, Gtk::ResponseType::CANCEL)->set_name("update-question-first");
        d.add_button(second, Gtk::ResponseType::OK)->set_name("update-question-second");
        d.set_default_response(Gtk::ResponseType::OK);
        d.add_css_class("ambrelle");
        d.signal_response().connect([dialog, answer](int response) {
            (*dialog)->hide();
            // The handler holds the dialog that owns it, so reset is what breaks the cycle. It
            // waits for idle because destroying the dialog here would destroy the handler while it
            // runs.
            Glib::signal_idle().connect_once([dialog] { dialog->reset(); });
            answer(response == Gtk::ResponseType::OK);
        });
        TestRun::activate();
        d.present();
    };
}

}  // namespace ambrelle::UpdateAlerts
