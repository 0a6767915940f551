/*
 * Fetches small files over HTTP with libsoup, blocking the calling thread, and remembers for an
 * address its last body with its entity tag, or the fact that it was gone. data() copies that
 * memory under the lock, runs exchange() with the lock released, then locks again to record the
 * answer. exchange() keeps no state between calls: it builds a session, bounds its total time with
 * a watchdog thread, and takes the session down again before returning.
 */
#include "updates/CheapGet.hpp"

#include <libsoup/soup.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <thread>

namespace ambrelle {

namespace {

// Cancels the exchange when the whole of it takes longer than the session allows.
class Watchdog {
public:
    Watchdog(GCancellable* c, double seconds) : cancel_(c) {
        thread_ = std::thread([this, seconds] {
            std::unique_lock<std::mutex> g(mu_);
            if (!cv_.wait_for(g, std::chrono::duration<double>(seconds), [this] { return done_; }))
                g_cancellable_cancel(cancel_);
        });
    }
    ~Watchdog() {
        {
            // The flag changes under the mutex, so the wakeup cannot slip between the thread's
            // test of done_ and its sleep. The join then keeps the members alive until the thread
            // has left them.
            std::lock_guard<std::mutex> g(mu_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    GCancellable* cancel_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

bool loopback(const std::string& url) {
    std::string host = RemoteChannel::hostOf(url);
    return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

}  // namespace

CheapGet& CheapGet::shared() {
    // Never destroyed: a fetch still running on a worker at exit keeps a valid memory.
    static CheapGet* instance = new CheapGet;
    return *instance;
}

void CheapGet::forget() {
    std::lock_guard<std::mutex> g(lock_);
    kept_.clear();
    missing_.clear();
}

CheapGet::Answer CheapGet::exchange(const std::string& method, const std::string& url, size_t limit,
                                    RemoteChannel::Session session, const std::string& userAgent,
                                    const std::optional<std::string>& ifNoneMatch) {
    Answer out;
    GMainContext* ctx = g_main_context_new();
    // The session is created while this private context is the thread's default, so its I/O
    // sources attach here and not to the application's main loop; the context is popped after the
    // session is released.
    g_main_context_push_thread_default(ctx);
    // libsoup takes whole seconds and reads 0 as no timeout, so 0.2 becomes 1 and 6.5 becomes 7.
    const guint io = static_cast<guint>(std::max(1.0, std::ceil(session.request)));
    SoupSession* s = soup_session_new_with_options("timeout", io, "idle-timeout", io, nullptr);
    if (loopback(url)) soup_session_set_proxy_resolver(s, nullptr);
    SoupMessage* msg = soup_message_new(method.c_str(), url.c_str());
    GCancellable* cancel = g_cancellable_new();
    if (msg) {
        SoupMessageHeaders* req = soup_message_get_request_headers(msg);
        soup_message_headers_replace(req, "User-Agent", userAgent.c_str());
        if (ifNoneMatch) soup_message_headers_replace(req, "If-None-Match", ifNoneMatch->c_str());
        Watchdog dog(cancel, session.resource);
        GError* err = nullptr;
        GInputStream* stream = soup_session_send(s, msg, cancel, &err);
        if (stream && !err) {
            out.answered = true;
            out.status = static_cast<int>(soup_message_get_status(msg));
            SoupMessageHeaders* head = soup_message_get_response_headers(msg);
            if (const char* tag = soup_message_headers_get_one(head, "ETag")) out.etag = tag;
            // A declared length over the limit ends the exchange before the body is read; a
            // chunked reply declares none and is measured in the loop below.
            if (soup_message_headers_get_encoding(head) == SOUP_ENCODING_CONTENT_LENGTH &&
                static_cast<size_t>(soup_message_headers_get_content_length(head)) > limit) {
                out.overLimit = true;
            } else if (method != "HEAD") {
                char buf[16384];
                while (true) {
                    gssize n = g_input_stream_read(stream, buf, sizeof buf, cancel, &err);
                    if (n < 0 || err) {
                        out.answered = false;  // a body cut short is no answer
                        break;
                    }
                    if (n == 0) break;
                    if (out.body.size() + size_t(n) > limit) {
                        out.overLimit = true;
                        break;
                    }
                    out.body.append(buf, size_t(n));
                }
            }
            if (err) g_clear_error(&err);
            g_cancellable_cancel(cancel);  // an unfinished body is dropped, not drained
            g_input_stream_close(stream, nullptr, nullptr);
        }
        if (err) g_error_free(err);
        if (stream) g_object_unref(stream);
        g_object_unref(msg);
    }
    g_object_unref(cancel);
    soup_session_abort(s);
    g_object_unref(s);
    g_main_context_pop_thread_default(ctx);
    g_main_context_unref(ctx);
    if (out.overLimit) out.body.clear();
    return out;
}

std::optional<std::string> CheapGet::data(const std::string& url, size_t limit, RemoteChannel::Session session,
                                          const std::string& userAgent) {
    std::optional<Kept> kept;
    bool missing = false;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (auto it = kept_.find(url); it != kept_.end()) kept = it->second;
        missing = missing_.count(url) > 0;
    }
    // An address known to be missing costs a HEAD until it answers with something else; a status
    // such as 200 or 405 goes on to the GET.
    if (!kept && missing) {
        Answer head = exchange("HEAD", url, limit, session, userAgent, std::nullopt);
        if (!head.answered || head.status == 404 || head.status == 410) return std::nullopt;
    }
    Answer a = exchange("GET", url, limit, session, userAgent,
                        kept ? std::optional<std::string>(kept->etag) : std::nullopt);
    if (!a.answered) return std::nullopt;
    // The copy taken before the exchange is returned, so a forget() in the meantime does not lose
    // the body.
    if (a.status == 304 && kept) return kept->data;
    if (a.status == 404 || a.status == 410) {
        std::lock_guard<std::mutex> g(lock_);
        missing_.insert(url);
        kept_.erase(url);
        return std::nullopt;
    }
    if (a.status != 200 || a.overLimit || a.body.empty()) return std::nullopt;
    std::lock_guard<std::mutex> g(lock_);
    missing_.erase(url);
    // Without a new tag the old entry must go, or its tag would be sent later for a body that has
    // been superseded.
    if (!a.etag.empty()) kept_[url] = Kept{a.etag, a.body};
    else kept_.erase(url);
    return a.body;
}

}  // namespace ambrelle
