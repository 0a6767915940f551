// The serving half of the mirror: a libsoup server on 127.0.0.1 at a port the system chooses,
// on a thread and main context of its own, streaming a job's file while it grows.
#include <fcntl.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <condition_variable>
#include <set>

#include "updates/UpdateMirror.hpp"

namespace ambrelle {

namespace {

// Only spaces and tabs are stripped, so any other whitespace stays and makes number() refuse the
// text later.
std::string trim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    size_t b = 0;
    while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
    return s.substr(b);
}

// The whole string has to be a non-negative decimal number. from_chars takes no leading blank or
// plus sign, reports overflow through ec, and stops early at a stray character, so "12x" fails the
// ptr test.
std::optional<std::int64_t> number(const std::string& s) {
    if (s.empty()) return std::nullopt;
    std::int64_t n = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), n, 10);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || n < 0) return std::nullopt;
    return n;
}

}  // namespace

// Both ends of the result are inclusive. With a total of 1000, "bytes=200-299" gives 200 to 299,
// "bytes=200-" gives 200 to 999 and "bytes=-100" gives 900 to 999. For an empty file the whole
// range is 0 to -1, which handle() turns into a length of 0.
UpdateMirror::Range UpdateMirror::parseRange(const std::string& header, std::int64_t total) {
    Range whole;
    whole.first = 0;
    whole.last = total - 1;
    const std::string h = trim(header);
    const auto eq = h.find('=');
    if (eq == std::string::npos) return whole;
    std::string unit = trim(h.substr(0, eq));
    // The cast matters because tolower is undefined for negative char values.
    for (auto& c : unit) c = char(std::tolower(static_cast<unsigned char>(c)));
    // Other units, several ranges and malformed sets are ignored: the whole file is sent.
    const std::string set = trim(h.substr(eq + 1));
    if (unit != "bytes" || set.find(',') != std::string::npos) return whole;
    const auto dash = set.find('-');
    if (dash == std::string::npos) return whole;
    const std::string a = trim(set.substr(0, dash)), b = trim(set.substr(dash + 1));
    Range r;
    r.kind = Range::Kind::part;
    if (a.empty()) {
        auto suffix = number(b);
        if (!suffix) return whole;
        // A suffix of no bytes, or a suffix of an empty file, selects nothing that could be sent.
        if (*suffix == 0 || total == 0) return Range{Range::Kind::unsatisfiable, 0, 0};
        // A suffix longer than the file is cut to its start: "-5000" of 1000 bytes gives 0 to 999,
        // which the last test below reports as whole.
        r.first = std::max<std::int64_t>(0, total - *suffix);
        r.last = total - 1;
    } else {
        auto first = number(a);
        if (!first) return whole;
        std::optional<std::int64_t> last;
        if (!b.empty()) {
            last = number(b);
            // A reversed pair such as "300-200" counts as malformed and yields the whole file, not
            // an unsatisfiable range.
            if (!last || *last < *first) return whole;
        }
        // This also catches every start in an empty file, so total - 1 below is never less than
        // the start.
        if (*first >= total) return Range{Range::Kind::unsatisfiable, 0, 0};
        r.first = *first;
        // An end past the file is cut back: "900-5000" of 1000 bytes gives 900 to 999.
        r.last = last ? std::min(*last, total - 1) : total - 1;
    }
    // A range that covers everything is answered with 200 and no Content-Range, as if none had
    // been asked for.
    if (r.first == 0 && r.last == total - 1) r.kind = Range::Kind::whole;
    return r;
}

// Owns the thread, its main context and the libsoup server. Requests, signals and timers run on
// that thread, so the stream state needs no lock; only the count of open streams is atomic,
// because openStreams() reads it from outside.
struct UpdateMirror::Server {
    UpdateMirror* mirror = nullptr;
    GMainContext* ctx = nullptr;
    GMainLoop* loop = nullptr;
    SoupServer* soup = nullptr;
    std::thread thread;
    int port = 0;
    std::atomic<int> open{0};

    // One GET stream: the file, the next offset, the end, and when the client last took bytes.
    struct Stream {
        Server* server = nullptr;
        SoupServerMessage* msg = nullptr;
        std::shared_ptr<Job> job;
        int fd = -1;
        std::int64_t offset = 0;
        std::int64_t end = 0;  // exclusive
        bool pending = false;  // a piece is appended and not yet written
        bool closed = false;
        // Monotonic time in microseconds, so changes to the wall clock do not count as idleness.
        gint64 lastProgress = 0;
        GSource* timer = nullptr;
    };
    std::set<Stream*> streams;  // server thread only

