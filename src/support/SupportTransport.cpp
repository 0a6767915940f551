/*
 * Performs one HTTP exchange with libsoup and blocks the calling thread until it ends.
 * supportExchange starts asynchronous calls on a main context of its own and turns that context
 * until each has finished, which lets a deadline timer run beside them. Another thread can stop it
 * through SupportCancel, which holds the cancellables of the exchanges under way. The answer
 * carries a status and body, a urlCode for a failed exchange, or tooLarge.
 */
#include "support/SupportTransport.hpp"

#include <libsoup/soup.h>

#include <cmath>

#include "support/SupportWire.hpp"

namespace ambrelle {

namespace {

// Error codes are numbered per domain, so the domain is checked before the code is compared. What
// has no match here becomes unknown.
int codeOf(const GError* err) {
    if (err->domain == G_RESOLVER_ERROR) return SupportUrlCode::cannotFindHost;
    if (err->domain == G_TLS_ERROR) return SupportUrlCode::secureConnectionFailed;
    if (err->domain == G_IO_ERROR) {
        switch (err->code) {
        case G_IO_ERROR_CANCELLED: return SupportUrlCode::cancelled;
        case G_IO_ERROR_TIMED_OUT: return SupportUrlCode::timedOut;
        case G_IO_ERROR_CONNECTION_REFUSED:
        case G_IO_ERROR_HOST_UNREACHABLE: return SupportUrlCode::cannotConnectToHost;
        case G_IO_ERROR_NETWORK_UNREACHABLE: return SupportUrlCode::notConnectedToInternet;
        case G_IO_ERROR_CONNECTION_CLOSED:
        case G_IO_ERROR_NOT_CONNECTED:
        case G_IO_ERROR_PARTIAL_INPUT: return SupportUrlCode::networkConnectionLost;
        default: break;
        }
    }
    return SupportUrlCode::unknown;
}

// The result of one asynchronous call, filled in by its callback. It lives on the caller's stack,
// so run must see done before it goes out of scope.
struct Step {
    bool done = false;
    GInputStream* stream = nullptr;
    GBytes* chunk = nullptr;
    GError* err = nullptr;
};

// Sleeps until ctx has an event and handles it. The call must have been started with ctx as the
// thread default, or its callback would not arrive here.
void run(GMainContext* ctx, Step& s) {
    while (!s.done) g_main_context_iteration(ctx, TRUE);
}

}  // namespace

void SupportCancel::cancel() {
    std::lock_guard lk(mu_);
    // The flag stays set, so an exchange added later with this object starts out cancelled.
    cancelled_ = true;
    for (void* c : running_) g_cancellable_cancel(static_cast<GCancellable*>(c));
}

void* SupportCancel::add() {
    GCancellable* c = g_cancellable_new();
    // Checking the flag and joining the set under one lock leaves no gap: a concurrent cancel
    // either finds c in the set or has already set the flag.
    std::lock_guard lk(mu_);
    if (cancelled_) g_cancellable_cancel(c);
    running_.insert(c);
    return c;
}

void SupportCancel::drop(void* c) {
    {
        // Taken out of the set before the reference is given up, so cancel cannot reach a freed
        // object.
        std::lock_guard lk(mu_);
        running_.erase(c);
    }
    g_object_unref(static_cast<GCancellable*>(c));
}

SupportAnswer supportExchange(const SupportExchange& request, SupportCancel* cancel) {
    SupportAnswer out;
    GCancellable* cancellable = cancel ? static_cast<GCancellable*>(cancel->add()) : g_cancellable_new();
    GMainContext* ctx = g_main_context_new();
    // Asynchronous calls deliver to the context that is the thread default when they start. With
    // this one pushed, callbacks run inside run, on this thread.
    g_main_context_push_thread_default(ctx);

    // The session takes whole seconds, so 2.5 becomes 3 and 0.2 becomes 1. These limits cover
    // inactivity; the timer below covers the total time.
    const guint seconds = static_cast<guint>(std::max(1.0, std::ceil(request.timeoutSeconds)));
    SoupSession* session = soup_session_new_with_options("timeout", seconds, "idle-timeout", seconds, nullptr);
    // The whole exchange, however slowly the peer trickles its answer.
    bool timedOut = false;
    struct Deadline {
        bool* flag;
        GCancellable* c;
    } deadline{&timedOut, cancellable};
    GSource* timer = g_timeout_source_new(static_cast<guint>(request.timeoutSeconds * 1000));
    g_source_set_callback(timer, [](gpointer p) -> gboolean {
        auto* d = static_cast<Deadline*>(p);
        *d->flag = true;
        // Cancelling makes the pending call finish with an error, which ends run. The flag set
        // before it tells a timeout from a cancel by the caller.
        g_cancellable_cancel(d->c);
        return G_SOURCE_REMOVE;
    }, &deadline, nullptr);
    g_source_attach(timer, ctx);

    SoupMessage* msg = soup_message_new(request.method.c_str(), request.url.c_str());
    // libsoup gives null for an address it cannot parse.
    if (!msg) {
        out.urlCode = SupportUrlCode::unknown;
    } else {
        // A redirect comes back to the caller as the answer, so the request and its headers are
        // not sent on to another address.
        soup_message_add_flags(msg, SOUP_MESSAGE_NO_REDIRECT);
        SoupMessageHeaders* req = soup_message_get_request_headers(msg);
        // Replacing means that a name listed twice keeps its last value.
        for (const auto& [k, v] : request.headers) soup_message_headers_replace(req, k.c_str(), v.c_str());
        if (request.method == "POST" || !request.body.empty()) {
            GBytes* body = g_bytes_new(request.body.data(), request.body.size());
            soup_message_set_request_body_from_bytes(
                msg, request.contentType.empty() ? nullptr : request.contentType.c_str(), body);
            g_bytes_unref(body);
        }
        Step sent;
        // This finishes once the response headers are in; the body is read from the stream
        // afterwards.
        soup_session_send_async(session, msg, G_PRIORITY_DEFAULT, cancellable,
                                [](GObject* src, GAsyncResult* res, gpointer p) {
                                    auto* s = static_cast<Step*>(p);
                                    s->stream = soup_session_send_finish(SOUP_SESSION(src), res, &s->err);
                                    s->done = true;
                                }, &sent);
        run(ctx, sent);
        GError* err = sent.err;
        if (sent.stream) {
            out.status = static_cast<int>(soup_message_get_status(msg));
            const goffset declared = soup_message_headers_get_content_length(soup_message_get_response_headers(msg));
            // Refuses an answer by its announced length before reading any of it. Without a
            // Content-Length this is 0, and the count in the loop decides.
            if (declared > static_cast<goffset>(request.maxAnswerBytes)) out.tooLarge = true;
            while (!out.tooLarge && !err) {
                Step read;
                g_input_stream_read_bytes_async(sent.stream, 64 * 1024, G_PRIORITY_DEFAULT, cancellable,
                                                [](GObject* src, GAsyncResult* res, gpointer p) {
                                                    auto* s = static_cast<Step*>(p);
                                                    s->chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(src),
                                                                                                res, &s->err);
                                                    s->done = true;
                                                }, &read);
                run(ctx, read);
                err = read.err;
                // No chunk means the read failed and err is set, while an empty chunk is the
                // normal end of the body.
                if (!read.chunk) break;
                gsize n = 0;
                const char* p = static_cast<const char*>(g_bytes_get_data(read.chunk, &n));
                if (n == 0) {
                    g_bytes_unref(read.chunk);
                    break;
                }
                // Checked before appending, so the body never grows past the limit. With a limit
                // of 100,000 and 65,536 bytes held, a chunk of 40,000 sets tooLarge and ends the
                // loop.
                if (out.body.size() + n > request.maxAnswerBytes) out.tooLarge = true;
                else out.body.append(p, n);
                g_bytes_unref(read.chunk);
            }
            g_object_unref(sent.stream);
            // libsoup hands over an answer cut short as if it were whole: the declared length tells.
            SoupMessageHeaders* got = soup_message_get_response_headers(msg);
            const char* coding = soup_message_headers_get_one(got, "Content-Encoding");
            // The lengths compare only for an answer framed by Content-Length and not compressed:
            // a decoded body differs in size from the declared one, and a chunked answer declares
            // none.
            if (!err && !out.tooLarge && soup_message_headers_get_encoding(got) == SOUP_ENCODING_CONTENT_LENGTH &&
                (!coding || g_ascii_strcasecmp(coding, "identity") == 0) &&
                static_cast<goffset>(out.body.size()) != declared)
                out.urlCode = SupportUrlCode::networkConnectionLost;
        }
        if (err) {
            // The timer ends the call by cancelling it, so without the flag a timeout would be
            // reported as cancelled.
            out.urlCode = timedOut ? SupportUrlCode::timedOut : codeOf(err);
            g_error_free(err);
        }
        // A partial body is not handed out. An answer that is too large keeps its status, while a
        // failed exchange loses that too.
        if (out.urlCode != 0 || out.tooLarge) out.body.clear();
        if (out.urlCode != 0) out.status = 0;
        g_object_unref(msg);
    }
    // The timer points at deadline and cancellable, so it must be gone before either of them is.
    g_source_destroy(timer);
    g_source_unref(timer);
    soup_session_abort(session);
    g_object_unref(session);
    // Let the aborted session's callbacks run on this context before it goes.
    while (g_main_context_iteration(ctx, FALSE)) {
    }
    // Undoes the push, so the thread's later asynchronous calls no longer go to this context.
    g_main_context_pop_thread_default(ctx);
    g_main_context_unref(ctx);
    // A cancellable from add must leave through drop, which also takes it out of the running set.
    if (cancel) cancel->drop(cancellable);
    else g_object_unref(cancellable);
    return out;
}

}  // namespace ambrelle
