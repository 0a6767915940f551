/*
 * Builds the widgets the onboarding screens share and gives them one look. Appearance lives in a
 * single display-wide stylesheet; the card, buttons, labels, title, dots and page install it as
 * they are built, so callers need no setup step. After that, state changes are mostly a matter of
 * adding or removing CSS classes, with the sheet's transitions doing the movement. The builders
 * that return pointers hand out managed widgets for the caller to put in a container. The motion
 * helpers stand apart and answer whether to animate and when to run delayed work.
 */
#include "onboarding/Look.hpp"

#include <cstdio>
#include <map>

#include "onboarding/Animate.hpp"
#include "onboarding/MarkView.hpp"
#include "onboarding/OnboardingChoices.hpp"
#include "onboarding/TunnelView.hpp"
#include "platform/Env.hpp"
#include "ui/Brand.hpp"
#include "ui/Screens.hpp"
#include "ui/setup/SetupFrame.hpp"

namespace ambrelle::onboarding {

namespace Motion {

// Combines the toolkit's setting with the environment variable through motionReduced. When there
// is no default settings object, the toolkit side is passed on as not asking for less motion.
bool reduced() {
    bool systemReduces = false;
    if (auto s = Gtk::Settings::get_default()) systemReduces = !s->property_gtk_enable_animations().get_value();
    return motionReduced(systemReduces, platform::Env::get("AMBRELLE_REDUCE_MOTION"));
}

// The owner can cancel in two ways: by dropping the shared flag or by setting it to false. Only a
// weak reference is captured, so a pending timer doesn't keep the owner's flag alive. The delay is
// cut to whole milliseconds, so 0.35 becomes about 350, and it must not be negative.
void later(double seconds, std::weak_ptr<bool> alive, std::function<void()> fn) {
    Glib::signal_timeout().connect_once(
        [alive, fn] {
            // Locking keeps the flag in existence while `fn` runs, even if `fn` destroys the owner
            // that held it.
            if (auto a = alive.lock(); a && *a) fn();
        },
        static_cast<unsigned>(seconds * 1000));
}

}  // namespace Motion

namespace {

std::string px(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2fpx", v);
    return b;
}

}  // namespace

// Safe to call repeatedly: the sheet is added once, and later calls return at the flag.
void installOnboardingStyles() {
    static bool done = false;
    if (done) return;
    auto display = Gdk::Display::get_default();
    if (!display) return;
    // Set only after a display was found, so a call made too early leaves the work to a later one
    // instead of losing the styles for good.
    done = true;
    Brand::installStyles();
    const std::string grad = Brand::gradientCss();
    // Motion springs become ease-out curves of about the same length.
    const std::string spring = "550ms cubic-bezier(0.2, 0.9, 0.3, 1)";
    // Some classes start out invisible: `ob-row` and `ob-ready-content` have opacity 0 until
    // `shown` is added as well, so a widget given only the first class takes up space but can't be
    // seen. `ob-ready` works the other way round and fades out when it gains `gone`. The
    // `ob-enter` and `ob-fade-in` classes play their animation once and need no second class.
    std::string css =
        ".ob-backdrop { background-color: #0A0A0B; background-image: radial-gradient(circle farthest-corner at 50% 45%,"
        " alpha(#B14AFF, 0.16), alpha(#FF2E9F, 0.05) 45%, #0A0A0B 80%); }\n"
        ".ob-page, .ob-page > viewport { background: none; }\n"
        ".ob-glass { background-image: linear-gradient(to bottom, alpha(#17171A, 0.62), alpha(#121214, 0.48));"
        " border-radius: 18px; border: 1px solid rgba(255,255,255,0.10); box-shadow: 0 14px 30px rgba(0,0,0,0.45);"
        " color: #F4F4F5; }\n"
        ".ob-glass.glow { border-color: alpha(#B14AFF, 0.45); }\n"
        "button.ob-glow { background-image: linear-gradient(to right, #FF2E9F, #B14AFF, #3FB8FF); color: white;"
        " font-size: 14px; font-weight: 600; padding: 11px 22px; border-radius: 999px;"
        " border: 1px solid rgba(255,255,255,0.25); box-shadow: 0 4px 16px alpha(#B14AFF, 0.5); transition: none; }\n"
        "button.ob-glow label { color: white; }\n"
        "button.ob-quiet { background: rgba(255,255,255,0.07); color: #F4F4F5; font-size: 13px; font-weight: 500;"
        " padding: 10px 18px; border-radius: 999px; border: 1px solid rgba(255,255,255,0.14); box-shadow: none;"
        " transition: none; }\n"
        "button.ob-quiet:active { background: rgba(255,255,255,0.12); }\n"
        "button.ob-link { background: none; border: none; box-shadow: none; padding: 2px 0; color: #B4B4BB;"
        " font-size: 12px; font-weight: 500; }\n"
        ".ob-kicker { font-size: 11px; font-weight: 600; color: alpha(#5EEAFF, 0.85); letter-spacing: " +
        px(Brand::kern(1.6)) + "; }\n"
        ".ob-heading { font-size: 34px; font-weight: 700; letter-spacing: -0.6px; color: #F4F4F5; }\n"
        ".ob-lead { font-size: 15px; color: #B4B4BB; }\n"
        ".ob-muted { color: #B4B4BB; }\n"
        ".ob-text { color: #F4F4F5; }\n"
        ".ob-cyan { color: #5EEAFF; }\n"
        ".ob-s10 { font-size: 10px; font-weight: 600; letter-spacing: " + px(Brand::kern(1)) + "; }\n"
        ".ob-s12 { font-size: 12px; } .ob-s125 { font-size: 12.5px; } .ob-s13 { font-size: 13px; }\n"
        ".ob-s14 { font-size: 14px; } .ob-s15 { font-size: 15px; } .ob-s16 { font-size: 16px; }\n"
        ".ob-s17 { font-size: 17px; } .ob-semibold { font-weight: 600; } .ob-medium { font-weight: 500; }\n"
        ".ob-mono { font-family: monospace; font-size: 11px; }\n"
        ".ob-stat { font-size: 30px; font-weight: 600; color: #FF2E9F; }\n"
        ".ob-percent { font-size: 44px; font-weight: 600; }\n"
        ".ob-ready-title { font-size: 38px; font-weight: 700; letter-spacing: -0.6px; }\n"
        ".ob-dot { min-height: 7px; min-width: 7px; border-radius: 999px; background-color: rgba(255,255,255,0.16);"
        " transition: min-width " + spring + ", background-color " + spring + "; }\n"
        ".ob-dot.passed { background-color: rgba(255,255,255,0.45); }\n"
        ".ob-dot.current { min-width: 22px; background-image: " + grad + "; }\n"
        ".ob-badge { min-width: 18px; min-height: 18px; border-radius: 9px; background-color: rgba(255,255,255,0.06);"
        " color: alpha(#B4B4BB, 0.6); }\n"
        ".ob-badge.on { background-image: " + grad + "; color: white; }\n"
        ".ob-locked { color: alpha(#B4B4BB, 0.65); }\n"
        ".ob-needs { color: alpha(#B4B4BB, 0.7); }\n"
        ".ob-row { opacity: 0; transform: translateX(-8px); transition: opacity " + spring + ", transform " + spring + "; }\n"
        ".ob-row.shown { opacity: 1; transform: none; }\n"
        "@keyframes ob-rise { from { opacity: 0; transform: translateY(14px); } to { opacity: 1; transform: none; } }\n"
        ".ob-enter { animation: ob-rise " + spring + " 1; }\n"
        "@keyframes ob-fade { from { opacity: 0; } to { opacity: 1; } }\n"
        ".ob-fade-in { animation: ob-fade 450ms ease-in-out 1; }\n"
        ".ob-divider { min-height: 1px; background-color: rgba(255,255,255,0.06); }\n"
        ".ob-bar { min-height: 6px; border-radius: 3px; background-color: rgba(255,255,255,0.08); }\n"
        ".ob-bar-fill { min-height: 6px; border-radius: 3px; background-image: " + grad + "; }\n"
        ".ob-ready-dim { background-image: radial-gradient(circle closest-side at 50% 50%, alpha(#0A0A0B, 0.82),"
        " alpha(#0A0A0B, 0.35), transparent); }\n"
        ".ob-ready-content { opacity: 0; transform: scale(0.96); transition: opacity " + spring + ", transform " + spring + "; }\n"
        ".ob-ready-content.shown { opacity: 1; transform: none; }\n"
        ".ob-ready { opacity: 1; transition: opacity 500ms ease-in-out; }\n"
        ".ob-ready.gone { opacity: 0; }\n"
        "checkbutton.ob-check label { font-size: 12.5px; }\n"
        ".intro-skip { font-size: 11px; font-weight: 500; color: alpha(#B4B4BB, 0.7); }\n";
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(css);
    // One step above application priority, so these rules win over sheets added at the plain
    // application level. The card's own padding goes one step higher still.
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

Glass::Glass(int padding, bool glow) : Gtk::Box(Gtk::Orientation::VERTICAL, 14), glow_(glow) {
    installOnboardingStyles();
    add_css_class("ob-glass");
    if (glow) add_css_class("glow");
    set_hexpand(true);
    set_halign(Gtk::Align::FILL);
    set_margin(0);
    // The rim is drawn inside the padding box: keep the content `padding` from it.
    auto css = Gtk::CssProvider::create();
    // With the default of 24 this yields "box { padding: 24px; }". The provider goes on this
    // widget's own style context, so the broad `box` selector doesn't reach boxes nested inside
    // the card.
    css->load_from_data("box { padding: " + std::to_string(padding) + "px; }");
    get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
}

void glowButton(Gtk::Button& b) {
    installOnboardingStyles();
    b.add_css_class("ob-glow");
    springPress(b, cssHex(Brand::purpleHex));  // the press and the release run on the spring
}

void quietButton(Gtk::Button& b) {
    installOnboardingStyles();
    b.add_css_class("ob-quiet");
}

// The button is managed: the container it is added to takes ownership. Start alignment keeps it at
// its natural width, where filling would stretch the pill across the column.
Gtk::Button* makeGlowButton(const std::string& title, const std::string& name) {
    auto* b = Gtk::make_managed<Gtk::Button>(title);
    glowButton(*b);
    b->set_name(name);
    b->set_halign(Gtk::Align::START);
    return b;
}

Gtk::Button* makeQuietButton(const std::string& title, const std::string& name) {
    auto* b = Gtk::make_managed<Gtk::Button>(title);
    quietButton(*b);
    b->set_name(name);
    b->set_halign(Gtk::Align::START);
    return b;
}

// The action keeps a reference to `button`, while the controller belongs to `owner`. The button
// must therefore live as long as the owner can still receive keys; making it a descendant of the
// owner is the simple way to ensure that.
void defaultAction(Gtk::Widget& owner, Gtk::Button& button) {
    auto controller = Gtk::ShortcutController::create();
    controller->set_scope(Gtk::ShortcutScope::GLOBAL);
    auto press = Gtk::CallbackAction::create([&button](Gtk::Widget&, const Glib::VariantBase&) {
        // Returning false leaves the key unhandled, so another shortcut or the focused widget can
        // still use it while this button is hidden or disabled.
        if (!button.get_mapped() || !button.is_sensitive()) return false;
        button.activate();
        return true;
    });
    // The keypad's Enter has a key value of its own and needs a second trigger. Both share one
    // action, and the empty modifier set means that combinations such as Ctrl+Return don't match.
    for (guint key : {GDK_KEY_Return, GDK_KEY_KP_Enter})
        controller->add_shortcut(Gtk::Shortcut::create(Gtk::KeyvalTrigger::create(key, Gdk::ModifierType(0)), press));
    owner.add_controller(controller);
}

Gtk::Label* label(const std::string& text, const std::string& classes, bool wrap) {
    installOnboardingStyles();
    auto* l = Gtk::make_managed<Gtk::Label>(text);
    l->set_xalign(0);
    // A wrapping label fills the width it is given, so its lines break there; a single-line one
    // keeps its natural width. The zero xalign then holds the text at the leading edge inside a
    // filled label.
    l->set_halign(wrap ? Gtk::Align::FILL : Gtk::Align::START);
    l->set_wrap(wrap);
    // Falls back to breaking inside a word, so one long unbroken piece of text, such as a file
    // path, can't force the page wider.
    if (wrap) l->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    setupui::addClasses(*l, classes);
    return l;
}

// An unknown name gives the missing-image icon instead of an error, so a new symbol needs its
// entry in this table before it shows properly.
Gtk::Image* symbol(const std::string& name, int size) {
    static const std::map<std::string, std::string> icons = {
        {"cpu", "computer-symbolic"},
        {"memorychip", "media-flash-symbolic"},
        {"internaldrive", "drive-harddisk-symbolic"},
        {"externaldrive", "drive-removable-media-symbolic"},
        {"checkmark", "object-select-symbolic"},
        {"lock.fill", "changes-prevent-symbolic"},
        {"arrow.down.circle", "folder-download-symbolic"},
        {"arrow.down.circle.dotted", "folder-download-symbolic"},
        {"sparkles", "starred-symbolic"},
        {"checkmark.circle", "emblem-ok-symbolic"},
        {"exclamationmark.triangle", "dialog-warning-symbolic"},
        {"doc.text", "text-x-generic-symbolic"},
        {"chevron.down", "pan-down-symbolic"},
        {"arrow.triangle.branch", "media-playlist-shuffle-symbolic"},
        {"link", "insert-link-symbolic"},
        {"clock", "document-open-recent-symbolic"},
        {"flask", "applications-science-symbolic"},
        {"circle", "media-record-symbolic"},
    };
    auto it = icons.find(name);
    auto* img = Gtk::make_managed<Gtk::Image>();
    img->set_from_icon_name(it == icons.end() ? "image-missing-symbolic" : it->second);
    img->set_pixel_size(size);
    return img;
}

Gtk::Widget* miniMark() { return makeMiniMark(); }

Gtk::Widget* loadingMark(int size) { return makeLoadingMark(size); }

// Takes the first child afresh each round, because a removed child no longer has a sibling to step
// to. Managed children with no other reference are destroyed here, so pointers kept to them must
// be dropped.
void clearBox(Gtk::Box& box) {
    while (auto* child = box.get_first_child()) box.remove(*child);
}

// Adjusts the finished widget from warnText in place. Only labels that are its direct children are
// changed; one nested deeper would keep its own wrapping.
Gtk::Widget* wrappingWarn(const std::string& text, double size) {
    auto* w = warnText(text, size);
    for (auto* c = w->get_first_child(); c; c = c->get_next_sibling())
        if (auto* l = dynamic_cast<Gtk::Label*>(c)) {
            l->set_wrap(true);
            l->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
            l->set_xalign(0);
            // The label takes the row's spare width, and the text then wraps at that width.
            l->set_hexpand(true);
        }
    return w;
}

StepTitle::StepTitle(const std::string& kicker, const std::string& title, const std::string& accent)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 8) {
    installOnboardingStyles();
    set_name("step-title");
    // Upper-cases by Unicode rules, so accented letters change too. The result is a new allocation
    // that must be released with g_free, which accepts null.
    gchar* up = g_utf8_strup(kicker.c_str(), -1);
    kicker_.set_text(up ? up : kicker);
    g_free(up);
    kicker_.add_css_class("ob-kicker");
    kicker_.set_xalign(0);
    // Both parts are escaped because set_markup parses its input: a bare "&" or "<" in a title
    // would otherwise make the markup invalid. Title "Pick" and accent "one" read "Pick one", with
    // only "one" in pink; the space between them comes from here.
    heading_.set_markup(Glib::Markup::escape_text(title) + " <span foreground='" + cssHex(Brand::pinkHex) + "'>" +
                        Glib::Markup::escape_text(accent) + "</span>");
    heading_.add_css_class("ob-heading");
    heading_.set_xalign(0);
    heading_.set_wrap(true);
    append(kicker_);
    append(heading_);
}

StepDots::StepDots(int current) : Gtk::Box(Gtk::Orientation::HORIZONTAL, 7) {
    installOnboardingStyles();
    set_name("step-dots");
    set_halign(Gtk::Align::START);
    set_valign(Gtk::Align::CENTER);
    for (int i = 0; i < 4; ++i) {
        auto* dot = Gtk::make_managed<Gtk::Box>();
        dot->add_css_class("ob-dot");
        dot->set_valign(Gtk::Align::CENTER);
        append(*dot);
    }
    // Runs after the dots are appended, because it styles the children it finds.
    setCurrent(current);
}

// Pairs each child with the entry of the same index in the stepDots result, so the box must hold
// nothing but its dots, and stepDots has to give at least four entries.
void StepDots::setCurrent(int current) {
    current_ = current;
    const auto looks = stepDots(current);
    int i = 0;
    for (auto* c = get_first_child(); c; c = c->get_next_sibling(), ++i) {
        // Both classes are cleared first, so moving backwards also works: a dot that was current
        // or passed returns to the plain look. The width change from 7 to 22 pixels is animated by
        // the stylesheet.
        c->remove_css_class("current");
        c->remove_css_class("passed");
        if (looks[i] == DotLook::current) c->add_css_class("current");
        else if (looks[i] == DotLook::passed) c->add_css_class("passed");
    }
}

StepPage::StepPage(int width, TunnelStyle style) {
    installOnboardingStyles();
    tunnel_ = Gtk::make_managed<TunnelView>(style);
    // The tunnel is the overlay's main child and so lies underneath; the scroller is added over
    // it, and its `ob-page` class removes the backgrounds that would hide the tunnel.
    set_child(*tunnel_);

    scroller_.add_css_class("ob-page");
    // Without horizontal scrolling the page can't become narrower than its content's minimum
    // width, so wide content should wrap.
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller_.set_hexpand(true);
    scroller_.set_vexpand(true);
    // The viewport gives its child at least its own height: short steps sit in the middle.
    column_.set_hexpand(true);
    column_.set_valign(Gtk::Align::CENTER);
    column_.set_vexpand(true);
    column_.set_margin_start(40);
    column_.set_margin_end(40);
    column_.set_margin_top(54);
    column_.set_margin_bottom(54);
    // The extra 80 makes up for the column's two side margins of 40: a `width` of 600 clamps at
    // 680 and leaves 600 for the content. Change the margins and this number together.
    auto* clamp = Gtk::make_managed<setupui::WidthClamp>(column_, width + 80);
    clamp->set_hexpand(true);
    clamp->set_vexpand(true);
    scroller_.set_child(*clamp);
    add_overlay(scroller_);
    set_hexpand(true);
    set_vexpand(true);
}

}  // namespace ambrelle::onboarding
