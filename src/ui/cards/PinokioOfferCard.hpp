#pragma once
// The offer over the running studio to use the models a Pinokio library already holds.
#include <gtkmm.h>

#include <optional>

#include "app/AppModel.hpp"
#include "ui/IdleRefresh.hpp"

namespace ambrelle::cards {

class PinokioOfferCard : public Gtk::Box {
public:
    // A card for a fixed count.
    explicit PinokioOfferCard(int count, AppModel& model = AppModel::shared());
    // The window's card: its count is the model's offer, read again at every change.
    explicit PinokioOfferCard(AppModel& model);
    Gtk::Button& useButton() { return *use_; }
    Gtk::Button& laterButton() { return *later_; }
    const std::string& body() const { return bodyText_; }
    void refresh();

private:
    void build();
    void setCount(int count);
    AppModel& model_;
    bool follows_ = false;
    std::optional<int> shown_;
    std::string bodyText_;
    Gtk::Label* body_ = nullptr;
    Gtk::Button* use_ = nullptr;
    Gtk::Button* later_ = nullptr;
    Connection changes_;
    IdleRefresh idle_{[this] { refresh(); }};
};

}  // namespace ambrelle::cards
