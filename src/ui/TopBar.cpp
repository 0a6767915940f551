/*
 * Builds the bar's row once and afterwards only changes what its parts show. TopBar::refresh reads
 * the phase, section and first-install state, decides which trailing parts are visible, and passes
 * the model on to the status dot and the support button. The support button also listens to the
 * unread count itself and redraws with the model it was last given. stepIcon stands apart and
 * hands out a fresh widget on each call.
 */
#include "ui/TopBar.hpp"

#include "app/AppModel.hpp"
#include "support/SupportCenter.hpp"
#include "support/SupportPanelChoices.hpp"
#include "text/Copy.hpp"
#include "text/Lookup.hpp"
#include "ui/Brand.hpp"
#include "ui/Screens.hpp"

namespace ambrelle {

StatusDot::StatusDot() : Gtk::Box(Gtk::Orientation::HORIZONTAL, 6) {
    set_name("status-dot");
    set_valign(Gtk::Align::CENTER);
    dot_.set_content_width(7);
    dot_.set_content_height(7);
    dot_.set_valign(Gtk::Align::CENTER);
    // Runs at draw time, not when the state changes, so it reads colour_ as last stored by
    // refresh. The radius is half the shorter side: 3.5 for a 7 by 7 area.
    dot_.set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
        cr->arc(w / 2.0, h / 2.0, std::min(w, h) / 2.0, 0, 2 * G_PI);
        cr->set_source_rgba(colour_.get_red(), colour_.get_green(), colour_.get_blue(), 1);
        cr->fill();
    });
    word_.add_css_class("mono");
    word_.add_css_class("muted");
    append(dot_);
    append(word_);
}

void StatusDot::refresh(const AppModel& m) {
    auto k = m.phase.get().kind();
    if (k == Phase::Kind::running) {
        colour_ = colorHex(0x34C759);
        word_.set_text(L("Ready"));
    } else if (k == Phase::Kind::failed) {
        colour_ = colorHex(0xFF3B30);
        word_.set_text(L("Stopped"));
    } else {
        colour_ = Brand::purple();
        word_.set_text(L("Setting up"));
    }
    // Storing a new colour paints nothing by itself; this asks for the draw function to run again.
    dot_.queue_draw();
}

// Any state other than the three named ones, an empty string included, falls through to the
// running mark: the MiniMark slot if it is filled, else a spinner.
Gtk::Widget* stepIcon(const std::string& state) {
    const char* icon = nullptr;
    const char* css = nullptr;
    if (state == "ok") icon = "object-select-symbolic", css = "step-ok";
    else if (state == "skip") icon = "media-seek-forward-symbolic", css = "muted";
    else if (state == "fail") icon = "dialog-warning-symbolic", css = "step-fail";
    if (!icon) {
        if (auto* mark = Screens::make("MiniMark")) {
            mark->set_size_request(14, 14);
            return mark;
        }
        auto* spin = Gtk::make_managed<Gtk::Spinner>();
        spin->set_size_request(14, 14);
        spin->start();
        spin->set_name("step-running");
        return spin;
    }
    auto* img = Gtk::make_managed<Gtk::Image>();
    img->set_from_icon_name(icon);
    img->add_css_class(css);
    img->set_name(std::string("step-") + state);
    return img;
}

SupportButton::SupportButton() {
    set_name("support-button");
    add_css_class("support-button");
    set_has_frame(false);
    set_valign(Gtk::Align::CENTER);
    icon_.set_from_icon_name("chat-message-new-symbolic");
    icon_.set_pixel_size(11);
    icon_.add_css_class("support-icon");
    label_.set_text(Copy::TopBar::support());
    badge_.add_css_class("unread-badge");
    badge_.set_name("support-badge");
    badge_.set_visible(false);
    box_.append(icon_);
    box_.append(label_);
    box_.append(badge_);
    set_child(box_);
    signal_clicked().connect([] {
        auto& m = AppModel::shared();
        // The button is a toggle: with the support panel open, a click clears the modal instead of
        // opening the window again.
        if (m.modal.get() == AppModal::support) m.modal.set(std::nullopt);
        else SupportCenter::shared().openWindow();
    });
    // The count changes without the application model: the button follows it itself.
    unreadChanges_ = SupportCenter::shared().unread.changes().connect([this](const std::int64_t& n) {
        // model_ is null until the first refresh, so a count that changes earlier is passed over;
        // that first refresh brings its own count.
        if (model_) refresh(*model_, static_cast<int>(n));
    });
}

// The connection is declared before the labels and would outlive them in member destruction.
// Cutting it here keeps the handler from touching a destroyed badge.
SupportButton::~SupportButton() { unreadChanges_.reset(); }

void SupportButton::refresh(const AppModel& m, int unread) {
    // Only the address is kept for the unread handler, so the model must live as long as this
    // button can still receive counts.
    model_ = &m;
    bool open = m.modal.get() == AppModal::support;
    if (open) add_css_class("open");
    else remove_css_class("open");
    // No text means no badge: the label is then hidden and emptied together.
    const auto badge = SupportPanelChoices::badgeText(unread);
    badge_.set_visible(badge.has_value());
    badge_.set_text(badge.value_or(""));
    set_tooltip_text(unread >= 1 ? Copy::TopBar::supportUnread(unread) : Copy::TopBar::supportHelp());
}

TopBar::TopBar() {
    set_name("top-bar");
    add_css_class("top-bar");
    row_.set_valign(Gtk::Align::CENTER);
    row_.set_size_request(-1, 44);
    spacer_.set_hexpand(true);
    startControls_.set_size_request(64, -1);
    if (auto* k = Screens::make("KeepAwakeIndicator")) keepAwake_.append(*k);
    dot_.set_margin_end(6);
    row_.append(startControls_);
    row_.append(spacer_);
    row_.append(keepAwake_);
    row_.append(dot_);
    row_.append(support_);
    row_.append(endControls_);
    set_child(row_);
}

void TopBar::setMenu(const Glib::RefPtr<Gio::MenuModel>& menu) {
    if (menu_) {
        // The bar is a managed widget owned by the row, so removing it ends its life; the pointer
        // is cleared so that it is never used again. A null menu therefore just leaves the bar
        // without menus.
        row_.remove(*menu_);
        menu_ = nullptr;
    }
    if (!menu) return;
    menu_ = Gtk::make_managed<Gtk::PopoverMenuBar>(menu);
    menu_->set_name("menu-bar");
    menu_->add_css_class("top-menu");
    menu_->set_valign(Gtk::Align::CENTER);
    row_.insert_child_after(*menu_, startControls_);
}

void TopBar::refresh(AppModel& m, int unread) {
    auto k = m.phase.get().kind();
    // A failed or running phase ends the first-run look even while firstInstallFlow() is still
    // true, so the dot and the support button come back.
    bool firstRun = m.firstInstallFlow() && k != Phase::Kind::failed && k != Phase::Kind::running;
    // All three must hold: the studio claims the corner, its section is chosen, and it is running.
    // Otherwise the bar keeps its own support button.
    bool studioCarriesCorner =
        m.studioOwnsCorner.get() && m.section.get() == Section::studio && k == Phase::Kind::running;
    dot_.set_visible(!firstRun);
    support_.set_visible(!firstRun && !studioCarriesCorner);
    // Both parts are refreshed even while hidden, so they are up to date when they reappear.
    dot_.refresh(m);
    support_.refresh(m, unread);
}

}  // namespace ambrelle
