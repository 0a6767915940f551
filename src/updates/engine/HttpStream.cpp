/*
 * Runs one blocking GET on the calling thread and feeds the body to callbacks in pieces. streamGet
 * sends the request, passes status and headers to onHead, then loops between reading and onData
 * until the end, an error or a refusal. A second thread watches the deadline and the caller's flag
 * and stops the blocking calls through a shared cancellable. After that thread is joined, the
 * outcome is sorted into the flags of StreamResult. Both callbacks run on the calling thread.
 */
#include "updates/engine/HttpStream.hpp"

#include <libsoup/soup.h>

#include <chrono>
#include <cctype>
#include <cmath>
#include <thread>

namespace ambrelle::engine {

namespace {

std::string lower(std::string s) {
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

StreamResult streamGet(const StreamRequest& request,
                       const std::function<bool(int, const std::map<std::string, std::string>&)>& onHead,
                       const std::function<bool(const char*, size_t)>& onData, const std::atomic<bool>* cancel) {
    StreamResult out;
    // A private context for this call, pushed before the session is made and popped only after the
    // session is released, so the transfer does not depend on the application's main loop.
    GMainContext* ctx = g_main_context_new();
    g_main_context_push_thread_default(ctx);
    // The session takes whole seconds, and 0 would switch the time-out off. Rounding up with a
    // floor of 1 turns 0.2 into 1 and 2.5 into 3.
    const guint io = static_cast<guint>(std::max(1.0, std::ceil(request.ioTimeoutSeconds)));
    SoupSession* session = soup_session_new_with_options("timeout", io, "idle-timeout", io, nullptr);
    GCancellable* cancellable = g_cancellable_new();

    // The total time-out and the caller's flag both end the transfer through the cancellable.
    std::atomic<bool> finished{false};
    // Tells a passed deadline from the caller's flag, since both reach the transfer as the same
    // cancellation.
    std::atomic<bool> overTime{false};
    std::thread watch([&] {
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(static_cast<long long>(request.totalTimeoutSeconds * 1000));
        while (!finished.load()) {
            if (cancel && cancel->load()) {
                g_cancellable_cancel(cancellable);
                return;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                overTime = true;
                g_cancellable_cancel(cancellable);
                return;
            }
            // Sets how late a cancel or the deadline can be noticed: about 20 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    SoupMessage* msg = soup_message_new("GET", request.url.c_str());
    if (!msg) {
        out.error = "invalid URL";
    } else {
        if (!request.followRedirects) soup_message_add_flags(msg, SOUP_MESSAGE_NO_REDIRECT);
        SoupMessageHeaders* req = soup_message_get_request_headers(msg);
        for (const auto& [k, v] : request.headers) soup_message_headers_replace(req, k.c_str(), v.c_str());
        // Shared by the send and the reads. The first failure ends the transfer, so it is set at
        // most once and freed once below.
        GError* err = nullptr;
        // Returns once the response headers are in; the body is still to be read from the stream.
        GInputStream* in = soup_session_send(session, msg, cancellable, &err);
        if (!in) {
            out.error = err && err->message ? err->message : "request failed";
            if (err && g_error_matches(err, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) out.timedOut = true;
        } else {
            out.status = static_cast<int>(soup_message_get_status(msg));
            // Keyed by lowercased name, so when a header repeats, the last value replaces the
            // earlier ones.
            std::map<std::string, std::string> headers;
            SoupMessageHeadersIter it;
            const char *name, *value;
            soup_message_headers_iter_init(&it, soup_message_get_response_headers(msg));
            while (soup_message_headers_iter_next(&it, &name, &value)) headers[lower(name)] = value;
            if (!onHead(out.status, headers)) {
                out.stoppedByCaller = true;
            } else {
                static constexpr size_t kPiece = 64 * 1024;
                std::string buf(kPiece, '\0');
                for (;;) {
                    // Blocks until some bytes arrive, and may return fewer than a full piece.
                    // Negative is an error, zero the end of the body.
                    gssize n = g_input_stream_read(in, buf.data(), kPiece, cancellable, &err);
                    if (n < 0) {
                        out.error = err && err->message ? err->message : "read failed";
                        if (err && g_error_matches(err, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) out.timedOut = true;
                        break;
                    }
                    if (n == 0) break;
                    if (!onData(buf.data(), static_cast<size_t>(n))) {
                        out.stoppedByCaller = true;
                        break;
                    }
                }
            }
            g_input_stream_close(in, nullptr, nullptr);
            g_object_unref(in);
        }
        if (err) g_error_free(err);
        g_object_unref(msg);
    }
    // Set before the join; otherwise the join would last until the deadline or a cancel.
    finished = true;
    watch.join();
    if (overTime) {
        out.timedOut = true;
        // An error from the interrupted call keeps its own text, so callers should test timedOut
        // rather than the message.
        if (out.error.empty() && !out.stoppedByCaller) out.error = "timed out";
    }
    // A caller that stopped through a callback is reported as stopped, even if its flag is set as
    // well.
    if (cancel && cancel->load() && !out.stoppedByCaller) {
        out.cancelled = true;
        if (out.error.empty()) out.error = "cancelled";
    }
    soup_session_abort(session);
    g_object_unref(session);
    g_object_unref(cancellable);
    g_main_context_pop_thread_default(ctx);
    g_main_context_unref(ctx);
    return out;
}

}  // namespace ambrelle::engine
