#include "platform/MainLoop.hpp"

#include <glib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace ambrelle::platform {

Timer& Timer::operator=(Timer&& o) noexcept {
    if (this != &o) {
        reset();
        loop_ = o.loop_;
        id_ = o.id_;
        o.id_ = 0;
    }
    return *this;
}

void Timer::reset() {
    if (loop_ && id_) loop_->cancel(id_);
    id_ = 0;
}

namespace {

// The GLib default main context.
class GLibLoop final : public MainLoop {
public:
    GLibLoop() : owner_(std::this_thread::get_id()) {}

    void post(std::function<void()> fn) override {
        // Always queued on the default context: g_main_context_invoke would run the function at
        // once on whichever thread calls while nobody iterates the context, a worker included.
        auto* box = new std::function<void()>(std::move(fn));
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(
            source,
            [](gpointer p) -> gboolean {
                (*static_cast<std::function<void()>*>(p))();
                return G_SOURCE_REMOVE;
            },
            box, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
        g_source_attach(source, g_main_context_default());
        g_source_unref(source);
    }

    TimerId after(double seconds, std::function<void()> fn) override { return add(seconds, std::move(fn), false); }
    TimerId every(double seconds, std::function<void()> fn) override { return add(seconds, std::move(fn), true); }

    void cancel(TimerId id) override {
        std::lock_guard lk(mu_);
        auto it = sources_.find(id);
        if (it == sources_.end()) return;
        guint src = it->second;
        sources_.erase(it);
        g_source_remove(src);
    }

    double now() const override { return g_get_monotonic_time() / 1e6; }

    bool isMainThread() const override { return g_main_context_is_owner(g_main_context_default()) || std::this_thread::get_id() == owner_; }

    bool runUntil(const std::function<bool()>& pred, double timeoutSeconds) override {
        const double end = now() + timeoutSeconds;
        while (!pred()) {
            if (now() >= end) return pred();
            g_main_context_iteration(nullptr, FALSE);
            if (!g_main_context_pending(nullptr)) g_usleep(2000);
        }
        return true;
    }

private:
    struct Box {
        GLibLoop* self;
        TimerId id;
        bool repeat;
        std::function<void()> fn;
    };

    TimerId add(double seconds, std::function<void()> fn, bool repeat) {
        TimerId id = ++next_;
        auto* box = new Box{this, id, repeat, std::move(fn)};
        guint ms = seconds <= 0 ? 0 : static_cast<guint>(seconds * 1000.0 + 0.5);
        guint src = g_timeout_add_full(
            G_PRIORITY_DEFAULT, ms,
            [](gpointer p) -> gboolean {
                auto* b = static_cast<Box*>(p);
                if (!b->repeat) {
                    std::lock_guard lk(b->self->mu_);
                    b->self->sources_.erase(b->id);
                }
                auto fn = b->fn;  // the callback may cancel its own timer
                fn();
                return b->repeat ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
            },
            box, [](gpointer p) { delete static_cast<Box*>(p); });
        std::lock_guard lk(mu_);
        sources_[id] = src;
        return id;
    }

    std::thread::id owner_;
    std::atomic<TimerId> next_{0};
    std::mutex mu_;
    std::map<TimerId, guint> sources_;
};

std::atomic<MainLoop*> g_override{nullptr};

}  // namespace

MainLoop& MainLoop::shared() {
    if (MainLoop* o = g_override.load()) return *o;
    static GLibLoop loop;
    return loop;
}

void MainLoop::setShared(MainLoop* loop) { g_override.store(loop); }

struct ManualLoop::Impl {
    struct Entry {
        double due;
        double interval;  // 0 for one-shots
        std::function<void()> fn;
    };
    mutable std::mutex mu;
    std::condition_variable cv;
    std::deque<std::function<void()>> posted;
    std::map<TimerId, Entry> timers;
    TimerId next = 0;
    double clock = 1000.0;  // arbitrary, non-zero start
    std::thread::id owner = std::this_thread::get_id();
};

ManualLoop::ManualLoop() : d(std::make_unique<Impl>()) {}
ManualLoop::~ManualLoop() = default;

void ManualLoop::post(std::function<void()> fn) {
    // Woken under the lock: once the loop's thread can see the work, the poster touches nothing
    // of the loop, which may then end.
    std::lock_guard lk(d->mu);
    d->posted.push_back(std::move(fn));
    d->cv.notify_all();
}

TimerId ManualLoop::after(double seconds, std::function<void()> fn) {
    std::lock_guard lk(d->mu);
    TimerId id = ++d->next;
    d->timers[id] = {d->clock + std::max(0.0, seconds), 0.0, std::move(fn)};
    return id;
}

TimerId ManualLoop::every(double seconds, std::function<void()> fn) {
    std::lock_guard lk(d->mu);
    TimerId id = ++d->next;
    double iv = std::max(seconds, 1e-6);
    d->timers[id] = {d->clock + iv, iv, std::move(fn)};
    return id;
}

void ManualLoop::cancel(TimerId id) {
    std::lock_guard lk(d->mu);
    d->timers.erase(id);
}

double ManualLoop::now() const {
    std::lock_guard lk(d->mu);
    return d->clock;
}

bool ManualLoop::isMainThread() const { return std::this_thread::get_id() == d->owner; }

int ManualLoop::drain() {
    int ran = 0;
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lk(d->mu);
            if (d->posted.empty()) return ran;
            fn = std::move(d->posted.front());
            d->posted.pop_front();
        }
        fn();
        ++ran;
    }
}

void ManualLoop::advance(double seconds) {
    double target;
    {
        std::lock_guard lk(d->mu);
        target = d->clock + seconds;
    }
    drain();
    for (;;) {
        TimerId id = 0;
        std::function<void()> fn;
        {
            std::lock_guard lk(d->mu);
            double best = target + 1;
            for (auto& [tid, e] : d->timers) {
                if (e.due <= target && e.due < best) {
                    best = e.due;
                    id = tid;
                }
            }
            if (!id) {
                d->clock = target;
                break;
            }
            auto& e = d->timers[id];
            d->clock = std::max(d->clock, e.due);
            fn = e.fn;
            if (e.interval > 0)
                e.due += e.interval;
            else
                d->timers.erase(id);
        }
        fn();
        drain();
    }
    drain();
}

int ManualLoop::pendingTimers() const {
    std::lock_guard lk(d->mu);
    return static_cast<int>(d->timers.size());
}

double ManualLoop::nextTimerIn() const {
    std::lock_guard lk(d->mu);
    double best = -1;
    for (auto& [id, e] : d->timers)
        if (best < 0 || e.due - d->clock < best) best = e.due - d->clock;
    return best;
}

bool ManualLoop::runUntil(const std::function<bool()>& pred, double timeoutSeconds) {
    // Waits in real time for work that other threads post; the clock does not move.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    for (;;) {
        drain();
        if (pred()) return true;
        std::unique_lock lk(d->mu);
        if (!d->cv.wait_until(lk, end, [&] { return !d->posted.empty(); })) {
            lk.unlock();
            drain();
            return pred();
        }
    }
}

}  // namespace ambrelle::platform
