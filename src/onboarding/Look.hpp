#pragma once
// The shared surface and motion of the onboarding and setup screens: the reduce-motion test,
// the frosted card (`Glass`), the two onboarding button styles, the step title and dots, and
// the backdrop those screens sit on.
#include <functional>
#include <memory>
#include <string>

#include <gtkmm.h>

#include "onboarding/TunnelScript.hpp"

namespace ambrelle::onboarding {

namespace Motion {
// Asked afresh at every read: the toolkit's animation setting is off, or AMBRELLE_REDUCE_MOTION is "1".
bool reduced();
// Runs `fn` after `seconds` on the main loop unless `alive` has gone by then.
void later(double seconds, std::weak_ptr<bool> alive, std::function<void()> fn);
}  // namespace Motion

void installOnboardingStyles();

// A frosted panel: its children stacked 14 apart, `padding` inside an 18-point rounded rim.
class Glass : public Gtk::Box {
public:
    explicit Glass(int padding = 24, bool glow = false);
    bool glow() const { return glow_; }

private:
    bool glow_;
};

// The glowing call to action and the plain secondary action.
void glowButton(Gtk::Button& b);
void quietButton(Gtk::Button& b);
Gtk::Button* makeGlowButton(const std::string& title, const std::string& name);
Gtk::Button* makeQuietButton(const std::string& title, const std::string& name);

// Return presses `button` while it is on screen and enabled, wherever the focus is in the window.
void defaultAction(Gtk::Widget& owner, Gtk::Button& button);

// The kicker over a large two-colour title.
class StepTitle : public Gtk::Box {
public:
    StepTitle(const std::string& kicker, const std::string& title, const std::string& accent);
    std::string kicker() const { return kicker_.get_text(); }
    std::string heading() const { return heading_.get_text(); }

private:
    Gtk::Label kicker_;
    Gtk::Label heading_;
};

// Four position dots, one of them wide.
class StepDots : public Gtk::Box {
public:
    explicit StepDots(int current);
    void setCurrent(int current);
    int current() const { return current_; }

private:
    int current_ = -1;
};

// A label in the onboarding classes; wrapping ones start at the leading edge.
Gtk::Label* label(const std::string& text, const std::string& classes, bool wrap = true);
// The toolkit icon standing in for a system symbol name.
Gtk::Image* symbol(const std::string& name, int size);
// The small mark beside a waiting line, and the large one of the ready overlay.
Gtk::Widget* miniMark();
Gtk::Widget* loadingMark(int size);
void clearBox(Gtk::Box& box);
// The shared warning line, wrapping onto as many lines as it needs instead of widening the page.
Gtk::Widget* wrappingWarn(const std::string& text, double size);

class TunnelView;

// The tunnel behind a full-window onboarding screen, with a scrolling centred column
// `width` wide that stands at least 0.92 of the page's height.
class StepPage : public Gtk::Overlay {
public:
    explicit StepPage(int width, TunnelStyle style = TunnelStyle::of(TunnelStyle::Kind::ambient));
    Gtk::Box& column() { return column_; }
    Gtk::ScrolledWindow& scroller() { return scroller_; }
    TunnelView& tunnel() { return *tunnel_; }

private:
    TunnelView* tunnel_ = nullptr;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box column_{Gtk::Orientation::VERTICAL, 22};
};

}  // namespace ambrelle::onboarding
