/*
 * Plays the opening sequence over its whole area: a tunnel, then the wordmark, then a fade that
 * hands over to the callback or the model. Mapping begins a showing: appear resets the state,
 * start builds the tunnel, and schedule queues the wordmark and the end. A click, a key or the
 * timer leads to finish. The shared counter showing_ ties delayed calls to the showing that queued
 * them, so it must change whenever older calls are to lapse.
 */
#include "onboarding/IntroOverlay.hpp"

#include "app/AppModel.hpp"
#include "onboarding/Look.hpp"
#include "onboarding/TunnelView.hpp"
#include "platform/Env.hpp"
#include "text/Copy.hpp"
#include "ui/Brand.hpp"
#include "ui/Screens.hpp"

namespace ambrelle::onboarding {

namespace {

// Runs `fn` after `seconds` unless the showing that asked for it has passed.
void after(double seconds, const std::shared_ptr<int>& showing, std::function<void()> fn) {
    // The weak pointer covers an overlay that has been destroyed, the number one that is shown
    // again: a call queued at 3 does nothing once appear has made it 4.
    std::weak_ptr<int> weak = showing;
    const int at = *showing;
    auto run = [weak, at, fn] {
        if (auto s = weak.lock(); s && *s == at) fn();
    };
    if (seconds <= 0) Glib::signal_idle().connect_once(run);
    else Glib::signal_timeout().connect_once(run, static_cast<unsigned>(seconds * 1000));
}

}  // namespace

IntroOverlay::IntroOverlay(std::function<void()> done) : done_(std::move(done)) {
    installOnboardingStyles();
    set_name("intro-overlay");
    set_hexpand(true);
    set_vexpand(true);
    set_can_target(true);
    field_.add_css_class("ambrelle-void");
    field_.set_hexpand(true);
    field_.set_vexpand(true);
    set_child(field_);
    tunnelSlot_.set_hexpand(true);
    tunnelSlot_.set_vexpand(true);
    // The layers above the field let clicks through, so they reach the gesture on the overlay
    // itself.
    tunnelSlot_.set_can_target(false);
    add_overlay(tunnelSlot_);
    wordmarkArea_.set_name("intro-wordmark");
    wordmarkArea_.set_can_target(false);
    wordmarkArea_.set_hexpand(true);
    wordmarkArea_.set_vexpand(true);
    wordmarkArea_.set_draw_func(
        [this](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) { drawWordmark(cr, w, h); });
    add_overlay(wordmarkArea_);
    skip_.set_text(Copy::Intro::skip());
    skip_.set_name("intro-skip");
    skip_.add_css_class("intro-skip");
    skip_.set_halign(Gtk::Align::END);
    skip_.set_valign(Gtk::Align::END);
    skip_.set_margin(18);
    skip_.set_can_target(false);
    add_overlay(skip_);

    auto click = Gtk::GestureClick::create();
    click->signal_pressed().connect([this](int, double, double) { finish(); });
    add_controller(click);

    signal_map().connect([this] { appear(); });
    signal_unmap().connect([this] { disappear(); });
}

IntroOverlay::~IntroOverlay() {
    // Delayed calls capture `this`; the new number makes those still pending lapse.
    ++*showing_;
    removeKeys();
}

void IntroOverlay::appear() {
    ++*showing_;
    // Read at each showing, because the same overlay can be mapped again with another value in the
    // model.
    film_ = AppModel::shared().intro.get() == std::optional<std::string>("film");
    finish_.reset();
    started_ = wordmark_ = false;
    rise_ = 0;
    set_opacity(1);
    skip_.set_visible(introTimeline(film_, false).skipHint);
    // A tunnel from an earlier showing is taken out, and start makes a new one. The pointer is
    // cleared because the slot held the managed widget.
    if (tunnel_) {
        tunnelSlot_.remove(*tunnel_);
        tunnel_ = nullptr;
    }
    wordmarkArea_.queue_draw();

    // Capture phase on the window: the key ends the intro and goes no further.
    removeKeys();
    if (auto* win = dynamic_cast<Gtk::Window*>(get_root())) {
        keys_ = Gtk::EventControllerKey::create();
        keys_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        keys_->signal_key_pressed().connect(
            [this](guint, guint, Gdk::ModifierType) {
                // A modifier pressed alone, such as Shift, does not end the intro and is passed
                // on.
                if (auto ev = keys_->get_current_event(); ev && ev->is_modifier()) return false;
                finish();
                return true;
            },
            false);
        win->add_controller(keys_);
        // The controller must be removed from the window it was added to, and get_root() may no
        // longer give that window by then.
        keysOn_ = win;
    }

    // During a delay only the plain field shows, but keys and clicks already end the intro.
    const double delay = introDelay(platform::Env::get("AMBRELLE_INTRO_DELAY"));
    if (delay > 0) after(delay, showing_, [this] { start(); });
    else start();
}

void IntroOverlay::disappear() { removeKeys(); }

void IntroOverlay::removeKeys() {
    if (keys_ && keysOn_) keysOn_->remove_controller(keys_);
    keys_.reset();
    keysOn_ = nullptr;
}

void IntroOverlay::start() {
    started_ = true;
    const IntroTimeline tl = introTimeline(film_, Motion::reduced());
    tunnel_ = Gtk::make_managed<TunnelView>(TunnelStyle::of(tl.tunnel));
    tunnelSlot_.append(*tunnel_);
    schedule();
}

void IntroOverlay::schedule() {
    const IntroTimeline tl = introTimeline(film_, Motion::reduced());
    after(tl.wordmarkAt, showing_, [this] {
        wordmark_ = true;
        // Fades in while rising 8 px; the intro keeps this move under reduced motion too.
        wordmarkMove_ = animate(
            wordmarkArea_, easeCurve(Ease::out, 0.8),
            [this](double p) {
                rise_ = p;
                wordmarkArea_.queue_draw();
            },
            false);
    });
    after(tl.finishAt, showing_, [this] { finish(); });
}

void IntroOverlay::finish() {
    // A click, a key and the timer can all arrive in one showing. Only the first gets past this
    // line, so the end is reported once.
    if (!finish_.finish()) return;
    removeKeys();
    // The fade is not reducible, so it takes its full time under reduced motion too and ends
    // together with the timeout below, which uses the same `d`.
    const double d = introTimeline(film_, false).fadeOut;
    fade_ = animate(*this, easeCurve(Ease::inOut, d), [this](double p) { set_opacity(1 - p); }, false);
    // The timeout holds a copy of the callback and not `this`, so it can run after the overlay is
    // destroyed.
    auto done = done_;
    // Not tied to this showing: the model must hear the end even if the overlay has gone.
    Glib::signal_timeout().connect_once(
        [done] {
            if (done) done();
            else AppModel::shared().introDone();
        },
        static_cast<unsigned>(d * 1000));
}

void IntroOverlay::drawWordmark(const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
    if (rise_ <= 0) return;
    auto layout = wordmarkArea_.create_pango_layout("ambrelle");
    Pango::FontDescription font("Sans Bold 48");
    layout->set_font_description(font);
    int lw = 0, lh = 0;
    layout->get_pixel_size(lw, lh);
    if (lw <= 0 || lh <= 0) return;
    // Scales the text to 240 px wide whatever font is found: a 300 px layout gets 0.8. In a width
    // of 1440 the centre is 720 and the word spans 600 to 840.
    const double scale = 240.0 / lw;
    // The word rests at 84% of the height and starts 8 px lower: with h = 900 it moves from 764 up
    // to 756.
    const double cx = 0.5 * w, cy = 0.5 * h + 0.34 * h + (1 - rise_) * 8;
    cr->translate(cx - 120, cy - lh * scale / 2);
    cr->scale(scale, scale);
    auto g = Cairo::LinearGradient::create(0, 0, lw, 0);
    g->add_color_stop_rgb(0, Brand::pink().get_red(), Brand::pink().get_green(), Brand::pink().get_blue());
    g->add_color_stop_rgb(0.5, Brand::purple().get_red(), Brand::purple().get_green(), Brand::purple().get_blue());
    g->add_color_stop_rgb(1, Brand::cyan().get_red(), Brand::cyan().get_green(), Brand::cyan().get_blue());
    // The word is drawn into a group and then painted once with the alpha, so it fades as a whole,
    // gradient included.
    cr->push_group();
    cr->set_source(g);
    layout->add_to_cairo_context(cr);
    cr->fill();
    cr->pop_group_to_source();
    cr->paint_with_alpha(rise_);
}

}  // namespace ambrelle::onboarding

AMBRELLE_SCREEN("IntroOverlay", [] { return Gtk::make_managed<ambrelle::onboarding::IntroOverlay>(); });
