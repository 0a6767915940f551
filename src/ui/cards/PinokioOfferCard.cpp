/*
 * Shows an offer with a count in its text and two buttons that pass the answer to the model. Built
 * with a count, the card stays at that number; built from the model alone, it follows pinokioOffer
 * and reads it again on idle after a change signal. The buttons only call the model, so hiding the
 * card is left to whoever shows it.
 */
#include "ui/cards/PinokioOfferCard.hpp"

#include "text/Copy.hpp"
#include "ui/Screens.hpp"
#include "ui/cards/CardStyle.hpp"

namespace ambrelle::cards {

PinokioOfferCard::PinokioOfferCard(int count, AppModel& model)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 10), model_(model) {
    // build comes first because setCount writes into the body_ label it creates.
    build();
    setCount(count);
}

PinokioOfferCard::PinokioOfferCard(AppModel& model) : Gtk::Box(Gtk::Orientation::VERTICAL, 10), model_(model) {
    // Set before refresh, which does nothing for a card that doesn't follow the model.
    follows_ = true;
    build();
    changes_ = model_.willChange.connect([this] { idle_.schedule(); });
    refresh();
}

void PinokioOfferCard::build() {
    installCardStyle();
    add_css_class("ambr-offer");
    set_name("pinokio-offer");
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::END);
    set_margin_bottom(22);
    auto* title = makeText(Copy::Pinokio::offerTitle(), "ambr-offer-title");
    title->set_max_width_chars(36);  // the card is at most 460 pt wide
    append(*title);
    body_ = makeText("");
    body_->set_max_width_chars(56);  // wraps inside the card instead of widening it
    append(*body_);
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    use_ = makeButton(Copy::Pinokio::offerUse(), true);
    use_->set_name("pinokio-offer-use");
    later_ = makeButton(Copy::Pinokio::offerLater(), false);
    later_->set_name("pinokio-offer-later");
    use_->signal_clicked().connect([this] { model_.acceptPinokioOffer(); });
    later_->signal_clicked().connect([this] { model_.declinePinokioOffer(); });
    row->append(*use_);
    row->append(*later_);
    append(*row);
}

void PinokioOfferCard::setCount(int count) {
    // shown_ starts empty, so the first count sets the text even when it is 0; a repeated 12
    // returns here.
    if (shown_ == count) return;
    shown_ = count;
    bodyText_ = Copy::Pinokio::offerBody(count);
    body_->set_text(bodyText_);
}

void PinokioOfferCard::refresh() {
    // The root view shows the card only while an offer is pending; the last count stays meanwhile.
    if (follows_)
        if (auto count = model_.pinokioOffer.get()) setCount(*count);
}

}  // namespace ambrelle::cards

AMBRELLE_SCREEN("PinokioOfferCard", [] { return Gtk::make_managed<ambrelle::cards::PinokioOfferCard>(ambrelle::AppModel::shared()); });
