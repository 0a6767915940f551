/*
 * Builds the settings window's labels, groups and warnings and installs the CSS behind them. The
 * sheet takes its colours from Brand, while text sizes are set in Pango markup through sized. The
 * functions return managed widgets, which the caller has to place in a container that then owns
 * them. This sheet's muted colour applies only inside a settings-group, so notes belong in a
 * group's rows.
 */
#include "ui/settings/SettingsStyle.hpp"

#include "ui/Brand.hpp"

namespace ambrelle::settings {

namespace {

std::string sized(const std::string& text, double pt) {
    // The text is escaped because it goes into markup, which a bare & or < would make invalid.
    return "<span " + Brand::markupSize(pt) + ">" + Glib::Markup::escape_text(text) +
           "</span>";
}

}  // namespace

void installStyle() {
    static bool done = false;
    if (done) return;
    auto display = Gdk::Display::get_default();
    if (!display) return;
    // Stays false without a display, so a later call can still install the style.
    done = true;
    const std::string css =
        ".settings-header { font-weight: 600; margin: 10px 4px 4px 4px; }\n"
        ".settings-group { background-color: " + cssHex(Brand::panelHex) + "; border: 1px solid " +
        cssHex(Brand::borderHex) + "; border-radius: 8px; padding: 10px 12px; color: " + cssHex(Brand::textHex) +
        "; }\n"
        ".settings-group .muted { color: " + cssHex(Brand::mutedHex) + "; }\n";
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(css);
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

Group makeGroup(const std::string& header, const std::string& name) {
    auto* outer = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    outer->set_name(name);
    auto* h = Gtk::make_managed<Gtk::Label>(header);
    h->set_xalign(0);
    h->add_css_class("settings-header");
    outer->append(*h);
    auto* rows = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    rows->add_css_class("settings-group");
    outer->append(*rows);
    // outer goes into the page and rows takes the content; the widget name sits on outer.
    return {outer, rows};
}

Gtk::Label* note(const std::string& t, bool wrap) {
    auto* l = Gtk::make_managed<Gtk::Label>();
    l->set_markup(sized(t, 11));
    l->add_css_class("muted");
    l->set_xalign(0);
    l->set_halign(Gtk::Align::FILL);
    if (wrap) {
        l->set_wrap(true);
        l->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
        l->set_max_width_chars(1);  // the form's width decides, not the text's
    } else {
        // One line only: what doesn't fit ends in an ellipsis instead of widening the form.
        l->set_ellipsize(Pango::EllipsizeMode::END);
    }
    return l;
}

Gtk::Label* text(const std::string& t) {
    auto* l = Gtk::make_managed<Gtk::Label>();
    l->set_markup(sized(t, 13));
    l->set_xalign(0);
    l->set_wrap(true);
    l->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    l->set_max_width_chars(1);
    return l;
}

Gtk::Widget* warning(const std::string& t, double size, bool wrap) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name("dialog-warning-symbolic");
    // One less than the text's point size, cut to a whole number: 13 gives 12, 11 gives 10.
    icon->set_pixel_size(static_cast<int>(size - 1));
    icon->add_css_class("muted");
    icon->set_valign(Gtk::Align::START);
    auto* label = Gtk::make_managed<Gtk::Label>();
    label->set_markup(sized(t, size));
    label->set_xalign(0);
    label->set_hexpand(true);
    if (wrap) {
        label->set_wrap(true);
        label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
        label->set_max_width_chars(1);
    }
    box->append(*icon);
    box->append(*label);
    return box;
}

}  // namespace ambrelle::settings
