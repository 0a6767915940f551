#pragma once
// The frame the setup screens share: the framed panel, the centred scrolling page column and
// the thin gradient progress bar, plus the small glyphs and button looks those screens use.
#include <string>

#include <gtkmm.h>

#include "setup/SetupScreens.hpp"

namespace ambrelle {

class AppModel;

namespace setupui {

// A framed panel: its content stacked with 12 pt between items, 16 pt inside the outline.
class Card : public Gtk::Box {
public:
    explicit Card(bool highlight);
    bool highlight() const { return highlight_; }
    void setHighlight(bool on);

private:
    bool highlight_;
};

// At most `max` wide, centred in what it is given. A box, so that its child goes with it.
class WidthClamp : public Gtk::Box {
public:
    WidthClamp(Gtk::Widget& child, int max);
    int maxWidth() const { return max_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    Gtk::Widget& child_;
    int max_;
};

// The scrolling page of a setup screen: a column at most `width` wide (20 pt between items)
// with 40 pt around it, centred in the window.
class PageScroll : public Gtk::ScrolledWindow {
public:
    explicit PageScroll(int width = 640);
    Gtk::Box& column() { return column_; }
    void clear();
    void append(Gtk::Widget& w) { column_.append(w); }

private:
    Gtk::Box column_{Gtk::Orientation::VERTICAL, 20};
    WidthClamp clamp_;
};

// A 6 pt capsule track with the gradient fill; the fill eases to a new value over 0.4 s.
class GradientBar : public Gtk::DrawingArea {
public:
    explicit GradientBar(double value = 0);
    ~GradientBar() override;
    void setValue(double value);
    double value() const { return target_; }
    // The width the fill is drawn at once the animation settles.
    double fillWidth(double width) const { return SetupScreens::barFillWidth(width, target_); }

private:
    void draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);
    double target_ = 0;
    double shown_ = 0;
    double from_ = 0;
    gint64 startedAt_ = 0;
    guint tick_ = 0;
};

// The state of one setup step: check mark, turn-back arrow, warning triangle or in progress.
Gtk::Widget* stepIcon(const std::string& state);
// The animated mark used while waiting.
Gtk::Widget* loadingMark(int size);
// The frosted panel of the models drive screens, 30 pt inside its rim.
Gtk::Box* glass();
// A label in the given look classes; wrapping ones fill the width and start at the leading edge.
Gtk::Label* text(const std::string& s, const std::string& classes, bool wrap = true);
// Adds each of the space-separated look classes to the widget.
void addClasses(Gtk::Widget& w, const std::string& classes);
// The toolkit icon standing in for a system symbol name.
std::string iconFor(const std::string& symbol);
Gtk::Image* symbol(const std::string& name, int size);
// A button with the choice's title, look and name; pressing it performs the choice's action.
Gtk::Button* button(const SetupScreens::Button& b, AppModel& model);
void perform(AppModel& model, SetupScreens::Action action);
void clear(Gtk::Box& box);
void installSetupStyles();

}  // namespace setupui
}  // namespace ambrelle
