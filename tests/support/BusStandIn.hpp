#pragma once
// Stand-ins for session-bus services: a thread with its own connection that owns a well-known
// name and answers method calls, and a recorder of broadcast signals. For *BusTest and UI tests,
// which run on a private bus.
#include <gio/gio.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ambrelle::test {

using VariantPtr = std::shared_ptr<GVariant>;

struct BusCall {
    std::string method;
    VariantPtr params;
};

// Runs its own main context on a thread so it answers whatever the code under test does.
class BusService {
public:
    // Returns the reply tuple (floating is fine) or nullptr for an empty reply.
    using Handler = std::function<GVariant*(const std::string& method, GVariant* params)>;

    BusService(std::string name, std::string path, std::string introspectionXml, Handler handler);
    ~BusService();
    BusService(const BusService&) = delete;
    BusService& operator=(const BusService&) = delete;

    bool owned() const { return owned_; }
    std::vector<BusCall> calls() const;
    // Broadcasts a signal from the service's connection.
    void emit(const std::string& interface, const std::string& member, GVariant* params);

private:
    void run();

    std::string name_, path_, xml_;
    Handler handler_;
    std::thread thread_;
    GMainContext* ctx_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* conn_ = nullptr;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool ready_ = false;
    bool owned_ = false;
    std::vector<BusCall> calls_;
};

// Records every signal of one interface member seen on the bus.
class SignalRecorder {
public:
    SignalRecorder(std::string interface, std::string member);
    ~SignalRecorder();
    std::vector<VariantPtr> seen() const;

private:
    std::thread thread_;
    GMainContext* ctx_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* conn_ = nullptr;
    guint sub_ = 0;
    std::string interface_, member_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool ready_ = false;
    std::vector<VariantPtr> seen_;
};

// The XML of org.freedesktop.Notifications as servers offer it.
extern const char* kNotificationsXml;

}  // namespace ambrelle::test