    // Shuts down both directions but leaves the socket object to libsoup, which still owns it. A
    // message without a socket is left alone.
    static void closeSocket(SoupServerMessage* msg) {
        if (GSocket* s = soup_server_message_get_socket(msg)) g_socket_shutdown(s, TRUE, TRUE, nullptr);
    }

    // Releases the file and the timer but not the Stream itself, because pump() and tick() still
    // look at closed after calling it. The flag makes a second call harmless, which freeStream()
    // relies on after an abort.
    static void endStream(Stream* st, bool abort) {
        if (st->closed) return;
        st->closed = true;
        if (st->fd >= 0) ::close(st->fd), st->fd = -1;
        if (st->timer) g_source_destroy(st->timer), g_source_unref(st->timer), st->timer = nullptr;
        if (abort) {
            closeSocket(st->msg);
            // A stream waiting for bytes has its I/O paused; wake it so it meets the closed socket.
            soup_server_message_unpause(st->msg);
        }
    }

    // The handlers are disconnected before the message reference is dropped, since a later signal
    // would otherwise reach a deleted Stream. It runs from "finished", or from the server thread's
    // shutdown for streams still in the set.
    static void freeStream(Stream* st) {
        endStream(st, false);
        g_signal_handlers_disconnect_by_data(st->msg, st);
        st->server->streams.erase(st);
        st->server->open--;
        g_object_unref(st->msg);
        delete st;
    }

    // Sends at most one piece at a time. It appends bytes and sets pending, "wrote-chunk" clears
    // that and calls it again, and tick() calls it when there was nothing to send. A slow client
    // therefore holds one piece in memory, not the rest of the file.
    static void pump(Stream* st) {
        if (st->closed || st->pending) return;
        auto* body = soup_server_message_get_response_body(st->msg);
        // The full length was already promised in the headers, so a dead job can only be shown by
        // breaking the connection; completing the body would pass a cut file off as a finished
        // one.
        if (st->job->cancelled() || st->job->failed()) return endStream(st, true);
        // An empty file has offset and end both 0 and completes here without a read.
        if (st->offset >= st->end) {
            soup_message_body_complete(body);
            soup_server_message_unpause(st->msg);
            return;
        }
        // The file is read only as far as the job reports having received. With an end of 1000,
        // 600 received and an offset of 500, 100 bytes are available.
        const std::int64_t available = std::min(st->end, st->job->received());
        if (st->offset < available) {
            const size_t want = static_cast<size_t>(std::min<std::int64_t>(available - st->offset, 256 * 1024));
            char* buf = static_cast<char*>(g_malloc(want));
            // A short read is fine, since the offset moves by what was really read and the next
            // call continues from there.
            ssize_t n = ::pread(st->fd, buf, want, st->offset);
            if (n > 0) {
                st->offset += n;
                st->pending = true;
                // libsoup takes over the buffer and releases it with g_free, which is why it comes
                // from g_malloc.
                soup_message_body_append(body, SOUP_MEMORY_TAKE, buf, static_cast<gsize>(n));
                soup_server_message_unpause(st->msg);
                return;
            }
            // Nothing was read, so the buffer is still ours to free. The offset has not moved and
            // the next tick tries the same place.
            g_free(buf);
        }
        // Bytes not downloaded yet: the tick looks again shortly (the I/O pauses itself meanwhile).
    }

    // Runs every 100 ms and does one of two things: while a piece is unwritten it measures how
    // long the client has been stalled, otherwise it looks for newly downloaded bytes.
    static gboolean tick(gpointer data) {
        auto* st = static_cast<Stream*>(data);
        if (st->closed) return G_SOURCE_REMOVE;
        const double idle = (g_get_monotonic_time() - st->lastProgress) / 1e6;
        if (st->pending && idle > st->server->mirror->idleSeconds) {
            endStream(st, true);
            return G_SOURCE_REMOVE;
        }
        if (!st->pending) {
            // Waiting for the download is not the client's idleness.
            st->lastProgress = g_get_monotonic_time();
            pump(st);
        }
        // pump() may have closed the stream and destroyed this source, so the flag is read again.
        return st->closed ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    }

    static void answerEmpty(SoupServerMessage* msg, int status) {
        soup_server_message_set_status(msg, static_cast<guint>(status), nullptr);
        auto* h = soup_server_message_get_response_headers(msg);
        soup_message_headers_replace(h, "Connection", "close");
        soup_message_headers_set_content_length(h, 0);
    }

