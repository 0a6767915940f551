#include "platform/Notifications.hpp"

#include <gio/gio.h>

#include <vector>

namespace ambrelle::platform {

namespace {
constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
}  // namespace

struct Notifications::Impl {
    GDBusConnection* bus = nullptr;
    guint invokedSub = 0;
    guint closedSub = 0;
    ClickHandler onClick;
    std::map<std::string, ClickHandler> byKey;
    // Server id -> what it was posted with.
    std::map<guint32, std::map<std::string, std::string>> posted;
    std::map<std::string, guint32> byIdentifier;
    // Server id -> the still to remove once the notification is gone.
    std::map<guint32, std::filesystem::path> stills;

    void dropStill(guint32 id) {
        auto it = stills.find(id);
        if (it == stills.end()) return;
        std::error_code ec;
        std::filesystem::remove(it->second, ec);
        stills.erase(it);
    }

    ~Impl() {
        if (bus) {
            if (invokedSub) g_dbus_connection_signal_unsubscribe(bus, invokedSub);
            if (closedSub) g_dbus_connection_signal_unsubscribe(bus, closedSub);
            g_object_unref(bus);
        }
    }

    bool connect() {
        if (bus) return true;
        GError* err = nullptr;
        bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
        if (!bus) {
            g_clear_error(&err);
            return false;
        }
        invokedSub = g_dbus_connection_signal_subscribe(
            bus, kName, kName, "ActionInvoked", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
               gpointer self) { static_cast<Impl*>(self)->invoked(params); },
            this, nullptr);
        closedSub = g_dbus_connection_signal_subscribe(
            bus, kName, kName, "NotificationClosed", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
               gpointer self) { static_cast<Impl*>(self)->closed(params); },
            this, nullptr);
        return true;
    }

    void invoked(GVariant* params) {
        if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) return;
        guint32 id = 0;
        const gchar* key = nullptr;
        g_variant_get(params, "(u&s)", &id, &key);
        auto it = posted.find(id);
        if (it == posted.end() || std::string(key) != "default") return;
        auto info = it->second;
        for (const auto& [k, handler] : byKey)
            if (info.count(k)) {
                if (handler) handler(info);
                return;
            }
        if (onClick) onClick(info);
    }

    void closed(GVariant* params) {
        if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) return;
        guint32 id = 0, reason = 0;
        g_variant_get(params, "(uu)", &id, &reason);
        posted.erase(id);
        dropStill(id);
        for (auto it = byIdentifier.begin(); it != byIdentifier.end(); ++it) {
            if (it->second == id) {
                byIdentifier.erase(it);
                break;
            }
        }
    }
};

Notifications& Notifications::shared() {
    static Notifications n;
    return n;
}

Notifications::Notifications() : d(std::make_unique<Impl>()) {}
Notifications::~Notifications() = default;

void Notifications::setClickHandler(ClickHandler handler) {
    d->onClick = std::move(handler);
    d->connect();
}

void Notifications::setClickHandler(const std::string& key, ClickHandler handler) {
    d->byKey[key] = std::move(handler);
    d->connect();
}

void Notifications::add(const NotificationRequest& request, std::function<void(bool)> done) {
    auto dropImage = [&request] {
        std::error_code ec;
        if (request.image && request.removeImageWhenClosed) std::filesystem::remove(*request.image, ec);
    };
    if (!d->connect()) {
        dropImage();
        if (done) done(false);
        return;
    }
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // The default action is what a click on the notification's body sends.
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "");

    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("ambrelle"));
    if (request.image) {
        gchar* uri = g_filename_to_uri(request.image->c_str(), nullptr, nullptr);
        if (uri) {
            g_variant_builder_add(&hints, "{sv}", "image-path", g_variant_new_string(uri));
            g_free(uri);
        }
    }
    if (request.sound) g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string("message-new-instant"));

    guint32 replaces = 0;
    if (auto it = d->byIdentifier.find(request.identifier); it != d->byIdentifier.end()) replaces = it->second;

    GVariant* params = g_variant_new("(susssasa{sv}i)", "Ambrelle", replaces, "ambrelle", request.title.c_str(),
                                     request.body.c_str(), &actions, &hints, -1);

    struct Pending {
        Impl* impl;
        std::string identifier;
        std::map<std::string, std::string> userInfo;
        std::function<void(bool)> done;
        std::optional<std::filesystem::path> still;
    };
    std::optional<std::filesystem::path> still;
    if (request.image && request.removeImageWhenClosed) still = request.image;
    auto* pending = new Pending{d.get(), request.identifier, request.userInfo, std::move(done), still};
    g_dbus_connection_call(
        d->bus, kName, kPath, kName, "Notify", params, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer data) {
            std::unique_ptr<Pending> p(static_cast<Pending*>(data));
            GError* err = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, &err);
            if (!reply) {
                g_clear_error(&err);
                std::error_code ec;
                if (p->still) std::filesystem::remove(*p->still, ec);
                if (p->done) p->done(false);
                return;
            }
            guint32 id = 0;
            g_variant_get(reply, "(u)", &id);
            g_variant_unref(reply);
            p->impl->dropStill(id);  // the one it replaced
            if (p->still) p->impl->stills[id] = *p->still;
            p->impl->posted[id] = p->userInfo;
            p->impl->byIdentifier[p->identifier] = id;
            if (p->done) p->done(true);
        },
        pending);
}

}  // namespace ambrelle::platform
