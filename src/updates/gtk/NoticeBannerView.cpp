// The window's top banner: a signed notice, the application's update banner or a short
// information banner, drawn from NoticeCenter and redrawn whenever its banner changes.
#include <gtkmm.h>

#include "ui/Brand.hpp"
#include "ui/Screens.hpp"
#include "updates/NoticeCenter.hpp"

namespace ambrelle {

namespace {

// Adds the style sheet once per process, however many banners are built. Without a display it
// returns before done is set, so a later call tries again.
void installStyle() {
    static bool done = false;
    auto display = Gdk::Display::get_default();
    if (done || !display) return;
    done = true;
    const std::string p2 = cssHex(Brand::panel2Hex), b = cssHex(Brand::borderHex),
                      pk = cssHex(Brand::pinkHex), pu = cssHex(Brand::purpleHex),
                      t = cssHex(Brand::textHex);
    // The provider applies to the whole display, so each selector starts at .notice-banner to keep
    // the rules off other widgets.
    const std::string css =
        ".notice-banner { background-color: alpha(" + p2 + ", 0.97); border: 1px solid " + b + ";"
        " border-radius: 10px; padding: 9px 14px; }\n"
        ".notice-banner .notice-banner-text { font-size: 12pt; }\n"
        ".notice-banner .notice-banner-icon { color: " + t + "; }\n"
        ".notice-banner button.notice-banner-action { background-image: linear-gradient(to right, alpha(" + pk +
        ", 0.9), alpha(" + pu + ", 0.9)); color: white; font-weight: 600; padding: 5px 14px; border-radius: 10px;"
        " border: none; box-shadow: 0 0 12px alpha(" + pu + ", 0.45); }\n"
        ".notice-banner button.notice-banner-dismiss { padding: 2px; min-width: 20px; min-height: 20px; }\n";
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(css);
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// A revealer around one row of icon, text, action and dismiss button. It keeps no banner state of
// its own: the buttons only call the center, and the view changes when the center's banner does.
class NoticeBannerView : public Gtk::Revealer {
public:
    explicit NoticeBannerView(NoticeCenter& center) : center_(center) {
        installStyle();
        set_name("notice-banner");
        set_halign(Gtk::Align::CENTER);
        set_valign(Gtk::Align::START);
        set_margin_top(54);  // the overlay starts at the window's top edge, over the bar
        set_transition_type(Gtk::RevealerTransitionType::SLIDE_DOWN);
        set_transition_duration(250);
        set_can_target(true);

        row_.add_css_class("notice-banner");
        row_.set_size_request(-1, -1);
        icon_.add_css_class("notice-banner-icon");
        icon_.set_valign(Gtk::Align::CENTER);
        text_.add_css_class("notice-banner-text");
        text_.set_wrap(true);
        text_.set_xalign(0);
        text_.set_max_width_chars(72);  // about 620 px at this size
        text_.set_hexpand(true);
        text_.set_valign(Gtk::Align::CENTER);
        action_.add_css_class("notice-banner-action");
        action_.set_name("notice-banner-action");
        action_.set_valign(Gtk::Align::CENTER);
        action_.set_margin_start(8);
        // Nothing is hidden here; if acting changes the banner, the change comes back through
        // show.
        action_.signal_clicked().connect([this] { center_.act(); });
        dismiss_.add_css_class("notice-banner-dismiss");
        dismiss_.add_css_class("muted");
        dismiss_.set_name("notice-banner-dismiss");
        dismiss_.set_icon_name("window-close-symbolic");
        dismiss_.set_has_frame(false);
        dismiss_.set_tooltip_text("Dismiss");
        dismiss_.set_valign(Gtk::Align::CENTER);
        dismiss_.signal_clicked().connect([this] { center_.dismiss(); });
        row_.append(icon_);
        row_.append(text_);
        row_.append(action_);
        row_.append(dismiss_);
        set_child(row_);
        // Draws the present banner first, because one may already be set when the view is built,
        // and then follows the changes. Both come after the row is assembled, so the first reveal
        // has its content.
        show(center_.banner.get());
        changes_ = center_.banner.changes().connect([this](const auto& b) { show(b); });
    }

private:
    // Taking a banner hides Gtk::Widget::show() for calls made on this class, so the base method
    // has to be named in full. With no banner, the icon and text keep their last content, which
    // stays readable during the 250 ms slide.
    void show(const std::optional<NoticeCenter::Banner>& b) {
        if (!b) {
            action_.set_visible(false);  // nothing to press while the banner slides away
            set_reveal_child(false);
            return;
        }
        // Kinds other than notice share the update icon.
        icon_.set_from_icon_name(b->kind == NoticeCenter::Banner::Kind::notice ? "dialog-information-symbolic"
                                                                                : "software-update-available-symbolic");
        text_.set_text(b->text);
        // Set on each banner, since the previous one may have had an action where this one has
        // none, or the other way round.
        action_.set_visible(b->actionTitle.has_value());
        if (b->actionTitle) action_.set_label(*b->actionTitle);
        set_reveal_child(true);
    }

    NoticeCenter& center_;
    Gtk::Box row_{Gtk::Orientation::HORIZONTAL, 10};
    Gtk::Image icon_;
    Gtk::Label text_;
    Gtk::Button action_;
    Gtk::Button dismiss_;
    // Declared last and so destroyed first, before the widgets its callback draws into.
    Connection changes_;
};

}  // namespace

// Each call builds a new view on the same shared center. The view is managed, so the container it
// is put into takes care of deleting it.
AMBRELLE_SCREEN("NoticeBannerView", [] { return Gtk::make_managed<NoticeBannerView>(NoticeCenter::shared()); });

}  // namespace ambrelle
