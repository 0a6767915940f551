/*
 * Draws the choice to use a found library and, when that is on, toggles for its items. A toggle
 * writes its choice to the model, asks for a new plan and schedules a refresh, which rebuilds the
 * children from what the model then holds. The card keeps pk_ from construction but reads the on
 * states from the model at each refresh.
 */
#include "ui/cards/PinokioCard.hpp"

#include "ui/cards/CardChoices.hpp"
#include "ui/cards/CardStyle.hpp"

namespace ambrelle::cards {

PinokioCard::PinokioCard(AppModel& model, PinokioFound pk)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 8), model_(model), pk_(std::move(pk)) {
    installCardStyle();
    add_css_class("ambr-offer");
    refresh();
}

void PinokioCard::setUse(bool on) {
    model_.setUsePinokio(on);
    model_.replan();
    later();
}

void PinokioCard::setItem(const std::string& id, bool on) {
    // Starts from the model's current list and not from the drawn buttons, which may be out of
    // date until the idle redraw.
    model_.setPinokioItems(toggledItems(model_.pinokioItems(), id, on));
    model_.replan();
    later();
}

// The toggled button is among the children a refresh replaces: redraw after its signal.
void PinokioCard::later() { Glib::signal_idle().connect_once(sigc::mem_fun(*this, &PinokioCard::refresh)); }

void PinokioCard::refresh() {
    building_ = true;
    clearBox(*this);
    const bool use = model_.usePinokio();
    if (use) add_css_class("ambr-highlight");
    else remove_css_class("ambr-highlight");

    auto* toggle = Gtk::make_managed<Gtk::CheckButton>();
    auto* label = makeText(pinokioCardToggle, "ambr-title");
    toggle->set_child(*label);
    toggle->set_active(use);
    // Connected after set_active, so the initial state triggers nothing; building_ quiets toggles
    // during a rebuild.
    toggle->signal_toggled().connect([this, toggle] {
        if (!building_) setUse(toggle->get_active());
    });
    append(*toggle);

    if (use) {
        append(*makeText(Copy::Pinokio::keepsOriginals()));
        if (pinokioShowsSameDrive(use, pk_.sameVolume)) append(*makeText(pinokioSameDrive));
        auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
        auto* also = makeText(Copy::Pinokio::alsoBring(), "ambr-text");
        also->set_margin_top(4);
        column->append(*also);
        for (const auto& t : pinokioToggles(pk_.items, model_.pinokioItems())) {
            auto* item = Gtk::make_managed<Gtk::CheckButton>(t.name);
            item->set_active(t.on);
            // t belongs to the loop's list, so the handler keeps its own copy of the id.
            item->signal_toggled().connect([this, item, id = t.id] {
                if (!building_) setItem(id, item->get_active());
            });
            column->append(*item);
        }
        append(*column);
    }
    building_ = false;
}

}  // namespace ambrelle::cards
