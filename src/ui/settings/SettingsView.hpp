#pragma once
// The settings window's form: the models section, usage statistics, problem reports and
// updates. The switches show and change the services that keep their values.
#include <gtkmm.h>

#include "app/AppModel.hpp"
#include "ui/IdleRefresh.hpp"
#include "setup/StorageSettings.hpp"

namespace ambrelle {

class StorageSettingsSection;

class SettingsView : public Gtk::Box {
public:
    explicit SettingsView(AppModel& app = AppModel::shared());
    ~SettingsView() override;

    // Redraws from the services now (changes also redraw on idle).
    void refresh();
    const SettingsChoices::Form& shown() const { return shown_; }
    StorageSettingsSection& storage() { return *storage_; }

private:
    Gtk::Switch* addSwitch(Gtk::Box& rows, const std::string& label, const char* name, SettingsChoices::Switch s);
    void scheduleRefresh();

    AppModel& app_;
    SettingsChoices::Form shown_;
    StorageSettingsSection* storage_ = nullptr;
    Gtk::Switch* stats_ = nullptr;
    Gtk::Switch* reports_ = nullptr;
    Gtk::Switch* automatic_ = nullptr;
    Gtk::Switch* beta_ = nullptr;
    Gtk::Box offer_{Gtk::Orientation::VERTICAL, 6};
    bool binding_ = false;
    Connection changes_;
    IdleRefresh idle_{[this] { refresh(); }};
};

}  // namespace ambrelle
