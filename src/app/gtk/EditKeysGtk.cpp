// The window hook of the edit keys: a capture-phase key controller on every application window.
#include <gtkmm.h>

#include "app/EditKeys.hpp"

namespace ambrelle::EditKeys {

namespace {

// An entry's keyboard focus sits on the GtkText inside it, not on the entry, so that inner widget
// is the one tested for.
bool isTextObject(GtkWidget* w) { return w && (GTK_IS_TEXT(w) || GTK_IS_TEXT_VIEW(w)); }

// The clipboard is read asynchronously, so the field may leave the window before the text arrives.
// The extra reference keeps it alive until the callback, which releases it whether the read worked
// or not. A failed or empty read rings the bell and leaves the selection alone.
void pasteIntoField(GtkWidget* field) {
    auto clipboard = Glib::wrap(field, true)->get_clipboard();
    GtkWidget* ref = GTK_WIDGET(g_object_ref(field));
    clipboard->read_text_async([clipboard, ref](Glib::RefPtr<Gio::AsyncResult>& res) {
        Glib::ustring text;
        bool have = false;
        try {
            text = clipboard->read_text_finish(res);
            have = true;
        } catch (...) {
        }
        if (!have || text.empty()) {
            gtk_widget_error_bell(ref);
        } else {
            std::string line = singleLine(text);
            GtkEditable* e = GTK_EDITABLE(ref);
            gtk_editable_delete_selection(e);
            int pos = gtk_editable_get_position(e);
            // GTK moves pos past the inserted text, counted in characters: inserting "abc" at 3
            // leaves 6, where the cursor is then put.
            gtk_editable_insert_text(e, line.c_str(), -1, &pos);
            gtk_editable_set_position(e, pos);
        }
        g_object_unref(ref);
    });
}

// Returning true consumes the key; false lets it travel on to the focused widget.
bool handle(Gtk::Window& window, guint keyval, Gdk::ModifierType state) {
    using M = Gdk::ModifierType;
    auto has = [&](M m) { return (state & m) == m; };
    // Lowering first makes "C" from Shift or Caps Lock match "c". Keys that have no character give
    // 0, hence an empty key string.
    gunichar ch = gdk_keyval_to_unicode(gdk_keyval_to_lower(keyval));
    std::string key = ch ? Glib::ustring(1, ch).raw() : std::string();
    Action a = action(has(M::CONTROL_MASK), has(M::SHIFT_MASK), has(M::ALT_MASK), has(M::SUPER_MASK), key);
    if (a == Action::none) return false;
    Gtk::Widget* focus = window.get_focus();
    GtkWidget* w = focus ? focus->gobj() : nullptr;
    if (!isTextObject(w)) return false;
    if (a == Action::paste && GTK_IS_TEXT(w)) {
        pasteIntoField(w);
        return true;
    }
    const char* name = a == Action::paste ? "clipboard.paste"
                       : a == Action::copy ? "clipboard.copy"
                       : a == Action::cut  ? "clipboard.cut"
                                           : "selection.select-all";
    if (a == Action::selectAll && GTK_IS_TEXT(w)) {
        gtk_editable_select_region(GTK_EDITABLE(w), 0, -1);
        return true;
    }
    if (a == Action::selectAll && GTK_IS_TEXT_VIEW(w)) name = "misc.select-all";
    // The result tells whether the action was found from this widget; if not, the key carries on
    // as usual.
    return gtk_widget_activate_action(w, name, nullptr);
}

void hook(Gtk::Window& window) {
    // The marker on the window keeps a repeated call from adding a second controller.
    if (window.get_data("ambrelle-edit-keys")) return;
    window.set_data("ambrelle-edit-keys", reinterpret_cast<void*>(1));
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    Gtk::Window* win = &window;
    keys->signal_key_pressed().connect(
        [win](guint keyval, guint, Gdk::ModifierType state) { return handle(*win, keyval, state); }, false);
    window.add_controller(keys);
}

bool installed = false;

}  // namespace

// Hooks the windows that exist now and, through the signal, those added later. Without a default
// application it returns before setting the flag, so a later call can still succeed.
void install() {
    if (installed) return;
    auto app = std::dynamic_pointer_cast<Gtk::Application>(Gio::Application::get_default());
    if (!app) return;
    installed = true;
    for (auto* w : app->get_windows()) hook(*w);
    app->signal_window_added().connect([](Gtk::Window* w) { hook(*w); });
}

}  // namespace ambrelle::EditKeys
