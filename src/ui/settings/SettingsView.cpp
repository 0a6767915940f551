/*
 * Lays out the settings form and keeps its switches in step with the services behind them. A
 * switch sends its new value through SettingsChoices::set, then a refresh on idle reads the values
 * back, so a change that wasn't kept springs back. The same refresh is scheduled by the model's
 * change signal and whenever the view is mapped. binding_ marks the time in which refresh itself
 * moves the switches, and shown_ keeps the last form drawn so that an unchanged update offer isn't
 * rebuilt.
 */
#include "ui/settings/SettingsView.hpp"

#include "text/Copy.hpp"
#include "ui/Screens.hpp"
#include "ui/settings/SettingsStyle.hpp"
#include "ui/settings/StorageSettingsSection.hpp"

namespace ambrelle {

namespace C = Copy::Settings;
using SettingsChoices::Switch;

SettingsView::SettingsView(AppModel& app) : Gtk::Box(Gtk::Orientation::VERTICAL, 6), app_(app) {
    settings::installStyle();
    set_name("settings-view");
    add_css_class("ambrelle-void");
    // At least 460 wide, with a height that follows the content. The wrapping texts ask for hardly
    // any width themselves, so they need a width set here.
    set_size_request(460, -1);
    set_hexpand(false);
    set_halign(Gtk::Align::CENTER);
    set_margin_top(8);
    set_margin_bottom(8);
    set_margin_start(12);
    set_margin_end(12);

    storage_ = Gtk::make_managed<StorageSettingsSection>(app_);
    append(*storage_);

    auto privacy = settings::makeGroup(SettingsChoices::privacyHeader(), "settings-privacy");
    stats_ = addSwitch(*privacy.rows, C::statsTitle(), "settings-stats", Switch::stats);
    privacy.rows->append(*settings::note(C::statsHelp(), true));
    privacy.rows->append(*settings::note(SettingsChoices::statsNote(), false));
    append(*privacy.outer);

    auto reports = settings::makeGroup(C::reports(), "settings-reports-group");
    reports_ = addSwitch(*reports.rows, Copy::Reports::toggle(), "settings-reports", Switch::reports);
    reports.rows->append(*settings::note(Copy::Reports::toggleHelp(), true));
    append(*reports.outer);

    auto updates = settings::makeGroup(C::updates(), "settings-updates");
    automatic_ = addSwitch(*updates.rows, C::updateAutomatically(), "settings-automatic", Switch::automatic);
    updates.rows->append(*settings::note(C::updateAutomaticallyHelp(), true));
    // offer_ is a member that stays in place between the two switches, so refresh can swap its
    // content without touching the rows around it.
    offer_.set_name("settings-update-offer");
    updates.rows->append(offer_);
    beta_ = addSwitch(*updates.rows, C::beta(), "settings-beta", Switch::beta);
    updates.rows->append(*settings::note(C::betaHelp(), true));
    append(*updates.outer);

    changes_ = app_.willChange.connect([this] { scheduleRefresh(); });
    signal_map().connect([this] { scheduleRefresh(); });
    refresh();
}

SettingsView::~SettingsView() = default;

Gtk::Switch* SettingsView::addSwitch(Gtk::Box& rows, const std::string& label, const char* name, Switch s) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    auto* l = settings::text(label);
    l->set_hexpand(true);
    auto* sw = Gtk::make_managed<Gtk::Switch>();
    sw->set_name(name);
    sw->set_valign(Gtk::Align::CENTER);
    sw->property_active().signal_changed().connect([this, sw, s] {
        // Without this check, set_active in refresh would send the value just read back to the
        // services and schedule another refresh.
        if (binding_) return;
        SettingsChoices::set(s, sw->get_active());
        // The services announce through their own channels; read back what they kept.
        scheduleRefresh();
    });
    row->append(*l);
    row->append(*sw);
    rows.append(*row);
    return sw;
}

void SettingsView::scheduleRefresh() {
    idle_.schedule();
}

void SettingsView::refresh() {
    const auto f = SettingsChoices::read(app_);
    binding_ = true;
    stats_->set_active(f.stats);
    reports_->set_active(f.reports);
    automatic_->set_active(f.automatic);
    beta_->set_active(f.beta);
    binding_ = false;

    // An empty box is filled even when the offer equals the one in shown_, as can happen on the
    // first draw. With kind none the box stays empty, so each refresh comes through here and just
    // hides it. An unchanged offer on screen keeps its widgets.
    if (!(f.offer == shown_.offer) || !offer_.get_first_child()) {
        while (auto* child = offer_.get_first_child()) offer_.remove(*child);
        using K = SettingsChoices::UpdateOffer::Kind;
        if (f.offer.kind != K::none) {
            if (f.offer.text) {
                auto* l = settings::text(*f.offer.text);
                l->set_name("settings-update-available");
                offer_.append(*l);
            }
            auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
            buttons->set_halign(Gtk::Align::CENTER);
            auto* update = Gtk::make_managed<Gtk::Button>(C::update());
            update->set_name("settings-update");
            update->signal_clicked().connect([] { SettingsChoices::update(); });
            buttons->append(*update);
            if (f.offer.whatsNew) {
                auto* news = Gtk::make_managed<Gtk::Button>(C::whatsNew());
                news->set_name("settings-whats-new");
                news->signal_clicked().connect([] { SettingsChoices::openWhatsNew(); });
                buttons->append(*news);
            }
            offer_.append(*buttons);
        }
        offer_.set_visible(f.offer.kind != K::none);
    }
    // Stored last, since the comparison above needs the previous form.
    shown_ = f;
}

AMBRELLE_SCREEN("SettingsView", [] { return Gtk::make_managed<SettingsView>(); });

}  // namespace ambrelle
