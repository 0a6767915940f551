#include "studio/StudioStatus.hpp"

#include <libsoup/soup.h>

#include <cmath>
#include <thread>

#include "platform/MainLoop.hpp"

namespace ambrelle::StudioStatus {

Reply send(const char* method, int port, const std::string& path, double timeoutSeconds) {
    Reply reply;
    if (port < 1 || port > 65535) return reply;
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
    // A session of its own: sessions belong to the thread that made them.
    SoupSession* session = soup_session_new();
    soup_session_set_proxy_resolver(session, nullptr);  // loopback never goes through a proxy
    guint limit = static_cast<guint>(std::max(1.0, std::ceil(timeoutSeconds)));
    soup_session_set_timeout(session, limit);
    SoupMessage* msg = soup_message_new(method, url.c_str());
    if (!msg) {
        g_object_unref(session);
        return reply;
    }
    soup_message_add_flags(msg, SOUP_MESSAGE_NO_REDIRECT);
    if (std::string(method) == "POST") {
        GBytes* empty = g_bytes_new_static("", 0);
        soup_message_set_request_body_from_bytes(msg, nullptr, empty);
        g_bytes_unref(empty);
    }
    GError* err = nullptr;
    GBytes* body = soup_session_send_and_read(session, msg, nullptr, &err);
    if (err) {
        g_error_free(err);
    } else {
        reply.httpStatus = static_cast<int>(soup_message_get_status(msg));
        if (body) {
            gsize n = 0;
            const char* data = static_cast<const char*>(g_bytes_get_data(body, &n));
            if (data) reply.body.assign(data, n);
        }
    }
    if (body) g_bytes_unref(body);
    g_object_unref(msg);
    g_object_unref(session);
    return reply;
}

std::optional<nlohmann::json> parse(const Reply& reply) {
    if (reply.httpStatus != 200) return std::nullopt;
    auto j = nlohmann::json::parse(reply.body, nullptr, false);
    if (j.is_discarded() || !j.is_object() || j.empty()) return std::nullopt;
    if (!j.contains("current") && !j.contains("queue")) return std::nullopt;
    return j;
}

void fetch(int port, double timeoutSeconds, std::function<void(std::optional<nlohmann::json>)> done) {
    std::thread([port, timeoutSeconds, done = std::move(done)]() mutable {
        auto status = parse(send("GET", port, "/status", timeoutSeconds));
        platform::MainLoop::shared().post(
            [done = std::move(done), status = std::move(status)]() mutable { done(std::move(status)); });
    }).detach();
}

void post(int port, const std::string& path, std::function<void(bool)> done) {
    std::thread([port, path, done = std::move(done)]() mutable {
        bool ok = send("POST", port, path, 5).httpStatus == 200;
        platform::MainLoop::shared().post([done = std::move(done), ok] { done(ok); });
    }).detach();
}

}  // namespace ambrelle::StudioStatus
