#pragma once
// The settings window's models section: where the models are, the room left there, and moving
// them to a drive or back. Every decision is the central model's; this draws the rows the
// display-free choices give and asks before a move when the planner wants it.
#include <filesystem>
#include <memory>

#include <gtkmm.h>

#include "app/AppModel.hpp"
#include "ui/IdleRefresh.hpp"
#include "setup/StorageSettings.hpp"

namespace ambrelle {

class StorageSettingsSection : public Gtk::Box {
public:
    explicit StorageSettingsSection(AppModel& model = AppModel::shared());
    ~StorageSettingsSection() override;

    // Reads the store and the model and redraws now (changes also redraw on idle).
    void refresh();
    // What the section shows, for tests.
    const StorageSettings::Rows& shown() const { return shown_; }
    // The button presses; public so tests can press them.
    void perform(StorageSettings::Action action);
    // The folder chooser's answer.
    void picked(const std::optional<std::filesystem::path>& folder);
    // The open confirmation, if any.
    Gtk::Window* confirmation() const;
    const StorageSettings::Section& state() const { return section_; }

private:
    void scheduleRefresh();
    void presentAsk();
    void closeAsk(bool go);

    AppModel& model_;
    StorageSettings::Section section_;
    StorageSettings::Rows shown_;
    Gtk::Box rows_;
    std::unique_ptr<Gtk::MessageDialog> dialog_;
    Connection changes_;
    IdleRefresh idle_{[this] { refresh(); }};
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// Installs the central model's folder chooser for model moves when none is installed.
void installModelsFolderChooser(AppModel& model);
// Installs the alert that asks before a move the studio page requested, when none is installed.
void installMoveConfirmAlert(AppModel& model);

}  // namespace ambrelle
