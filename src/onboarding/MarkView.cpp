/*
 * Draws an animated mark of rings and a core with Cairo, plus a static halo to sit behind it. The
 * state is a clock, t_, advanced by a frame callback. Map, unmap, pause and reduced-motion changes
 * all pass through sync(), which adds or removes that callback, and each tick queues a redraw.
 * draw() then derives a fresh pose from t_ and strokes it. A change of size, form or reduced
 * motion goes through rebuild(), which sets the clock back to zero.
 */
#include "onboarding/MarkView.hpp"

#include <cmath>

#include "onboarding/Look.hpp"
#include "ui/Brand.hpp"
#include "ui/Screens.hpp"

namespace ambrelle::onboarding {

namespace {

void labelLoading(Gtk::Widget& w) {
    Glib::Value<Glib::ustring> label;
    // The value must be initialised with its type before set() can store text in it.
    label.init(label.value_type());
    label.set("Loading");
    w.update_property(Gtk::Accessible::Property::LABEL, label);
}

}  // namespace

MarkView::MarkView(bool paused, bool mini) {
    set_name(mini ? "MiniMark" : "AmbrelleMark");
    set_can_target(false);
    set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) { draw(cr, w, h); });
    signal_map().connect([this] { sync(); });
    signal_unmap().connect([this] { sync(); });
    signal_resize().connect([this](int w, int h) {
        // A resize to the size already built for leaves the running animation alone.
        if (w != builtW_ || h != builtH_) rebuild();
    });
    paused_ = paused;
    mini_ = mini;
    still_ = Motion::reduced();
}

MarkView::~MarkView() {
    // The callback captures this, so it must not outlive the object. Zero means none is
    // registered.
    if (tick_) remove_tick_callback(tick_);
}

void MarkView::update(bool paused, bool mini) {
    const bool still = Motion::reduced();
    // A change of still or mini rebuilds and restarts the clock, while a change of paused alone
    // goes through setPaused() and keeps t_.
    if (still != still_) {
        still_ = still;
        rebuild();
    }
    setPaused(paused);
    if (mini != mini_) {
        mini_ = mini;
        rebuild();
    }
}

void MarkView::setPaused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    sync();
}

MarkPose MarkView::pose() const { return markPose(mini_ ? markCompact() : markFull(), mini_, still_, t_); }

// A rebuild starts every animation afresh, as a new mark would.
void MarkView::rebuild() {
    builtW_ = get_width();
    builtH_ = get_height();
    t_ = 0;
    lastFrame_ = 0;
    sync();
    queue_draw();
}

// Frames are drawn only while the mark is shown and moving; a paused mark keeps its pose.
void MarkView::sync() {
    const bool run = get_mapped() && !still_ && !paused_;
    if (run && !tick_) {
        // Zero marks the first frame after a start, which adds no time, so a spell hidden or
        // paused never counts as animation.
        lastFrame_ = 0;
        tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
            const gint64 now = clock->get_frame_time();
            // Frame times are in microseconds. Frames 16,667 apart add about 0.0167 s, and a stall
            // of 3 s adds just 0.25 s, so the mark doesn't leap ahead.
            if (lastFrame_) t_ += std::min(0.25, (now - lastFrame_) / 1e6);
            lastFrame_ = now;
            queue_draw();
            return true;
        });
    } else if (!run && tick_) {
        remove_tick_callback(tick_);
        // t_ is left as it is, so the next start resumes from the same pose.
        tick_ = 0;
    }
}

