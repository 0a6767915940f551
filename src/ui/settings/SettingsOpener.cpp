/*
 * Opens the settings window from code that has no widget at hand, trying three routes in turn.
 * open first runs action, which a mapped SettingsOpenerHook has set to activate app.settings from
 * its own place in the window. If that is unset or answers false, viaMenu searches the first menu
 * of the menu bar for the Ctrl+comma item and activates its action; viaFocus comes last. The
 * action is global and can outlive the hook, so it holds the widget only weakly.
 */
#include "ui/settings/SettingsOpener.hpp"

namespace ambrelle {

namespace SettingsOpener {

std::function<bool()> action;

namespace {

GtkApplication* application() {
    GApplication* a = g_application_get_default();
    return a && GTK_IS_APPLICATION(a) ? GTK_APPLICATION(a) : nullptr;
}

bool isCtrlComma(const char* accel) {
    guint key = 0;
    GdkModifierType mods{};
    if (!gtk_accelerator_parse(accel, &key, &mods)) return false;
    // Only the usual shortcut modifiers count, and they must be exactly Ctrl: Ctrl+comma matches,
    // Ctrl+Shift+comma does not.
    return key == GDK_KEY_comma && (mods & gtk_accelerator_get_default_mod_mask()) == GDK_CONTROL_MASK;
}

// The first item of a menu (sections walked in place) whose action has Ctrl+comma.
std::string ctrlCommaAction(GtkApplication* app, GMenuModel* menu) {
    const int n = g_menu_model_get_n_items(menu);
    for (int i = 0; i < n; ++i) {
        if (GMenuModel* section = g_menu_model_get_item_link(menu, i, G_MENU_LINK_SECTION)) {
            std::string found = ctrlCommaAction(app, section);
            g_object_unref(section);
            if (!found.empty()) return found;
            continue;
        }
        gchar* name = nullptr;
        // Items without a string action are passed over, and submenus are not searched.
        if (!g_menu_model_get_item_attribute(menu, i, G_MENU_ATTRIBUTE_ACTION, "s", &name)) continue;
        std::string detailed = name;
        g_free(name);
        gchar** accels = gtk_application_get_accels_for_action(app, detailed.c_str());
        bool match = false;
        for (gchar** a = accels; a && *a && !match; ++a) match = isCtrlComma(*a);
        g_strfreev(accels);
        if (match) return detailed;
    }
    return {};
}

bool viaMenu() {
    GtkApplication* app = application();
    if (!app) return false;
    GMenuModel* bar = gtk_application_get_menubar(app);
    if (!bar || g_menu_model_get_n_items(bar) < 1) return false;
    GMenuModel* appMenu = g_menu_model_get_item_link(bar, 0, G_MENU_LINK_SUBMENU);
    if (!appMenu) return false;
    std::string detailed = ctrlCommaAction(app, appMenu);
    g_object_unref(appMenu);
    // The application's own group knows its actions without the prefix: app.settings is looked up
    // as settings, hence the 4.
    if (detailed.rfind("app.", 0) != 0) return false;
    const std::string name = detailed.substr(4);
    GActionGroup* group = G_ACTION_GROUP(app);
    if (!g_action_group_has_action(group, name.c_str())) return false;
    g_action_group_activate_action(group, name.c_str(), nullptr);
    return true;
}

void viaFocus() {
    GtkApplication* app = application();
    GtkWindow* w = app ? gtk_application_get_active_window(app) : nullptr;
    GtkWidget* target = w ? gtk_window_get_focus(w) : nullptr;
    if (!target && w) target = GTK_WIDGET(w);
    if (target) gtk_widget_activate_action(target, "app.settings", nullptr);
    else if (app) g_action_group_activate_action(G_ACTION_GROUP(app), "settings", nullptr);
}

}  // namespace

// Presenting the settings window raises the application, so there is no separate activation.
std::string open() {
    if (action && action()) return "hook";
    if (viaMenu()) return "menu";
    viaFocus();
    return "selector";
}

}  // namespace SettingsOpener

SettingsOpenerHook::SettingsOpenerHook() {
    set_name("settings-opener-hook");
    set_can_target(false);
    set_can_focus(false);
    signal_map().connect([this] {
        // The window's own route to its application's settings action.
        GtkWidget* self = GTK_WIDGET(gobj());
        // A GWeakRef must stay at one address while in use, so it lives on the heap. The
        // shared_ptr lets the copyable std::function own it and clears it with the last copy.
        GWeakRef* ref = g_new0(GWeakRef, 1);
        g_weak_ref_init(ref, self);
        auto shared = std::shared_ptr<GWeakRef>(ref, [](GWeakRef* r) {
            g_weak_ref_clear(r);
            g_free(r);
        });
        SettingsOpener::action = [shared] {
            // g_weak_ref_get returns a strong reference, or null once the widget is gone. The
            // widget therefore can't vanish during the activation, and the reference has to be
            // given back afterwards.
            auto* w = static_cast<GtkWidget*>(g_weak_ref_get(shared.get()));
            if (!w) return false;  // the hook's window is gone
            const bool done = gtk_widget_activate_action(w, "app.settings", nullptr);
            g_object_unref(w);
            return done;
        };
    });
}

void SettingsOpenerHook::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                                       int& natural_baseline) const {
    minimum = natural = 0;
    // -1 tells GTK there is no baseline.
    minimum_baseline = natural_baseline = -1;
}

}  // namespace ambrelle
