#pragma once
// The main context: every model field is owned by it. Workers hand results back with post().
// Timers run on an injectable clock so tests move time instead of sleeping.
#include <cstdint>
#include <functional>
#include <memory>

namespace ambrelle::platform {

using TimerId = std::uint64_t;

class MainLoop {
public:
    virtual ~MainLoop() = default;

    // The loop the application uses. Defaults to the GLib default main context.
    static MainLoop& shared();
    // Tests install a ManualLoop; passing nullptr goes back to the GLib loop.
    static void setShared(MainLoop* loop);

    // Thread-safe: runs fn on the main context, in posting order.
    virtual void post(std::function<void()> fn) = 0;
    // Main thread only. A one-shot timer after `seconds`; returns an id for cancel().
    virtual TimerId after(double seconds, std::function<void()> fn) = 0;
    // Main thread only. A repeating timer every `seconds`.
    virtual TimerId every(double seconds, std::function<void()> fn) = 0;
    // Cancelling an id that already fired or is unknown does nothing.
    virtual void cancel(TimerId id) = 0;
    // Monotonic seconds of this loop's clock.
    virtual double now() const = 0;
    // True on the thread that runs the loop.
    virtual bool isMainThread() const = 0;
    // Runs the loop until pred() holds or `timeoutSeconds` of real time pass. Returns pred().
    // Used by start-up waits and tests; never called from a callback of this loop.
    virtual bool runUntil(const std::function<bool()>& pred, double timeoutSeconds) = 0;
};

// RAII handle of one timer: cancelled when reset or destroyed.
class Timer {
public:
    Timer() = default;
    Timer(MainLoop& loop, TimerId id) : loop_(&loop), id_(id) {}
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    Timer(Timer&& o) noexcept : loop_(o.loop_), id_(o.id_) { o.id_ = 0; }
    Timer& operator=(Timer&& o) noexcept;
    ~Timer() { reset(); }
    void reset();
    bool active() const { return id_ != 0; }
    // Called by a one-shot's own callback so reset() does not cancel a fired timer twice.
    void release() { id_ = 0; }

private:
    MainLoop* loop_ = nullptr;
    TimerId id_ = 0;
};

// A loop whose clock only moves when the test says so. post() is thread-safe.
class ManualLoop final : public MainLoop {
public:
    ManualLoop();
    ~ManualLoop() override;
    void post(std::function<void()> fn) override;
    TimerId after(double seconds, std::function<void()> fn) override;
    TimerId every(double seconds, std::function<void()> fn) override;
    void cancel(TimerId id) override;
    double now() const override;
    bool isMainThread() const override;
    bool runUntil(const std::function<bool()>& pred, double timeoutSeconds) override;

    // Runs everything posted so far (and what that posts). Returns how many ran.
    int drain();
    // Moves the clock forward, firing due timers in time order and draining posts between them.
    void advance(double seconds);
    // Number of timers still pending.
    int pendingTimers() const;
    // Seconds until the next timer fires, or a negative value when none is pending.
    double nextTimerIn() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Installs a ManualLoop as the shared loop for the lifetime of the guard.
class ScopedManualLoop {
public:
    ScopedManualLoop() { MainLoop::setShared(&loop); }
    ~ScopedManualLoop() { MainLoop::setShared(nullptr); }
    ManualLoop loop;
};

}  // namespace ambrelle::platform
