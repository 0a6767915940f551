#include "platform/LauncherEntry.hpp"

#include <gio/gio.h>

namespace ambrelle::platform::LauncherEntry {

bool update(const LauncherState& state) {
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!bus) {
        g_clear_error(&err);
        return false;
    }
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&props, "{sv}", "progress-visible", g_variant_new_boolean(state.progress.has_value()));
    g_variant_builder_add(&props, "{sv}", "progress", g_variant_new_double(state.progress.value_or(0)));
    g_variant_builder_add(&props, "{sv}", "count-visible", g_variant_new_boolean(state.count.has_value()));
    g_variant_builder_add(&props, "{sv}", "count", g_variant_new_int64(state.count.value_or(0)));
    const bool ok = g_dbus_connection_emit_signal(bus, nullptr, kObjectPath, "com.canonical.Unity.LauncherEntry",
                                                  "Update", g_variant_new("(sa{sv})", kAppUri, &props), &err);
    g_clear_error(&err);
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return ok;
}

}  // namespace ambrelle::platform::LauncherEntry
