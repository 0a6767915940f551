#pragma once
// Coalesces a burst of model changes into one refresh when the loop next goes idle.
// The refresh runs ahead of layout and drawing: an animating view keeps the frame clock busy,
// and at the default idle priority a refresh would wait behind it for as long as it animates.
#include <functional>
#include <utility>

#include <glibmm/main.h>

namespace ambrelle {

class IdleRefresh {
public:
    explicit IdleRefresh(std::function<void()> refresh) : refresh_(std::move(refresh)) {}
    IdleRefresh(const IdleRefresh&) = delete;
    IdleRefresh& operator=(const IdleRefresh&) = delete;
    // A refresh still queued must not reach a view that is gone.
    ~IdleRefresh() { idle_.disconnect(); }

    void schedule() {
        if (pending_) return;
        pending_ = true;
        // Above the frame clock: a view that draws every frame must not hold refreshes back.
        idle_ = Glib::signal_idle().connect([this] {
            pending_ = false;
            refresh_();
            return false;
        }, Glib::PRIORITY_HIGH_IDLE);
    }

private:
    std::function<void()> refresh_;
    bool pending_ = false;
    sigc::connection idle_;
};

}  // namespace ambrelle
