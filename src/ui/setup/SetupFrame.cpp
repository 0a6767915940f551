/*
 * Builds the shared pieces of the setup screens: panels, the scrolling page column, the progress
 * bar, glyphs, labels and buttons. The widget builders return managed widgets, so the container
 * they are put in owns them. Looks come from CSS classes that installSetupStyles() defines once
 * for the display, while GradientBar paints itself with Cairo and moves its fill on the frame
 * clock. A press on a button made here goes through perform(), which maps the choice's action to a
 * call on the model or to the support request.
 */
#include "ui/setup/SetupFrame.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "app/AppModel.hpp"
#include "app/SupportSeam.hpp"
#include "onboarding/Animate.hpp"
#include "ui/Brand.hpp"
#include "ui/Screens.hpp"

namespace ambrelle::setupui {

namespace {

// Adds a closed path and leaves the filling to the caller. The radius is held to half the smaller
// side: for w = 220 and h = 6 it is 3, with the arcs centred at x + 217 and x + 3. The new
// sub-path keeps Cairo from drawing a line from an earlier point to the first arc.
void capsule(const Cairo::RefPtr<Cairo::Context>& cr, double x, double w, double h) {
    const double r = std::min(h / 2, w / 2);
    cr->begin_new_sub_path();
    cr->arc(x + w - r, r, r, -M_PI / 2, M_PI / 2);
    cr->arc(x + r, h - r, r, M_PI / 2, 3 * M_PI / 2);
    cr->close_path();
}

// Unpacks a 0xRRGGBB number into Cairo's 0 to 1 channels: 0x3FB8FF gives 63/255, 184/255 and 1.
void rgb(const Cairo::RefPtr<Cairo::Context>& cr, std::uint32_t hex, double alpha = 1) {
    cr->set_source_rgba(((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0, (hex & 0xFF) / 255.0, alpha);
}

}  // namespace

// ---------------------------------------------------------------- Card

Card::Card(bool highlight) : Gtk::Box(Gtk::Orientation::VERTICAL, 12), highlight_(!highlight) {
    installSetupStyles();
    add_css_class("setup-card");
    set_hexpand(true);
    set_halign(Gtk::Align::FILL);
    // highlight_ was initialised to the opposite of the wanted value, so this call gets past the
    // equality check in setHighlight() and really applies the class.
    setHighlight(highlight);
}

// The flag and the CSS class change together. Toggling the class elsewhere would leave highlight_
// stale and make the early return skip a needed change.
void Card::setHighlight(bool on) {
    if (on == highlight_) return;
    highlight_ = on;
    if (on) add_css_class("highlight");
    else remove_css_class("highlight");
}

// ---------------------------------------------------------------- WidthClamp

WidthClamp::WidthClamp(Gtk::Widget& child, int max) : child_(child), max_(max) {
    // The child is held by reference as well as appended, because the vfuncs below measure and
    // place it directly.
    append(child_);
    // Our own measuring instead of the box's.
    gtk_widget_set_layout_manager(GTK_WIDGET(gobj()), nullptr);
}

// The child's text wraps, so its height depends on the width it gets. GTK must therefore settle
// the width first and then ask for the height.
Gtk::SizeRequestMode WidthClamp::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH; }

// Passes the child's own sizes on, with the width limit worked in. It has to agree with
// size_allocate_vfunc(), or the child gets a height measured for another width.
void WidthClamp::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                               int& minimumBaseline, int& naturalBaseline) const {
    // A height asked for a width of 1000 with a limit of 640 is measured at 640, the width the
    // child will really have. Measured at 1000, wrapped text would report too few lines and be cut
    // off.
    if (orientation == Gtk::Orientation::VERTICAL && forSize >= 0) forSize = std::min(forSize, max_);
    child_.measure(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
    if (orientation == Gtk::Orientation::HORIZONTAL) {
        // The limit lowers the natural width but never goes under the child's minimum. With a
        // limit of 640, a natural 900 becomes 640, while a minimum of 700 gives 700.
        natural = std::max(minimum, std::min(natural, max_));
        // Baselines have a meaning only for vertical measuring; -1 tells GTK there is none.
        minimumBaseline = naturalBaseline = -1;
    }
}

// Gives the child at most max_, but not less than its minimum, and splits the rest evenly. A width
// of 1000 with a limit of 640 puts the child at x = 180. The height and baseline pass through
// unchanged because the child starts at y = 0.
void WidthClamp::size_allocate_vfunc(int width, int height, int baseline) {
    int min = 0, nat = 0, mb = 0, nb = 0;
    child_.measure(Gtk::Orientation::HORIZONTAL, -1, min, nat, mb, nb);
    const int w = std::max(min, std::min(width, max_));
    Gtk::Allocation a((width - w) / 2, 0, w, height);
    child_.size_allocate(a, baseline);
}

// ---------------------------------------------------------------- PageScroll

PageScroll::PageScroll(int width) : clamp_(column_, width) {
    // column_ has to stay declared before clamp_ in the class, since clamp_ appends it while being
    // constructed.
    installSetupStyles();
    add_css_class("setup-page");
    // No sideways scrolling: the content has to fit the width, so long text wraps and the page
    // grows downwards.
    set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    set_overlay_scrolling(false);  // the indicators stay shown
    set_hexpand(true);
    set_vexpand(true);
    column_.set_halign(Gtk::Align::FILL);
    column_.set_valign(Gtk::Align::START);
    // The margin lies outside the clamp's own limit, so a 640 wide column needs 720 in all before
    // it reaches full width.
    clamp_.set_margin(40);
    clamp_.set_hexpand(true);
    clamp_.set_valign(Gtk::Align::START);
    set_child(clamp_);
}

// The qualified name is needed: a plain clear would find this member instead of the free function.
void PageScroll::clear() { setupui::clear(column_); }

// ---------------------------------------------------------------- GradientBar

GradientBar::GradientBar(double value) : target_(value), shown_(SetupScreens::barShare(value)) {
    // shown_ already holds the share of the first value, so a new bar appears at its place without
    // animating up from 0.
    set_content_height(6);
    set_hexpand(true);
    set_valign(Gtk::Align::CENTER);
    set_draw_func(sigc::mem_fun(*this, &GradientBar::draw));
}

GradientBar::~GradientBar() {
    // The callback captures this, so one still running must not outlive the bar. A finished
    // animation has set tick_ to 0 and needs no removal.
    if (tick_) remove_tick_callback(tick_);
}

void GradientBar::setValue(double value) {
    // NaN never equals itself. Without the isnan test, setting NaN repeatedly would restart the
    // animation each time.
    const bool same = (std::isnan(value) && std::isnan(target_)) || value == target_;
    target_ = value;
    if (same) return;
    // Starts from what is on screen now, not from the old target, so a new value arriving in
    // mid-animation causes no jump.
    from_ = shown_;
    startedAt_ = g_get_monotonic_time();
    // A callback that is already running is kept. It reads from_, startedAt_ and target_ afresh on
    // each frame, so setting those fields is enough to redirect it.
    if (!tick_) {
        tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
            // The clock counts microseconds, so 400000 is 0.4 s. After 0.2 s t is 0.5 and eased is
            // 0.75: a fill going from 0.2 to 0.6 then stands at 0.5.
            const double t = std::clamp((g_get_monotonic_time() - startedAt_) / 400000.0, 0.0, 1.0);
            const double eased = 1 - (1 - t) * (1 - t);  // ease out
            const double goal = SetupScreens::barShare(target_);
            shown_ = from_ + (goal - from_) * eased;
            queue_draw();
            if (t >= 1) {
                // Lands exactly on the goal. Returning false makes GTK drop the callback, so tick_
                // has to be 0 by then: the next setValue() installs a new one and the destructor
                // does not remove a dead id.
                shown_ = goal;
                tick_ = 0;
                return false;
            }
            return true;
        });
    }
    queue_draw();
}

