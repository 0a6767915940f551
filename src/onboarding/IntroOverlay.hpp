#pragma once
// The opening sequence over the whole main window: a dark field, the tunnel flying its intro
// (or blooming, in the short form), the wordmark rising near the bottom, and then a fade. A
// click, a key or the end of the timeline finishes it once, and the model hears of it after the fade.
#include <functional>
#include <memory>

#include <gtkmm.h>

#include "onboarding/Animate.hpp"
#include "onboarding/IntroTimeline.hpp"

namespace ambrelle::onboarding {

class TunnelView;

class IntroOverlay : public Gtk::Overlay {
public:
    // `done` runs once after the fade; by default it tells the central model.
    explicit IntroOverlay(std::function<void()> done = {});
    ~IntroOverlay() override;

    void finish();
    bool film() const { return film_; }
    bool started() const { return started_; }
    bool gone() const { return finish_.gone(); }
    bool wordmarkShown() const { return wordmark_; }
    bool capturesKeys() const { return keys_ != nullptr; }
    TunnelView* tunnel() const { return tunnel_; }

private:
    void appear();
    void disappear();
    void start();
    void schedule();
    void removeKeys();
    void drawWordmark(const Cairo::RefPtr<Cairo::Context>& cr, int w, int h);

    std::function<void()> done_;
    Gtk::Box field_;
    Gtk::Box tunnelSlot_;
    Gtk::DrawingArea wordmarkArea_;
    Gtk::Label skip_;
    TunnelView* tunnel_ = nullptr;
    Glib::RefPtr<Gtk::EventControllerKey> keys_;
    Gtk::Window* keysOn_ = nullptr;
    IntroFinish finish_;
    bool film_ = false, started_ = false, wordmark_ = false;
    double rise_ = 0;  // the wordmark's fade-in, 0 to 1
    std::shared_ptr<Animation> wordmarkMove_, fade_;
    // Bumped at each showing, so tasks of an earlier one find themselves stale.
    std::shared_ptr<int> showing_ = std::make_shared<int>(0);
};

}  // namespace ambrelle::onboarding
