#include "onboarding/Animate.hpp"

#include "onboarding/Look.hpp"

#include <cstdio>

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

namespace {

struct Count {
    double shown = 0, target = 0;
    std::shared_ptr<Animation> move;
};

}  // namespace

void countTo(Gtk::Label& label, double value, std::function<std::string(double)> text) {
    static const char* key = "ambrelle-count";
    auto* c = static_cast<Count*>(g_object_get_data(G_OBJECT(label.gobj()), key));
    if (!c) {
        c = new Count{value, value, nullptr};
        g_object_set_data_full(G_OBJECT(label.gobj()), key, c, [](gpointer p) { delete static_cast<Count*>(p); });
        label.set_text(text(value));
        return;
    }
    if (value == c->target) return;
    if (c->move) c->move->stop();
    const double from = c->shown;
    c->target = value;
    c->move = animate(label, springCurve(), [&label, c, from, value, text](double p) {
        c->shown = from + (value - from) * p;
        label.set_text(text(c->shown));
    });
}

void setOffset(Gtk::Widget& w, double dy) {
    static const char* key = "ambrelle-offset";
    auto* provider = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(w.gobj()), key));
    if (!provider) {
        provider = gtk_css_provider_new();
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_style_context_add_provider(gtk_widget_get_style_context(w.gobj()), GTK_STYLE_PROVIDER(provider),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 3);
        G_GNUC_END_IGNORE_DEPRECATIONS
        g_object_set_data_full(G_OBJECT(w.gobj()), key, provider, g_object_unref);
    }
    char css[96];
    std::snprintf(css, sizeof css, "* { transform: translateY(%.2fpx); }", dy);
    gtk_css_provider_load_from_data(provider, css, -1);
}

}  // namespace ambrelle::onboarding