    // Answers "/m/<id>", with anything after a further slash ignored: "/m/abc/app.zip" looks up
    // "abc". The checks run in order: unknown job 404, too many streams 503, impossible range 416.
    // Only a GET that passes them all gets a Stream.
    static void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
        auto* self = static_cast<Server*>(data);
        const std::string method = soup_server_message_get_method(msg);
        const std::string p = path ? path : "";
        std::string id;
        if ((method == "GET" || method == "HEAD") && p.rfind("/m/", 0) == 0) {
            // The search starts at 3, just past "/m/", so the slash that ends the prefix is not
            // found again.
            const auto slash = p.find('/', 3);
            id = p.substr(3, slash == std::string::npos ? std::string::npos : slash - 3);
        }
        auto job = id.empty() ? nullptr : self->mirror->lookup(id);
        // Other methods and other paths leave id empty and end here too.
        if (!job) return answerEmpty(msg, 404);
        // Only GET streams whose file was opened are counted, though a HEAD is refused at the
        // limit as well.
        if (self->open.load() >= self->mirror->maxConnections) {
            answerEmpty(msg, 503);
            soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Retry-After", "1");
            return;
        }
        const char* rangeHeader =
            soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Range");
        const Range range = parseRange(rangeHeader ? rangeHeader : "", job->total);
        auto* h = soup_server_message_get_response_headers(msg);
        soup_message_headers_replace(h, "Content-Type", "application/octet-stream");
        soup_message_headers_replace(h, "Accept-Ranges", "bytes");
        soup_message_headers_replace(h, "Connection", "close");
        if (range.kind == Range::Kind::unsatisfiable) {
            answerEmpty(msg, 416);
            soup_message_headers_replace(h, "Content-Range", ("bytes */" + std::to_string(job->total)).c_str());
            return;
        }
        // The final length is declared even while the file is still growing; pump() delivers the
        // missing part as it arrives. Both ends are inclusive, so 200 to 299 is 100 bytes.
        soup_message_headers_set_content_length(h, range.last - range.first + 1);
        if (range.kind == Range::Kind::part) {
            soup_server_message_set_status(msg, 206, nullptr);
            const std::string cr = "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
                                   std::to_string(job->total);
            soup_message_headers_replace(h, "Content-Range", cr.c_str());
        } else {
            soup_server_message_set_status(msg, 200, nullptr);
        }
        if (method == "HEAD") return;
        auto* st = new Stream;
        st->server = self;
        // The Stream holds its own reference, because the timer and the signal handlers use the
        // message until freeStream() gives it up.
        st->msg = SOUP_SERVER_MESSAGE(g_object_ref(msg));
        st->job = job;
        st->offset = range.first;
        st->end = range.last + 1;
        st->lastProgress = g_get_monotonic_time();
        st->fd = ::open(job->file.c_str(), O_RDONLY | O_CLOEXEC);
        // The success status is already set, so the connection is shut instead of sending a body.
        // The stream has not been counted or put in the set yet, so there is nothing else to undo.
        if (st->fd < 0) {
            g_object_unref(st->msg);
            delete st;
            closeSocket(msg);
            return;
        }
        self->open++;
        self->streams.insert(st);
        // Without this libsoup would keep every written chunk, and the whole file would build up
        // in memory.
        soup_message_body_set_accumulate(soup_server_message_get_response_body(msg), FALSE);
        g_signal_connect(msg, "wrote-chunk", G_CALLBACK(+[](SoupServerMessage*, gpointer d) {
                             auto* st = static_cast<Stream*>(d);
                             // This has to come before pump(), which returns at once while a piece
                             // is pending.
                             st->pending = false;
                             st->lastProgress = g_get_monotonic_time();
                             pump(st);
                         }),
                         st);
        // Comes for completed and broken exchanges alike, and deletes the Stream; nothing may use
        // it afterwards.
        g_signal_connect(msg, "finished", G_CALLBACK(+[](SoupServerMessage*, gpointer d) {
                             freeStream(static_cast<Stream*>(d));
                         }),
                         st);
        st->timer = g_timeout_source_new(100);
        g_source_set_callback(st->timer, tick, st, nullptr);
        // The source is attached to the server's own context, so tick() runs on the same thread as
        // the signal handlers.
        g_source_attach(st->timer, self->ctx);
        // Sends the first piece now, without waiting for the first tick.
        pump(st);
    }

    // A connection that sends no complete request head in time is closed.
    struct HeadWatch {
        // An owned reference, so the message outlives the timer that may look at it.
        SoupServerMessage* msg;
        bool gotHeaders = false;
        bool finished = false;
    };

    // Sets a one-shot timer for each request. The watch is not freed when the request ends but
    // when the timer source goes away, so the flags record what happened in between.
    static void started(SoupServer*, SoupServerMessage* msg, gpointer data) {
        auto* self = static_cast<Server*>(data);
        auto* w = new HeadWatch{SOUP_SERVER_MESSAGE(g_object_ref(msg))};
        g_signal_connect(msg, "got-headers", G_CALLBACK(+[](SoupServerMessage*, gpointer d) {
                             static_cast<HeadWatch*>(d)->gotHeaders = true;
                         }),
                         w);
        g_signal_connect(msg, "finished", G_CALLBACK(+[](SoupServerMessage*, gpointer d) {
                             static_cast<HeadWatch*>(d)->finished = true;
                         }),
                         w);
        // Fractions of a second survive the conversion: 0.5 becomes 500 ms.
        GSource* src = g_timeout_source_new(static_cast<guint>(self->mirror->requestHeadSeconds * 1000));
        g_source_set_callback(
            src,
            +[](gpointer d) -> gboolean {
                auto* w = static_cast<HeadWatch*>(d);
                if (!w->gotHeaders && !w->finished) closeSocket(w->msg);
                return G_SOURCE_REMOVE;
            },
            w,
            +[](gpointer d) {
                auto* w = static_cast<HeadWatch*>(d);
                // The message may live longer than the watch, so its handlers go first; they would
                // otherwise write to freed memory.
                g_signal_handlers_disconnect_by_data(w->msg, w);
                g_object_unref(w->msg);
                delete w;
            });
        g_source_attach(src, self->ctx);
        g_source_unref(src);
    }

    // Starts the thread and blocks until it has tried to listen. On failure port stays 0, the
    // thread goes straight to its cleanup, and the destructor joins it.
    bool start() {
        std::mutex m;
        std::condition_variable cv;
        bool ready = false;
        ctx = g_main_context_new();
        loop = g_main_loop_new(ctx, FALSE);
        thread = std::thread([&, this] {
            // libsoup attaches its sources to the thread's default context, so this must precede
            // creating the server and listening.
            g_main_context_push_thread_default(ctx);
            soup = soup_server_new("server-header", "", nullptr);
            soup_server_add_handler(soup, nullptr, handle, this, nullptr);
            g_signal_connect(soup, "request-started", G_CALLBACK(started), this);
            GSocketAddress* addr = g_inet_socket_address_new_from_string("127.0.0.1", 0);
            GError* err = nullptr;
            if (soup_server_listen(soup, addr, SoupServerListenOptions(0), &err)) {
                GSList* uris = soup_server_get_uris(soup);
                // Port 0 was asked for, so the number the system picked has to be read back from
                // the server.
                if (uris) port = g_uri_get_port(static_cast<GUri*>(uris->data));
                g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
            }
            if (err) g_error_free(err);
            g_object_unref(addr);
            {
                std::lock_guard<std::mutex> g(m);
                ready = true;
            }
            cv.notify_all();
            if (port > 0) g_main_loop_run(loop);
            // Cleanup stays on this thread because the set of streams has no lock. Streams the
            // disconnect did not finish are freed while the server object still exists.
            soup_server_disconnect(soup);
            while (!streams.empty()) freeStream(*streams.begin());
            g_object_unref(soup);
            soup = nullptr;
            g_main_context_pop_thread_default(ctx);
        });
        std::unique_lock<std::mutex> g(m);
        // The flag covers a notification that came before the wait began, and spurious wakeups.
        cv.wait(g, [&] { return ready; });
        return ready && port > 0;
    }

    // The loop and context are released only after the join, since the thread uses both. A second
    // call finds no thread and null pointers and does nothing.
    void stop() {
        if (thread.joinable()) {
            g_main_loop_quit(loop);
            thread.join();
        }
        if (loop) g_main_loop_unref(loop), loop = nullptr;
        if (ctx) g_main_context_unref(ctx), ctx = nullptr;
    }
    ~Server() { stop(); }
};

bool UpdateMirror::startListener() {
    if (server_) return server_->port != 0;
    auto s = std::make_unique<Server>();
    s->mirror = this;
    if (!s->start()) return false;  // the next registration tries again
    // Stored only after a successful start; a failed Server is destroyed on return, which joins
    // its thread.
    server_ = std::move(s);
    return true;
}

UpdateMirror::UpdateMirror() = default;

// Resetting the server joins its thread, so no request can call back into the mirror while its
// members are destroyed.
UpdateMirror::~UpdateMirror() {
    stopJobs();
    server_.reset();
}

// Takes no lock itself, for callers that already hold queue_; port() would lock the same
// non-recursive mutex again.
int UpdateMirror::serverPortLocked() const { return server_ ? server_->port : 0; }

int UpdateMirror::port() const {
    std::lock_guard<std::mutex> g(queue_);
    return server_ ? server_->port : 0;
}

int UpdateMirror::openStreams() const {
    std::lock_guard<std::mutex> g(queue_);
    return server_ ? server_->open.load() : 0;
}

}  // namespace ambrelle
