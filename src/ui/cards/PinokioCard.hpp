#pragma once
// The onboarding plan's choice to copy a found Pinokio library and which of its folders.
#include <gtkmm.h>

#include "app/AppModel.hpp"

namespace ambrelle::cards {

class PinokioCard : public Gtk::Box {
public:
    PinokioCard(AppModel& model, PinokioFound pk);
    // Redraws from the stored choices.
    void refresh();
    // The same as switching the toggles.
    void setUse(bool on);
    void setItem(const std::string& id, bool on);

private:
    void later();
    AppModel& model_;
    PinokioFound pk_;
    bool building_ = false;
};

}  // namespace ambrelle::cards
