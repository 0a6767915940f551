/*
 * Keeps a sliding banner in step with the support center's banner value: a ticket there reveals
 * it, an empty value hides it. The two buttons do not hide the widget themselves; they clear that
 * value, and its change signal brings the result back through show(). Open then also asks the
 * center for its window on that ticket. To raise or drop the banner, set the center's value and
 * leave the revealer alone.
 */
#include "support/gtk/SupportReplyBanner.hpp"

#include "onboarding/Look.hpp"
#include "support/SupportCenter.hpp"
#include "support/gtk/SupportLook.hpp"
#include "text/Copy.hpp"
#include "ui/Screens.hpp"

namespace ambrelle::supportui {

SupportReplyBanner::SupportReplyBanner(SupportCenter& center) : center_(center) {
    installSupportStyles();
    set_name("support-reply-banner");
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::START);
    set_margin_top(54);  // the overlay starts at the window's top edge, over the bar
    set_transition_type(Gtk::RevealerTransitionType::SLIDE_DOWN);
    set_transition_duration(300);

    row_.add_css_class("sp-banner");
    row_.set_margin_bottom(20);  // room for the shadow below
    row_.set_margin_start(24);
    row_.set_margin_end(24);
    auto* icon = Gtk::make_managed<Gtk::Box>();
    icon->add_css_class("sp-banner-icon");
    icon->set_size_request(28, 28);
    icon->set_valign(Gtk::Align::CENTER);
    auto* glyph = symbol("bubble.left.fill", 12);
    glyph->set_hexpand(true);
    glyph->set_halign(Gtk::Align::CENTER);
    icon->append(*glyph);
    row_.append(*icon);

    auto* words = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 1);
    words->set_valign(Gtk::Align::CENTER);
    words->append(*text(Copy::Support::bannerTitle(), "sp-s13 sp-semibold"));
    subject_.add_css_class("sp-s12");
    subject_.add_css_class("sp-muted");
    subject_.set_xalign(0);
    subject_.set_ellipsize(Pango::EllipsizeMode::END);
    subject_.set_max_width_chars(34);  // the banner stays within 520
    subject_.set_name("support-banner-subject");
    words->append(subject_);
    words->set_hexpand(true);
    row_.append(*words);

    open_.set_label(Copy::Support::bannerOpen());
    open_.set_name("support-banner-open");
    onboarding::glowButton(open_);
    open_.set_valign(Gtk::Align::CENTER);
    open_.signal_clicked().connect([this] {
        // The ticket is copied out before the value is cleared, because its id is still needed for
        // openWindow() afterwards.
        auto ticket = center_.banner.get();
        center_.banner.set(std::nullopt);
        if (ticket) center_.openWindow(ticket->id);
    });
    later_.set_label(Copy::Support::bannerLater());
    later_.set_name("support-banner-later");
    later_.add_css_class("sp-later");
    later_.set_has_frame(false);
    later_.set_valign(Gtk::Align::CENTER);
    later_.signal_clicked().connect([this] { center_.banner.set(std::nullopt); });
    row_.append(open_);
    row_.append(later_);
    set_child(row_);
    // A ticket may already be held when the banner is built, so the present value is shown once by
    // hand; the connection then carries later changes.
    show(center_.banner.get());
    changes_ = center_.banner.changes().connect([this](const auto& b) { show(b); });
}

void SupportReplyBanner::show(const std::optional<SupportTicket>& ticket) {
    // Nothing to press while it slides away.
    open_.set_sensitive(ticket.has_value());
    later_.set_sensitive(ticket.has_value());
    // With no ticket the old subject stays, so the text does not go blank during the 300 ms slide
    // out.
    if (ticket) subject_.set_text(ticket->subject);
    // While hidden or sliding away the banner is no pointer target, so clicks reach what lies
    // under it in the overlay.
    set_can_target(ticket.has_value());
    set_reveal_child(ticket.has_value());
}

}  // namespace ambrelle::supportui

AMBRELLE_SCREEN("SupportReplyBanner", [] {
    return Gtk::make_managed<ambrelle::supportui::SupportReplyBanner>(ambrelle::SupportCenter::shared());
});
