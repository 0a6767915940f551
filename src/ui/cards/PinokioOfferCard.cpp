#include "ui/cards/PinokioOfferCard.hpp"

#include "text/Copy.hpp"
#include "ui/cards/CardStyle.hpp"

namespace ambrelle::cards {

PinokioOfferCard::PinokioOfferCard(int count, AppModel& model)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 10), model_(model) {
    installCardStyle();
    add_css_class("ambr-offer");
    set_name("pinokio-offer");
    set_size_request(-1, -1);
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::END);
    set_margin_bottom(22);
    auto* title = makeText(Copy::Pinokio::offerTitle(), "ambr-offer-title");
    title->set_max_width_chars(48);
    append(*title);
    auto* body = makeText(Copy::Pinokio::offerBody(count));
    body->set_max_width_chars(60);  // wraps inside the card instead of widening it
    append(*body);
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    use_ = makeButton(Copy::Pinokio::offerUse(), true);
    later_ = makeButton(Copy::Pinokio::offerLater(), false);
    use_->signal_clicked().connect([this] { model_.acceptPinokioOffer(); });
    later_->signal_clicked().connect([this] { model_.declinePinokioOffer(); });
    row->append(*use_);
    row->append(*later_);
    append(*row);
}

}  // namespace ambrelle::cards
