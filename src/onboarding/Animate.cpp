/*
 * Drives values along curves and springs from a widget's frame clock and turns them into visible
 * changes. animate is the general runner, and countTo builds on it for numbers in labels.
 * springPress keeps its own spring state because a press can reverse at any moment, while
 * setOffset only writes a transform. State that lasts between calls hangs on the widget as GObject
 * data, so it is freed with the widget and a later call finds it again.
 */
#include "onboarding/Animate.hpp"

#include "onboarding/Look.hpp"

#include <algorithm>
#include <cstdio>

namespace ambrelle::onboarding {

// Can be called repeatedly: the cleared id keeps the callback from being removed twice. The value
// stays where the last frame left it.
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
    // The unmap handler holds the animation weakly, so that only the tick and the caller's handle
    // keep it alive.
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
        // Time counts from the first tick, not from the call, so a late first frame skips nothing.
        // Frame times are in microseconds: a start of 5000000 and a present time of 5250000 give t
        // = 0.25 s.
        if (!*start) *start = now;
        const double t = (now - *start) / 1e6;
        if (t >= curve.duration()) {
            // Returning false removes the callback, so the id is cleared first; otherwise a later
            // stop() would remove it a second time.
            self->tick_ = 0;
            self->gone_.disconnect();
            step(1);
            return false;
        }
        step(curve.at(t));
        return true;
    });
    // Puts the starting value in place before the first tick, so that no frame shows the old
    // state.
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
    // Compared with the target, not the number on show, so repeating a value during its count does
    // not restart it.
    if (value == c->target) return;
    if (c->move) c->move->stop();
    // A count cut short goes on from what the label shows: stopped at 40 and sent to 60, it shows
    // 50 at p = 0.5.
    const double from = c->shown;
    c->target = value;
    c->move = animate(label, springCurve(), [&label, c, from, value, text](double p) {
        c->shown = from + (value - from) * p;
        label.set_text(text(c->shown));
    });
}

namespace {

const char* pressKey = "ambrelle-press";

struct Press {
    SpringMotion motion{pressSpring};
    std::string glow;
    GtkCssProvider* css = nullptr;
    guint tick = 0;
    gint64 last = 0;
    ~Press() {
        if (css) g_object_unref(css);
    }
};

// At rest 1 and 16 px of glow at 0.5; pressed 0.97 and 6 px at 0.2.
void showPress(Press& p) {
    // The spring may overshoot, and the bounds keep the CSS valid then. At 1.1 the blur is 5 px,
    // the alpha 0.17 and the scale 0.967.
    const double v = p.motion.value;
    char css[200];
    std::snprintf(css, sizeof css, "* { box-shadow: 0 4px %.2fpx alpha(%s, %.3f); transform: scale(%.4f); }",
                  std::max(0.0, 16 - 10 * v), p.glow.c_str(), std::clamp(0.5 - 0.3 * v, 0.0, 1.0), 1 - 0.03 * v);
    gtk_css_provider_load_from_data(p.css, css, -1);
}

gboolean pressTick(GtkWidget*, GdkFrameClock* clock, gpointer data) {
    auto& p = *static_cast<Press*>(data);
    const gint64 now = gdk_frame_clock_get_frame_time(clock);
    // `last` is 0 on the first tick of a run, so the spring advances by no time instead of the
    // clock's whole value.
    p.motion.advance(p.last ? (now - p.last) / 1e6 : 0);
    p.last = now;
    showPress(p);
    if (!p.motion.resting()) return G_SOURCE_CONTINUE;
    p.tick = 0;
    return G_SOURCE_REMOVE;
}

void pressTo(Gtk::Widget& w, Press& p, double target) {
    // State flags also change for hover and focus. A target already reached, or already being
    // approached by a running tick, needs nothing.
    if (p.motion.target == target && (p.tick || p.motion.resting())) return;
    p.motion.target = target;
    if (Motion::reduced() || !w.get_mapped()) {
        if (p.tick) gtk_widget_remove_tick_callback(w.gobj(), p.tick);
        p.tick = 0;
        p.motion.value = target;
        p.motion.velocity = 0;
        showPress(p);
        return;
    }
    // The running tick carries on towards the new target from the present value and speed.
    if (!p.tick) {
        p.last = 0;
        p.tick = gtk_widget_add_tick_callback(w.gobj(), pressTick, &p, nullptr);
    }
}

}  // namespace

void springPress(Gtk::Button& b, const std::string& glowHex) {
    // A second call would double the handlers, so the first one stands, along with its glow
    // colour.
    if (g_object_get_data(G_OBJECT(b.gobj()), pressKey)) return;
    auto* p = new Press;
    p->glow = glowHex;
    p->css = gtk_css_provider_new();
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(b.gobj())), GTK_STYLE_PROVIDER(p->css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 3);
    G_GNUC_END_IGNORE_DEPRECATIONS
    showPress(*p);
    // The data goes with the button, after its tick callbacks.
    g_object_set_data_full(G_OBJECT(b.gobj()), pressKey, p, [](gpointer d) { delete static_cast<Press*>(d); });
    b.signal_state_flags_changed().connect([&b, p](Gtk::StateFlags) {
        pressTo(b, *p, (b.get_state_flags() & Gtk::StateFlags::ACTIVE) == Gtk::StateFlags::ACTIVE ? 1 : 0);
    });
    // Taken off screen mid-press: it stands at rest when it comes back.
    b.signal_unmap().connect([&b, p] {
        if (p->tick) gtk_widget_remove_tick_callback(GTK_WIDGET(b.gobj()), p->tick);
        p->tick = 0;
        p->motion = SpringMotion{pressSpring, 0, 0, 0};
        showPress(*p);
    });
}

double pressShown(Gtk::Button& b) {
    auto* p = static_cast<Press*>(g_object_get_data(G_OBJECT(b.gobj()), pressKey));
    return p ? p->motion.value : -1;
}

void setOffset(Gtk::Widget& w, double dy) {
    static const char* key = "ambrelle-offset";
    auto* provider = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(w.gobj()), key));
    // One provider serves the widget for good and is reloaded at each call, so a new offset
    // replaces the last one and does not add to it.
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
