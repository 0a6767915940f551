#pragma once
// The offer over the running studio to use the models a Pinokio library already holds.
#include <gtkmm.h>

#include "app/AppModel.hpp"

namespace ambrelle::cards {

class PinokioOfferCard : public Gtk::Box {
public:
    explicit PinokioOfferCard(int count, AppModel& model = AppModel::shared());
    Gtk::Button& useButton() { return *use_; }
    Gtk::Button& laterButton() { return *later_; }

private:
    AppModel& model_;
    Gtk::Button* use_ = nullptr;
    Gtk::Button* later_ = nullptr;
};

}  // namespace ambrelle::cards