void GradientBar::draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
    const double h = std::min(6, height);
    // Centres the track when the widget is given more than 6: a height of 10 moves it down by 2.
    cr->translate(0, (height - h) / 2);
    capsule(cr, 0, width, h);
    rgb(cr, Brand::panel2Hex);
    cr->fill();
    // The fill is never narrower than barStub, even at a share of 0.
    const double fill = std::max(SetupScreens::barStub, width * shown_);
    // The gradient spans the fill, not the whole track, so pink, purple and cyan all show at any
    // progress and cyan sits at the moving end.
    auto g = Cairo::LinearGradient::create(0, 0, fill, 0);
    auto stop = [&](double at, std::uint32_t hex) {
        g->add_color_stop_rgb(at, ((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0, (hex & 0xFF) / 255.0);
    };
    stop(0, Brand::pinkHex);
    stop(0.5, Brand::purpleHex);
    stop(1, Brand::cyanHex);
    capsule(cr, 0, fill, h);
    cr->set_source(g);
    cr->fill();
}

// ---------------------------------------------------------------- glyphs and looks

Gtk::Widget* stepIcon(const std::string& state) {
    // Only "ok", "skip" and "fail" have a fixed icon. Any other state, the empty one included,
    // counts as in progress and shows the MiniMark screen, or a spinner when Screens::make() gives
    // none.
    Gtk::Widget* w;
    if (state == "ok" || state == "skip" || state == "fail") {
        auto* img = Gtk::make_managed<Gtk::Image>();
        img->set_from_icon_name(state == "ok"     ? "object-select-symbolic"
                                : state == "skip" ? "edit-undo-symbolic"
                                                  : "dialog-warning-symbolic");
        img->set_pixel_size(12);
        img->add_css_class(state == "ok" ? "cyan" : state == "skip" ? "muted" : "bright");
        w = img;
    } else if (auto* mark = Screens::make("MiniMark")) {
        mark->set_size_request(14, 14);
        w = mark;
    } else {
        auto* spin = Gtk::make_managed<Gtk::Spinner>();
        spin->set_size_request(12, 12);
        spin->start();
        w = spin;
    }
    w->set_halign(Gtk::Align::CENTER);
    w->set_hexpand(true);
    // A fixed 14 pt column, so titles line up whatever the glyph.
    auto* frame = Gtk::make_managed<Gtk::Box>();
    // Names the widget after its state, such as "step-ok"; an empty state becomes "step-running".
    frame->set_name("step-" + (state.empty() ? std::string("running") : state));
    frame->set_size_request(14, -1);
    // Set explicitly because GTK passes a child's expand flag up to its parent. The glyph inside
    // expands, and without this line the column would take spare width from the row's text.
    frame->set_hexpand(false);
    frame->set_valign(Gtk::Align::START);
    frame->set_margin_top(2);
    frame->append(*w);
    return frame;
}

Gtk::Widget* loadingMark(int size) {
    if (auto* mark = Screens::make("LoadingMark")) {
        // The slot's mark is square at its default size; this one is `size`.
        for (auto* c = mark->get_first_child(); c; c = c->get_next_sibling()) c->set_size_request(size, size);
        return mark;
    }
    auto* spin = Gtk::make_managed<Gtk::Spinner>();
    spin->set_name("LoadingMark");
    // The fallback spinner is a quarter of the asked size: 240 gives 60.
    spin->set_size_request(size / 4, size / 4);
    spin->set_halign(Gtk::Align::CENTER);
    spin->start();
    // A spinner has no text of its own, so screen readers are given this label.
    Glib::Value<Glib::ustring> label;
    label.init(label.value_type());
    label.set("Loading");
    spin->update_property(Gtk::Accessible::Property::LABEL, label);
    return spin;
}

Gtk::Box* glass() {
    installSetupStyles();
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    box->add_css_class("setup-glass");
    return box;
}

Gtk::Label* text(const std::string& s, const std::string& classes, bool wrap) {
    auto* l = Gtk::make_managed<Gtk::Label>(s);
    l->set_xalign(0);
    l->set_halign(Gtk::Align::FILL);
    l->set_wrap(wrap);
    // Allows a break inside a word too, so that a long path cannot force the label wider than its
    // column.
    if (wrap) l->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    addClasses(*l, classes);
    return l;
}

// Splits at spaces and skips empty pieces, so doubled or trailing spaces do no harm. For "mono
// muted" the first cut is at 4, the second piece starts at 5, and from ends at 11, past the size
// of 10.
void addClasses(Gtk::Widget& w, const std::string& classes) {
    size_t from = 0;
    while (from < classes.size()) {
        size_t sp = classes.find(' ', from);
        if (sp == std::string::npos) sp = classes.size();
        if (sp > from) w.add_css_class(classes.substr(from, sp - from));
        from = sp + 1;
    }
}

std::string iconFor(const std::string& symbol) {
    static const std::map<std::string, std::string> icons = {
        {"checkmark.circle", "object-select-symbolic"},
        {"arrow.triangle.branch", "send-to-symbolic"},
        {"arrow.down.circle", "folder-download-symbolic"},
        {"clock", "alarm-symbolic"},
        {"arrow.down.circle.dotted", "network-receive-symbolic"},
        {"flask", "applications-science-symbolic"},
        {"circle", "radio-symbolic"},
        {"exclamationmark.triangle", "dialog-warning-symbolic"},
        {"externaldrive", "drive-harddisk-symbolic"},
        {"externaldrive.badge.xmark", "drive-removable-media-symbolic"},
    };
    auto it = icons.find(symbol);
    // An unlisted symbol shows the missing-image icon rather than nothing.
    return it != icons.end() ? it->second : "image-missing-symbolic";
}

Gtk::Image* symbol(const std::string& name, int size) {
    auto* img = Gtk::make_managed<Gtk::Image>();
    img->set_from_icon_name(iconFor(name));
    img->set_pixel_size(size);
    // The widget keeps the symbol name it was asked for, not the toolkit icon's name.
    img->set_name(name);
    return img;
}

Gtk::Button* button(const SetupScreens::Button& b, AppModel& model) {
    installSetupStyles();
    auto* w = Gtk::make_managed<Gtk::Button>(b.title);
    w->set_name(b.name);
    using S = SetupScreens::ButtonStyle;
    switch (b.style) {
        case S::primary: primaryButton(*w); break;
        case S::secondary: secondaryButton(*w); break;
        case S::glow:
            w->add_css_class("glow-button");
            onboarding::springPress(*w, cssHex(Brand::purpleHex));  // pressed on the spring
            break;
        case S::quiet: w->add_css_class("quiet-button"); break;
    }
    w->set_valign(Gtk::Align::CENTER);
    // The action is copied because b may be gone by the time of the press. The model is held by
    // reference and has to outlive the button.
    w->signal_clicked().connect([&model, a = b.action] { perform(model, a); });
    return w;
}

// Relinking is an ordinary setup run, so it shares the call with install. There is no default
// case: an action added to the enum does nothing here until it gets one.
void perform(AppModel& m, SetupScreens::Action action) {
    using A = SetupScreens::Action;
    switch (action) {
        case A::install:
        case A::relink: m.runSetup(false, false); break;
        case A::installStudioOnly: m.runSetup(true, false); break;
        case A::checkAgain: m.runPlan(false); break;
        case A::stop: m.pauseSetup(); break;
        case A::returnToStudio: m.section.set(Section::studio); break;
        case A::resume: m.resume(); break;
        case A::showLog: m.revealLogs(); break;
        case A::getHelp: SupportSeam::openNewRequest("install", true); break;
        case A::openCurrent: m.openInstalledStudio(); break;
        case A::downloadInstead: m.downloadInsteadOfLinks(); break;
        case A::openWithout: m.openWithoutModels(); break;
        case A::stopMove: m.stopMove(); break;
    }
}

// Removing a managed child destroys it unless something else holds a reference, so pointers to
// such children are dead afterwards. Widgets that are class members survive and can be appended
// again.
void clear(Gtk::Box& box) {
    while (auto* child = box.get_first_child()) box.remove(*child);
}

void installSetupStyles() {
    static bool done = false;
    if (done) return;
    auto display = Gdk::Display::get_default();
    if (!display) return;
    // Set only once a display exists, so a call made too early does not block a later one from
    // installing the styles.
    done = true;
    Brand::installStyles();
    const std::string p = cssHex(Brand::panelHex), b = cssHex(Brand::borderHex), t = cssHex(Brand::textHex),
                      m = cssHex(Brand::mutedHex), pu = cssHex(Brand::purpleHex), cy = cssHex(Brand::cyanHex);
    // The page rule names the viewport as well, because the scrolled window wraps its content in
    // one with a background of its own.
    const std::string css =
        ".setup-card { background-color: " + p + "; border: 1px solid " + b + "; border-radius: 10px; padding: 16px; }\n"
        ".setup-card.highlight { border-color: alpha(" + pu + ", 0.7); }\n"
        ".setup-glass { background-color: alpha(" + p + ", 0.72); border: 1px solid rgba(255,255,255,0.1);"
        " border-radius: 18px; padding: 30px; box-shadow: 0 14px 36px rgba(0,0,0,0.45); }\n"
        ".setup-page, .setup-page > viewport { background: transparent; }\n"
        ".setup-title { font-size: 26px; font-weight: 700; }\n"
        ".drive-title { font-size: 24px; font-weight: 700; letter-spacing: -0.4px; }\n"
        ".setup-lead { font-size: 14px; color: " + m + "; }\n"
        ".setup-body { font-size: 13px; color: " + t + "; }\n"
        ".setup-note { font-size: 12px; color: " + m + "; }\n"
        ".setup-small { font-size: 11px; color: " + m + "; }\n"
        ".step-title { font-size: 13px; font-weight: 600; }\n"
        ".step-title.small { font-size: 12px; }\n"
        ".stat-label { font-size: 10px; font-weight: 600; color: " + m + "; }\n"
        ".stat-value { font-size: 18px; font-weight: 600; color: " + t + "; }\n"
        ".quick-opening { font-size: 14px; font-weight: 500; color: alpha(" + t + ", 0.85); }\n"
        ".cyan { color: " + cy + "; }\n"
        ".bright { color: " + t + "; }\n"
        ".drive-symbol { color: " + pu + "; }\n"
        "button.glow-button { background-image: linear-gradient(to right, " + cssHex(Brand::pinkHex) +
        ", " + pu + ", #3FB8FF); color: white; font-weight: 600; font-size: 14px; padding: 11px 22px;"
        " border-radius: 999px; border: 1px solid rgba(255,255,255,0.25); box-shadow: 0 4px 16px alpha(" + pu + ", 0.5);"
        " transition: none; }\n"
        "button.quiet-button { background: rgba(255,255,255,0.07); color: " + t + "; font-size: 13px; font-weight: 500;"
        " padding: 10px 18px; border-radius: 999px; border: 1px solid rgba(255,255,255,0.14); box-shadow: none; }\n"
        "button.quiet-button:active { background: rgba(255,255,255,0.12); }\n"
        "expander title label { font-size: 12px; color: " + m + "; }\n";
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(css);
    // Application priority puts these rules above the theme's.
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace ambrelle::setupui
