#include <libsoup/soup.h>

#include <cmath>
#include <thread>

#include "setup/FirstClip.hpp"

namespace ambrelle {

namespace {

// Loopback requests on a worker thread: no proxy, no redirects, one session per request (a
// session belongs to the thread that made it). Any HTTP answer counts; the body is handed on.
std::optional<std::string> send(const char* method, const std::string& url, const std::string* contentType,
                                const std::string* body, double timeoutSeconds) {
    SoupSession* session = soup_session_new();
    soup_session_set_proxy_resolver(session, nullptr);
    soup_session_set_timeout(session, static_cast<guint>(std::max(1.0, std::ceil(timeoutSeconds))));
    SoupMessage* msg = soup_message_new(method, url.c_str());
    if (!msg) {
        g_object_unref(session);
        return std::nullopt;
    }
    soup_message_add_flags(msg, SOUP_MESSAGE_NO_REDIRECT);
    if (body) {
        GBytes* bytes = g_bytes_new(body->data(), body->size());
        soup_message_set_request_body_from_bytes(msg, contentType ? contentType->c_str() : nullptr, bytes);
        g_bytes_unref(bytes);
    }
    std::optional<std::string> out;
    GError* err = nullptr;
    GBytes* answer = soup_session_send_and_read(session, msg, nullptr, &err);
    if (err) {
        g_error_free(err);
    } else if (answer) {
        gsize n = 0;
        const char* data = static_cast<const char*>(g_bytes_get_data(answer, &n));
        out = std::string(data ? data : "", n);
    }
    if (answer) g_bytes_unref(answer);
    g_object_unref(msg);
    g_object_unref(session);
    return out;
}

class SoupHttp final : public FirstClipHttp {
public:
    void get(const std::string& url, double timeout, Answer answer) override {
        std::thread([=] { answer(send("GET", url, nullptr, nullptr, timeout)); }).detach();
    }
    void post(const std::string& url, const std::string& type, const std::string& body, double timeout,
              Answer answer) override {
        std::thread([=] { answer(send("POST", url, &type, &body, timeout)); }).detach();
    }
};

}  // namespace

std::shared_ptr<FirstClipHttp> platformFirstClipHttp() { return std::make_shared<SoupHttp>(); }

}  // namespace ambrelle
