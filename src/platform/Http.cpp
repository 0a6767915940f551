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

// One request driven on a private context, so a timer on that context can end it whole.
struct Run {
    GMainContext* ctx = nullptr;
    GCancellable* cancel = nullptr;
    bool pending = false;
    bool pastDeadline = false;
    GInputStream* stream = nullptr;
    GBytes* chunk = nullptr;
    GError* err = nullptr;

    void wait() {
        while (pending) g_main_context_iteration(ctx, TRUE);
    }
};

void onSent(GObject* source, GAsyncResult* res, gpointer data) {
    auto* run = static_cast<Run*>(data);
    run->stream = soup_session_send_finish(SOUP_SESSION(source), res, &run->err);
    run->pending = false;
}

void onRead(GObject* source, GAsyncResult* res, gpointer data) {
    auto* run = static_cast<Run*>(data);
    run->chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), res, &run->err);
    run->pending = false;
}

gboolean onDeadline(gpointer data) {
    auto* run = static_cast<Run*>(data);
    run->pastDeadline = true;
    g_cancellable_cancel(run->cancel);
    return G_SOURCE_REMOVE;
}

}  // namespace

Response send(const Request& request) {
    Response out;
    GMainContext* ctx = g_main_context_new();
    g_main_context_push_thread_default(ctx);

    const guint timeout = static_cast<guint>(std::max(1.0, std::ceil(request.timeoutSeconds)));
    SoupSession* session = soup_session_new_with_options("timeout", timeout, "idle-timeout", timeout, nullptr);
    if (!request.useProxy) soup_session_set_proxy_resolver(session, nullptr);

    Run run;
    run.ctx = ctx;
    run.cancel = g_cancellable_new();
    GSource* deadline = nullptr;
    if (request.deadlineSeconds > 0) {
        deadline = g_timeout_source_new(static_cast<guint>(std::ceil(request.deadlineSeconds * 1000)));
        g_source_set_callback(deadline, onDeadline, &run, nullptr);
        g_source_attach(deadline, ctx);
    }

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
        run.pending = true;
        soup_session_send_async(session, msg, G_PRIORITY_DEFAULT, run.cancel, onSent, &run);
        run.wait();
        bool tooLarge = false;
        if (run.stream && !request.statusOnly) {
            while (!run.err) {
                run.pending = true;
                g_input_stream_read_bytes_async(run.stream, 65536, G_PRIORITY_DEFAULT, run.cancel, onRead, &run);
                run.wait();
                if (!run.chunk) break;
                gsize n = 0;
                const char* p = static_cast<const char*>(g_bytes_get_data(run.chunk, &n));
                if (p && n) out.body.append(p, n);
                g_bytes_unref(run.chunk);
                run.chunk = nullptr;
                if (n == 0) break;
                if (request.maxBodyBytes && out.body.size() > request.maxBodyBytes) {
                    tooLarge = true;
                    break;
                }
            }
        }
        if (run.err) {
            if (run.pastDeadline) {
                out.error = "no complete answer within " + std::to_string(request.deadlineSeconds) + " s";
                out.failure = Failure::timedOut;
            } else {
                out.error = run.err->message ? run.err->message : "request failed";
                out.failure = kindOf(run.err);
            }
            g_clear_error(&run.err);
        } else if (tooLarge) {
            out.error = "answer larger than " + std::to_string(request.maxBodyBytes) + " bytes";
            out.failure = Failure::tooLarge;
        }
        if (!out.error.empty()) out.body.clear();
        out.status = static_cast<int>(soup_message_get_status(msg));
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
    }
    // Closing the connections first, so dropping an unread answer never waits for the rest of it.
    soup_session_abort(session);
    if (run.stream) g_object_unref(run.stream);
    if (msg) g_object_unref(msg);
    if (deadline) {
        g_source_destroy(deadline);
        g_source_unref(deadline);
    }
    g_object_unref(run.cancel);
    g_object_unref(session);
    // Callbacks the abort queued run here, before the context goes.
    while (g_main_context_iteration(ctx, FALSE)) {
    }
    g_main_context_pop_thread_default(ctx);
    g_main_context_unref(ctx);
    return out;
}

}  // namespace ambrelle::platform::Http
