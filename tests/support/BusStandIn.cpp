#include "support/BusStandIn.hpp"

namespace ambrelle::test {

// GDBus checks calls and replies against these signatures, so a handler for Notify has to return a
// "(u)" tuple.
const char* kNotificationsXml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

namespace {

// Called from another thread, the invoke queues the callback on ctx, where it waits until the loop
// runs it.
void quitSoon(GMainContext* ctx, GMainLoop* loop) {
    // Runs inside the loop, so a quit can never come before the loop starts.
    g_main_context_invoke(
        ctx, [](gpointer l) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
        },
        loop);
}

// Takes over a floating value's reference; the deleter drops it when the last copy of the pointer
// goes.
VariantPtr hold(GVariant* v) { return VariantPtr(g_variant_ref_sink(v), g_variant_unref); }

GDBusConnection* privateConnection() {
    const char* addr = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!addr) return nullptr;
    return g_dbus_connection_new_for_address_sync(
        addr,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
}

}  // namespace

// The thread starts in the body, after every member is built, since run() uses the mutex and
// condition variable declared after thread_. Once the wait ends, owned() has its final value.
BusService::BusService(std::string name, std::string path, std::string xml, Handler handler)
    : name_(std::move(name)), path_(std::move(path)), xml_(std::move(xml)), handler_(std::move(handler)) {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lk(mu_);
    cv_.wait(lk, [this] { return ready_; });
}

BusService::~BusService() {
    // Without a connection run() has already returned and no loop is running, so only the join is
    // left.
    if (loop_ && conn_) quitSoon(ctx_, loop_);
    if (thread_.joinable()) thread_.join();
}

void BusService::run() {
    ctx_ = g_main_context_new();
    // GDBus delivers method calls to the context that is the thread's default when the object is
    // registered. Without this they would wait for the global main context, which a test may never
    // run.
    g_main_context_push_thread_default(ctx_);
    loop_ = g_main_loop_new(ctx_, FALSE);
    conn_ = privateConnection();
    auto finishStart = [this](bool owned) {
        std::lock_guard lk(mu_);
        owned_ = owned;
        ready_ = true;
        cv_.notify_all();
    };
    if (!conn_) {
        // Still reports ready, or the constructor would wait forever; owned() stays false.
        finishStart(false);
        return;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml_.c_str(), nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
           GDBusMethodInvocation* inv, gpointer self) {
            auto* s = static_cast<BusService*>(self);
            {
                // Recorded before the reply goes out, so a caller that has its answer finds the
                // call in calls(). The lock ends before the handler runs, which may therefore call
                // calls() itself.
                std::lock_guard lk(s->mu_);
                s->calls_.push_back({method, hold(g_variant_ref(params))});
            }
            GVariant* reply = s->handler_ ? s->handler_(method, params) : nullptr;
            g_dbus_method_invocation_return_value(inv, reply);
        },
        nullptr, nullptr, {}};
    // XML that doesn't parse gives a null node, and nothing is registered.
    for (int i = 0; node && node->interfaces && node->interfaces[i]; ++i) {
        g_dbus_connection_register_object(conn_, path_.c_str(), node->interfaces[i], &vtable, this, nullptr, nullptr);
    }
    if (node) g_dbus_node_info_unref(node);

    // The name is requested after the objects are registered, so whoever sees the name appear
    // finds the object behind it.
    GVariant* r = g_dbus_connection_call_sync(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "RequestName",
                                              g_variant_new("(su)", name_.c_str(), 4u /* do not queue */),
                                              G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    guint32 result = 0;
    if (r) {
        g_variant_get(r, "(u)", &result);
        g_variant_unref(r);
    }
    // 1 means primary owner in the D-Bus specification. A name already taken gives 3 and a failed
    // call leaves 0, so both count as not owned.
    finishStart(result == 1);
    g_main_loop_run(loop_);
    // Pushes out replies still queued before the connection closes; the bus then releases the
    // name.
    g_dbus_connection_flush_sync(conn_, nullptr, nullptr);
    g_dbus_connection_close_sync(conn_, nullptr, nullptr);
    g_object_unref(conn_);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(ctx_);
    g_main_context_unref(ctx_);
}

std::vector<BusCall> BusService::calls() const {
    std::lock_guard lk(mu_);
    return calls_;
}

// Needs a live connection, which owned() being true proves. A null destination makes it a
// broadcast, and the flush sends it before returning.
void BusService::emit(const std::string& interface, const std::string& member, GVariant* params) {
    g_dbus_connection_emit_signal(conn_, nullptr, path_.c_str(), interface.c_str(), member.c_str(), params, nullptr);
    g_dbus_connection_flush_sync(conn_, nullptr, nullptr);
}

SignalRecorder::SignalRecorder(std::string interface, std::string member)
    : interface_(std::move(interface)), member_(std::move(member)) {
    thread_ = std::thread([this] {
        ctx_ = g_main_context_new();
        g_main_context_push_thread_default(ctx_);
        loop_ = g_main_loop_new(ctx_, FALSE);
        conn_ = privateConnection();
        if (conn_) {
            // Null sender and path match any, so only interface and member filter. Delivery goes
            // to the context pushed above.
            sub_ = g_dbus_connection_signal_subscribe(
                conn_, nullptr, interface_.c_str(), member_.c_str(), nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                   gpointer self) {
                    auto* s = static_cast<SignalRecorder*>(self);
                    std::lock_guard lk(s->mu_);
                    s->seen_.push_back(hold(g_variant_ref(params)));
                },
                this, nullptr);
            // A round trip makes sure the match rule is in place before the test emits.
            GVariant* r = g_dbus_connection_call_sync(conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            if (r) g_variant_unref(r);
        }
        {
            std::lock_guard lk(mu_);
            ready_ = true;
            cv_.notify_all();
        }
        // Runs even without a connection, so the destructor can stop the thread the same way in
        // both cases.
        g_main_loop_run(loop_);
        if (conn_) {
            g_dbus_connection_signal_unsubscribe(conn_, sub_);
            g_object_unref(conn_);
        }
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(ctx_);
        g_main_context_unref(ctx_);
    });
    std::unique_lock lk(mu_);
    cv_.wait(lk, [this] { return ready_; });
}

SignalRecorder::~SignalRecorder() {
    if (loop_) quitSoon(ctx_, loop_);
    if (thread_.joinable()) thread_.join();
}

// The copied list shares its variants with the recorder, and they stay valid after it is gone.
std::vector<VariantPtr> SignalRecorder::seen() const {
    std::lock_guard lk(mu_);
    return seen_;
}

}  // namespace ambrelle::test
