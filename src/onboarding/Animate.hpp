#pragma once
// Runs a value along a curve on a widget's frame clock, for the moves CSS cannot express (springs,
// overlays that fade before they go, numbers that count).
#include <functional>
#include <memory>
#include <string>

#include <gtkmm.h>

#include "onboarding/Springs.hpp"

namespace ambrelle::onboarding {

class Animation {
public:
    // Stops without the final call.
    void stop();
    bool running() const { return tick_ != 0; }
    ~Animation();

private:
    friend std::shared_ptr<Animation> animate(Gtk::Widget&, Curve, std::function<void(double)>, bool);
    Gtk::Widget* widget_ = nullptr;
    guint tick_ = 0;
    sigc::connection gone_;
};

// Calls `step` with the curve's progress at each frame and last with 1. With `reducible` and
// reduced motion, or on a widget that is not shown, it goes to 1 at once.
std::shared_ptr<Animation> animate(Gtk::Widget& w, Curve curve, std::function<void(double)> step,
                                   bool reducible = true);

// Shows `text(v)` in `label` while v counts on the shared spring from the value it showed last to
// `value`; a first value, or reduced motion, shows at once.
void countTo(Gtk::Label& label, double value, std::function<std::string(double)> text);

// A glowing button that shrinks and tightens its glow on the press spring while it is held, and
// springs back when let go; a change mid-way turns back from where it is. Reduced motion jumps.
void springPress(Gtk::Button& b, const std::string& glowHex);
// How far the press shows: 0 at rest, 1 fully pressed (may overshoot a little); -1 without the spring.
double pressShown(Gtk::Button& b);

// Moves `w` by (0, dy) px through the widget's own style: no layout change, so it can run per frame.
void setOffset(Gtk::Widget& w, double dy);

}  // namespace ambrelle::onboarding
