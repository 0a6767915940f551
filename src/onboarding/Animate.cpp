#include "onboarding/Animate.hpp"

#include "onboarding/Look.hpp"

namespace ambrelle::onboarding {

void Animation::stop() {
    if (tick_ && widget_) widget_->remove_tick_callback(tick_);
    tick_ = 0;
    gone_.disconnect();
}

Animation::~Animation() { stop(); }

std::shared_ptr<Animation> animate(Gtk::Widget& w, Curve curve, std::function<void(double)> step, bool reducible) {
    auto a = std::make_shared<Animation>();
    if ((reducible && Motion::reduced()) || !w.get_mapped() || curve.duration() <= 0) {
        step(1);
        return a;
    }
    a->widget_ = &w;
    std::weak_ptr<Animation> weak = a;
    auto start = std::make_shared<gint64>(0);
    // The widget may go before the animation ends: stop ticking with it.
    a->gone_ = w.signal_unmap().connect([weak, step] {
        if (auto self = weak.lock(); self && self->tick_) {
            self->stop();
            step(1);
        }
    });
    // The tick owns the animation until it ends, so callers may drop their handle.
    a->tick_ = w.add_tick_callback([self = a, start, curve, step](const Glib::RefPtr<Gdk::FrameClock>& clock) {
        if (!self->tick_) return false;
        const gint64 now = clock->get_frame_time();
        if (!*start) *start = now;
        const double t = (now - *start) / 1e6;
        if (t >= curve.duration()) {
            self->tick_ = 0;
            self->gone_.disconnect();
            step(1);
            return false;
        }
        step(curve.at(t));
        return true;
    });
    step(0);
    return a;
}

}  // namespace ambrelle::onboarding
