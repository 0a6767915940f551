#include "platform/Http.hpp"

#include <libsoup/soup.h>

#include <cctype>
#include <cmath>

namespace ambrelle::platform::Http {

namespace {

Failure kindOf(const GError* err) {
    if (err->domain == G_RESOLVER_ERROR) return Failure::cannotResolve;
    if (err->domain == G_TLS_ERROR) return Failure::tls;
    if (err->domain == G_IO_ERROR) {
        switch (err->code) {
        case G_IO_ERROR_CANCELLED: return Failure::cancelled;
        case G_IO_ERROR_TIMED_OUT: return Failure::timedOut;
        case G_IO_ERROR_CONNECTION_REFUSED:
        case G_IO_ERROR_HOST_UNREACHABLE: return Failure::cannotConnect;
        case G_IO_ERROR_NETWORK_UNREACHABLE: return Failure::networkUnreachable;
        case G_IO_ERROR_CONNECTION_CLOSED:
        case G_IO_ERROR_NOT_CONNECTED:
        case G_IO_ERROR_PARTIAL_INPUT: return Failure::connectionLost;
        default: break;
        }
    }
    return Failure::other;
}

}  // namespace

Response send(const Request& request) {
    Response out;
    GMainContext* ctx = g_main_context_new();
    g_main_context_push_thread_default(ctx);

    const guint timeout = static_cast<guint>(std::max(1.0, std::ceil(request.timeoutSeconds)));
    SoupSession* session = soup_session_new_with_options("timeout", timeout, "idle-timeout", timeout, nullptr);
    if (!request.useProxy) soup_session_set_proxy_resolver(session, nullptr);

    SoupMessage* msg = soup_message_new(request.method.c_str(), request.url.c_str());
    if (!msg) {
        out.error = "invalid URL";
        out.failure = Failure::invalidUrl;
    } else {
        if (!request.followRedirects) soup_message_add_flags(msg, SOUP_MESSAGE_NO_REDIRECT);
        SoupMessageHeaders* req = soup_message_get_request_headers(msg);
        for (const auto& [k, v] : request.headers) soup_message_headers_replace(req, k.c_str(), v.c_str());
        if (!request.body.empty() || request.method == "POST" || request.method == "PUT") {
            GBytes* body = g_bytes_new(request.body.data(), request.body.size());
            soup_message_set_request_body_from_bytes(
                msg, request.contentType.empty() ? nullptr : request.contentType.c_str(), body);
            g_bytes_unref(body);
        }
        GError* err = nullptr;
        GBytes* bytes = soup_session_send_and_read(session, msg, nullptr, &err);
        if (err) {
            out.error = err->message ? err->message : "request failed";
            out.failure = kindOf(err);
            g_error_free(err);
        }
        out.status = static_cast<int>(soup_message_get_status(msg));
        if (bytes) {
            gsize n = 0;
            const char* p = static_cast<const char*>(g_bytes_get_data(bytes, &n));
            if (p && n) out.body.assign(p, n);
            g_bytes_unref(bytes);
        }
        if (out.status > 0 && out.status < 100) out.status = 0;  // transport codes of older versions
        SoupMessageHeadersIter it;
        const char *name, *value;
        soup_message_headers_iter_init(&it, soup_message_get_response_headers(msg));
        while (soup_message_headers_iter_next(&it, &name, &value)) {
            std::string k = name;
            for (auto& c : k) c = char(std::tolower(static_cast<unsigned char>(c)));
            out.headers[k] = value;
        }
        if (!out.error.empty()) out.status = 0;
        g_object_unref(msg);
    }
    soup_session_abort(session);
    g_object_unref(session);
    g_main_context_pop_thread_default(ctx);
    g_main_context_unref(ctx);
    return out;
}

}  // namespace ambrelle::platform::Http
