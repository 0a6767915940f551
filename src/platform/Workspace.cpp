/*
 * Hands URIs to the desktop's default application and asks a file manager over the session bus to
 * select files. Revealing sends one ShowItems call and returns, so its outcome arrives later in a
 * callback. When the bus or the call fails, the first file's folder is opened through the same URI
 * function, which a test opener can replace.
 */
#include "platform/Workspace.hpp"

#include <gio/gio.h>

#include <memory>

namespace ambrelle::platform::Workspace {

namespace {

std::function<bool(const std::string&)>& opener() {
    static std::function<bool(const std::string&)> o;
    return o;
}

std::string uriOf(const std::filesystem::path& p) {
    gchar* u = g_filename_to_uri(p.c_str(), nullptr, nullptr);
    std::string out = u ? u : "";
    g_free(u);
    return out;
}

}  // namespace

void setOpenerForTesting(std::function<bool(const std::string& uri)> o) { opener() = std::move(o); }

bool openUri(const std::string& uri) {
    if (opener()) return opener()(uri);
    GError* err = nullptr;
    const bool ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err);
    g_clear_error(&err);
    return ok;
}

void reveal(const std::vector<std::filesystem::path>& files, std::function<void(bool)> done) {
    if (files.empty()) {
        if (done) done(false);
        return;
    }
    struct Pending {
        std::filesystem::path folder;
        std::function<void(bool)> done;
    };
    auto pending = std::make_unique<Pending>(Pending{files.front().parent_path(), std::move(done)});
    auto fallback = [](Pending& p) {
        // Reports false even when the folder opens: the flag tells whether the files were
        // selected.
        openUri(uriOf(p.folder));
        if (p.done) p.done(false);
    };

    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!bus) {
        g_clear_error(&err);
        fallback(*pending);
        return;
    }
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const auto& f : files) g_variant_builder_add(&uris, "s", uriOf(f).c_str());
    struct Call {
        std::unique_ptr<Pending> p;
        void (*fallback)(Pending&);
    };
    // The call outlives this function, so its state lives on the heap and the callback frees it by
    // taking it back into a unique_ptr. The unary plus turns the captureless lambda into a plain
    // function pointer.
    auto* call = new Call{std::move(pending), +fallback};
    // After 5000 ms without a reply the call finishes with an error and the folder is opened.
    g_dbus_connection_call(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer data) {
            std::unique_ptr<Call> c(static_cast<Call*>(data));
            GError* e = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, &e);
            if (!reply) {
                g_clear_error(&e);
                c->fallback(*c->p);
                return;
            }
            g_variant_unref(reply);
            if (c->p->done) c->p->done(true);
        },
        call);
    // Drops this function's own reference; GIO holds another while the call is pending.
    g_object_unref(bus);
}

}  // namespace ambrelle::platform::Workspace
