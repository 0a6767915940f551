/*
 * Turns the packed palette constants into toolkit colours, CSS text and one style sheet for the
 * whole display, and settles the script rules from the user's languages. Widgets carry only class
 * names; the sheet from installStyles gives those names their look. firstLanguage matches the
 * user's locale list against the translations on disk, and joinedScript and rightToLeft each keep
 * their first answer, so a later change of language has no effect until the next start. kern and
 * appLayoutDirection rest on those kept answers.
 */
#include "ui/Brand.hpp"

#include <cstdio>
#include <filesystem>
#include <set>
#include <vector>

#include <glibmm/miscutils.h>

#include "app/SiteLink.hpp"
#include "platform/Bundle.hpp"
#include "reporting/ReportLinks.hpp"

namespace ambrelle {

Gdk::RGBA colorHex(std::uint32_t hex) {
    Gdk::RGBA c;
    // Each 8-bit channel is shifted down, masked and scaled to 0..1: 0x2F81F7 gives 47/255,
    // 129/255 and 247/255. Alpha is fixed at 1, so colours are opaque.
    c.set_rgba(((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0, (hex & 0xFF) / 255.0, 1.0);
    return c;
}

std::string cssHex(std::uint32_t hex) {
    char buf[16];
    // Padded with zeros to six digits, so 0x0A0A0B becomes "#0a0a0b" and not "#a0a0b". The mask
    // drops the top byte, which would otherwise add digits.
    std::snprintf(buf, sizeof buf, "#%06x", static_cast<unsigned>(hex & 0xFFFFFF));
    return buf;
}

namespace Brand {

// Each accessor builds its colour at the first call and returns a reference that stays valid until
// static objects are destroyed at exit. A new colour needs its constant and declaration in the
// header and a line here.
#define AMBRELLE_COLOR(fn, hex)                   \
    const Gdk::RGBA& fn() {                       \
        static const Gdk::RGBA c = colorHex(hex); \
        return c;                                 \
    }
AMBRELLE_COLOR(void_, voidHex)
AMBRELLE_COLOR(panel, panelHex)
AMBRELLE_COLOR(panel2, panel2Hex)
AMBRELLE_COLOR(border, borderHex)
AMBRELLE_COLOR(text, textHex)
AMBRELLE_COLOR(muted, mutedHex)
AMBRELLE_COLOR(blue, blueHex)
AMBRELLE_COLOR(pink, pinkHex)
AMBRELLE_COLOR(purple, purpleHex)
AMBRELLE_COLOR(cyan, cyanHex)
#undef AMBRELLE_COLOR

const std::string& gradientCss() {
    static const std::string g =
        "linear-gradient(to right, " + cssHex(pinkHex) + ", " + cssHex(purpleHex) + ", " + cssHex(cyanHex) + ")";
    return g;
}

bool joinedScriptFor(const std::string& language) {
    // substr(0, 2) reduces "fa_IR" to "fa". It does not throw on an empty or one-letter string;
    // such a string just matches nothing. The comparison is case-sensitive.
    std::string two = language.substr(0, 2);
    return two == "ar" || two == "fa" || two == "ur";
}

bool rightToLeftFor(const std::string& language) {
    std::string two = language.substr(0, 2);
    // The three joined-script codes are in this list too, so those languages are both joined and
    // right to left, while "he" is right to left only. "iw" is the older code for "he".
    static const char* rtl[] = {"ar", "fa", "ur", "he", "iw", "ps", "sd", "ug", "yi", "dv", "ku"};
    for (const char* r : rtl)
        if (two == r) return true;
    return false;
}

std::string preferredLocalisation(const std::vector<std::string>& userLanguages, const std::set<std::string>& ours) {
    // The user's order decides, and within one tag the full form is tried before the bare
    // language. With "pt_BR" then "fr" wanted and "en", "fr", "pt" available, the answer is "pt":
    // the language of the first tag beats an exact match further down.
    for (const auto& tag : userLanguages) {
        // "de_DE.UTF-8@euro" is tried as "de_DE", then "de".
        std::string t = tag.substr(0, tag.find_first_of(".@"));
        // "C" and "POSIX" name no language, and a tag that starts with "." or "@" is empty after
        // the cut; the search moves on to the next one.
        if (t.empty() || t == "C" || t == "POSIX") continue;
        if (ours.count(t)) return t;
        std::string lang = t.substr(0, t.find_first_of("_-"));
        if (ours.count(lang)) return lang;
    }
    // Also the answer for an empty list of user languages.
    return "en";
}

namespace {
// The first of the user's languages that the application has a translation for.
std::string firstLanguage() {
    std::vector<std::string> user;
    // GLib owns this null-terminated list, ordered from most to least wanted, so the strings are
    // copied out and nothing is freed.
    for (const char* const* n = g_get_language_names(); n && *n; ++n) user.emplace_back(*n);
    // "en" is put in by hand, so the set is never empty even when the directory cannot be read.
    std::set<std::string> ours{"en"};
    std::error_code ec;
    const auto dir = platform::Bundle::resource("strings");
    // With an error code the iterator reports failure without throwing; a missing directory ends
    // the loop at once. "de.json" adds "de", so a translation's file name must be spelled like the
    // locale tag it serves.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".json") ours.insert(it->path().stem().string());
    return preferredLocalisation(user, ours);
}
}  // namespace

bool joinedScript() {
    // Worked out once per run, since it reads a directory and kern asks for it at each call.
    static const bool v = joinedScriptFor(firstLanguage());
    return v;
}
bool rightToLeft() {
    static const bool v = rightToLeftFor(firstLanguage());
    return v;
}
// Extra spacing would pull apart letters that are meant to join, so a joined script gets none.
double kern(double spacing) { return joinedScript() ? 0 : spacing; }

std::string markupSize(double px) {
    char b[48];
    // 13 gives font='13px', an attribute to be placed inside a span tag, as warnText does.
    std::snprintf(b, sizeof b, "font='%gpx'", px);
    return b;
}

void installStyles() {
    static bool done = false;
    if (done) return;
    auto display = Gdk::Display::get_default();
    if (!display) return;
    // Set only once a display is found, so a call made too early changes nothing and a later one
    // can still install the sheet.
    done = true;
    std::string v = cssHex(voidHex), p = cssHex(panelHex), p2 = cssHex(panel2Hex), b = cssHex(borderHex),
                t = cssHex(textHex), m = cssHex(mutedHex), bl = cssHex(blueHex), pk = cssHex(pinkHex),
                cy = cssHex(cyanHex);
    // The badge has a second, longer selector because ".support-button label" would otherwise win
    // over ".unread-badge" and set its font inside that button. The 180ms transition on
    // #modal-host goes with the 180 ms timeout in RootView::refreshModal that removes the panel;
    // change the two together.
    std::string css =
        "window.ambrelle, .ambrelle-void { background-color: " + v + "; color: " + t + "; }\n"
        // Without a compositor the toolkit pads its own border inside a window; ours are
        // sized to their content, which fills them.
        "window.ambrelle.solid-csd { padding: 0; margin: 0; border: none; box-shadow: none; }\n"
        ".top-bar { background-color: " + v + "; min-height: 44px; padding: 0 14px; }\n"
        "button.link { padding: 2px 0; min-height: 0; min-width: 0; }\n"
        ".hairline { background-color: " + b + "; min-height: 1px; }\n"
        ".muted { color: " + m + "; }\n"
        ".mono { font-family: monospace; font-size: 11px; }\n"
        "button.primary-button { background: " + bl + "; color: white; font-weight: 600; font-size: 13px;"
        " padding: 8px 16px; border-radius: 7px; border: none; box-shadow: none; }\n"
        "button.primary-button:active { background: alpha(" + bl + ", 0.75); }\n"
        "button.secondary-button { background: " + p2 + "; color: " + t + "; font-size: 13px;"
        " padding: 7px 14px; border-radius: 7px; border: 1px solid " + b + "; box-shadow: none; }\n"
        "button.secondary-button:active { background: alpha(" + p2 + ", 0.6); }\n"
        "button.support-button { border-radius: 13px; min-height: 26px; padding: 0 12px; color: " + t + ";"
        " background: alpha(" + cy + ", 0.08); border: 1px solid alpha(" + cy + ", 0.45); box-shadow: none;"
        " transition: background-color 150ms ease-out, border-color 150ms ease-out; }\n"
        "button.support-button:hover { background: alpha(" + cy + ", 0.13); border-color: alpha(" + cy + ", 0.7); }\n"
        "button.support-button.open { background: alpha(" + cy + ", 0.16); border-color: alpha(" + cy + ", 0.7); }\n"
        ".support-button .support-icon { color: " + cy + "; }\n"
        ".support-button label { font-weight: 600; font-size: 12.5px; }\n"
        ".unread-badge, .support-button label.unread-badge { background: " + pk + "; color: white; font-weight: 700;"
        " font-size: 9.5px; border-radius: 8px; min-width: 16px; min-height: 16px; padding: 0 5px; }\n"
        ".modal-scrim { background-color: rgba(0,0,0,0.6); }\n"
        "#modal-host { transition: opacity 180ms ease-out, transform 180ms ease-out; }\n"
        "#modal-host.modal-enter, #modal-host.modal-leave { opacity: 0; transform: scale(0.985); }\n"
        ".modal-panel { background-image: linear-gradient(to bottom, alpha(" + p + ", 0.55), alpha(" + v + ", 0) 50%);"
        " background-color: " + v + "; border-radius: 14px; border: 1px solid rgba(255,255,255,0.1);"
        " box-shadow: 0 18px 40px rgba(0,0,0,0.55); }\n"
        ".modal-title { font-weight: 600; font-size: 14px; }\n"
        ".modal-rule { background-color: rgba(255,255,255,0.07); min-height: 1px; }\n"
        "button.modal-close { border-radius: 13px; min-width: 26px; min-height: 26px; padding: 0;"
        " background: rgba(255,255,255,0.06); color: " + m + "; border: none; box-shadow: none; }\n"
        ".notice-strip { background-color: alpha(" + p2 + ", 0.95); border: 1px solid " + b + ";"
        " border-radius: 10px; padding: 9px 14px; }\n"
        ".notice-strip label { font-size: 12px; }\n"
        ".facts { background-color: " + p + "; border-radius: 8px; padding: 12px; }\n"
        ".placeholder-screen { color: " + m + "; }\n";
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(css);
    // Application priority places the sheet above the theme and below the user's own style sheet.
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The sheet styles only its own classes; the dark theme variant keeps other widgets in tone
    // with the dark background.
    if (auto settings = Gtk::Settings::get_default()) settings->property_gtk_application_prefer_dark_theme() = true;
}

}  // namespace Brand

void primaryButton(Gtk::Button& b) { b.add_css_class("primary-button"); }
void secondaryButton(Gtk::Button& b) { b.add_css_class("secondary-button"); }

// The box and its children are managed: the caller must put the result in a container, which then
// owns it.
Gtk::Widget* warnText(const std::string& text, double size) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    box->set_valign(Gtk::Align::BASELINE);
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name("dialog-warning-symbolic");
    // The icon is one pixel smaller than the text, cut to a whole number: size 12 gives 11.
    icon->set_pixel_size(static_cast<int>(size - 1));
    icon->add_css_class("muted");
    auto* label = Gtk::make_managed<Gtk::Label>();
    // The text is escaped, so "&" or "<" in it is shown as written and does not break the markup.
    label->set_markup("<span " + Brand::markupSize(size) + ">" +
                      Glib::Markup::escape_text(text) + "</span>");
    box->append(*icon);
    box->append(*label);
    return box;
}

void appLayoutDirection(Gtk::Widget& w) {
    // A left-to-right language returns here and leaves the process-wide default direction alone.
    if (!Brand::rightToLeft()) return;
    // Children follow the default direction, not their parent's: set both.
    Gtk::Widget::set_default_direction(Gtk::TextDirection::RTL);
    w.set_direction(Gtk::TextDirection::RTL);
}

namespace Links {

const std::string& github() {
    static const std::string s = "https://github.com/ambrelle/ambrelle";
    return s;
}
const std::string& site() {
    // Built at the first call and then kept, so the address stays the same for the whole run.
    static const std::string s = SiteLink::url("/", "website", "about");
    return s;
}
const std::string& docs() {
    static const std::string s = SiteLink::url("/docs/", "docs", "help-menu");
    return s;
}
// A problem is reported by mail to support, as the report links make it.
const std::string& issues() {
    // The report link is made once; whatever it contains is fixed at the first call.
    static const std::string s = ReportLinks::bugReport();
    return s;
}
const std::string& x() {
    static const std::string s = "https://x.com/ambrelle";
    return s;
}

}  // namespace Links

}  // namespace ambrelle