void MarkView::draw(const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
    const double s = std::min(w, h);
    if (s <= 0) return;
    const MarkGeometry& g = mini_ ? markCompact() : markFull();
    const MarkPose p = pose();
    // k turns geometry units into pixels: a box of g.box units fills the shorter side.
    const double k = s / g.box;
    cr->translate(w / 2.0, h / 2.0);
    cr->set_line_cap(g.roundCap ? Cairo::Context::LineCap::ROUND : Cairo::Context::LineCap::BUTT);
    for (size_t i = 0; i < g.rings.size(); ++i) {
        const MarkRing& ring = g.rings[i];
        const RingPose& rp = p.rings[i];
        cr->save();
        const Affine& b = rp.breathe;
        // Cairo applies the last transform to points first: they are scaled by k, then rotated,
        // then breathed. Breathing therefore acts along the widget's axes and does not turn with
        // the ring.
        cr->transform(Cairo::Matrix(b.xx, b.yx, b.xy, b.yy, 0, 0));
        cr->rotate(rp.angle);
        cr->scale(k, k);
        cr->begin_new_path();
        for (int j = 0; j < ring.n; ++j) {
            const double a = 2 * M_PI * j / ring.n;
            if (ring.dash == 0) {
                cr->move_to(ring.r0 * std::cos(a), ring.r0 * std::sin(a));
                cr->line_to(ring.r1 * std::cos(a), ring.r1 * std::sin(a));
            } else {
                // An arc of length dash at radius r0 spans dash / r0 radians, half to each side of
                // a. A dash of 2 at radius 10 runs from a - 0.1 to a + 0.1.
                const double half = ring.dash / (2 * ring.r0);
                // Without a new sub-path, arc() would draw a line from the end of the previous
                // dash.
                cr->begin_new_sub_path();
                cr->arc(0, 0, ring.r0, a - half, a + half);
            }
        }
        // The stroke happens before restore(), so the width is in geometry units and scales with
        // k.
        cr->set_line_width(g.width);
        cr->set_source_rgb(rp.colour.r, rp.colour.g, rp.colour.b);
        cr->stroke();
        cr->restore();
    }
    // The core: a soft glow under a small disc, breathing in size and opacity.
    const double c = k * g.coreR;
    const Rgb rest = rgbOf(markTint(g.core, 0));
    // Glow and disc are combined in a group so that the opacity applies to both as one picture.
    // Popping the group also undoes the core's scale.
    cr->push_group();
    cr->scale(p.coreScale, p.coreScale);
    // The radius is half the diagonal of the square filled below, so the glow reaches zero at its
    // corners.
    auto glow = Cairo::RadialGradient::create(0, 0, 0, 0, 0, 2.4 * c * std::sqrt(2.0));
    glow->add_color_stop_rgba(0, rest.r, rest.g, rest.b, 0.5);
    glow->add_color_stop_rgba(1, rest.r, rest.g, rest.b, 0);
    cr->rectangle(-2.4 * c, -2.4 * c, 4.8 * c, 4.8 * c);
    cr->set_source(glow);
    cr->fill();
    cr->arc(0, 0, c, 0, 2 * M_PI);
    cr->set_source_rgb(p.coreColour.r, p.coreColour.g, p.coreColour.b);
    cr->fill();
    cr->pop_group_to_source();
    cr->paint_with_alpha(p.coreOpacity);
}

MarkHalo::MarkHalo() {
    set_name("MarkHalo");
    set_can_target(false);
    set_draw_func([](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
        // The radius goes a quarter past the half side: at size 280 it is 175, not 140.
        const double r = 0.5 * std::min(w, h) * 1.25;
        auto g = Cairo::RadialGradient::create(w / 2.0, h / 2.0, 0, w / 2.0, h / 2.0, r);
        const Gdk::RGBA* stops[3] = {&Brand::pink(), &Brand::purple(), &Brand::cyan()};
        const double alpha[3] = {0.16, 0.08, 0.03};
        for (int i = 0; i < 3; ++i)
            g->add_color_stop_rgba(i / 3.0, stops[i]->get_red(), stops[i]->get_green(), stops[i]->get_blue(), alpha[i]);
        g->add_color_stop_rgba(1, 0, 0, 0, 0);
        cr->arc(w / 2.0, h / 2.0, r, 0, 2 * M_PI);
        cr->set_source(g);
        cr->fill();
    });
}

Gtk::Widget* makeLoadingMark(int size) {
    auto* box = Gtk::make_managed<Gtk::Overlay>();
    box->set_name("LoadingMark");
    auto* halo = Gtk::make_managed<MarkHalo>();
    halo->set_size_request(size, size);
    // The halo is the overlay's main child and so sets its size. The mark is laid on top of it.
    box->set_child(*halo);
    auto* mark = Gtk::make_managed<MarkView>();
    mark->set_size_request(size, size);
    box->add_overlay(*mark);
    box->set_halign(Gtk::Align::CENTER);
    box->set_valign(Gtk::Align::CENTER);
    box->set_can_target(false);
    labelLoading(*box);
    return box;
}

Gtk::Widget* makeMiniMark(int size) {
    auto* mark = Gtk::make_managed<MarkView>(false, true);
    mark->set_size_request(size, size);
    mark->set_halign(Gtk::Align::CENTER);
    mark->set_valign(Gtk::Align::CENTER);
    labelLoading(*mark);
    return mark;
}

}  // namespace ambrelle::onboarding

// The factories for the mini and loading marks take the default sizes, 22 and 280.
AMBRELLE_SCREEN("AmbrelleMark", [] { return Gtk::make_managed<ambrelle::onboarding::MarkView>(); });
AMBRELLE_SCREEN("MarkHalo", [] { return Gtk::make_managed<ambrelle::onboarding::MarkHalo>(); });
AMBRELLE_SCREEN("MiniMark", [] { return ambrelle::onboarding::makeMiniMark(); });
AMBRELLE_SCREEN("LoadingMark", [] { return ambrelle::onboarding::makeLoadingMark(); });
