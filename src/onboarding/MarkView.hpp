#pragma once
// The animated logo mark, drawn with Cairo from its pose at each frame; the soft halo behind the
// large mark; and the loading and mini forms that screens place.
#include <gtkmm.h>

#include "onboarding/MarkPose.hpp"

namespace ambrelle::onboarding {

class MarkView : public Gtk::DrawingArea {
public:
    explicit MarkView(bool paused = false, bool mini = false);
    ~MarkView() override;

    // Stores still (reduced motion), paused and mini, each acting only on a change.
    void update(bool paused, bool mini);
    void setPaused(bool paused);
    bool still() const { return still_; }
    bool paused() const { return paused_; }
    bool mini() const { return mini_; }
    bool ticking() const { return tick_ != 0; }
    // Seconds of unpaused animation since the mark was last built.
    double time() const { return t_; }
    MarkPose pose() const;

private:
    void rebuild();
    void sync();
    void draw(const Cairo::RefPtr<Cairo::Context>& cr, int w, int h);

    bool still_ = false, paused_ = false, mini_ = false;
    double t_ = 0;
    gint64 lastFrame_ = 0;
    guint tick_ = 0;
    int builtW_ = 0, builtH_ = 0;
};

class MarkHalo : public Gtk::DrawingArea {
public:
    MarkHalo();
};

// A full mark over its halo, `size` square, labelled "Loading".
Gtk::Widget* makeLoadingMark(int size = 280);
// A compact fast mark, `size` square, labelled "Loading".
Gtk::Widget* makeMiniMark(int size = 22);

}  // namespace ambrelle::onboarding
