#pragma once
// The "Imported from Pinokio" window: imported creations or queue history, searchable, with the
// import's summary line and its retry.
#include <gtkmm.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "setup/PinokioLibrary.hpp"

namespace ambrelle {

class PinokioLibraryView : public Gtk::Box {
public:
    explicit PinokioLibraryView(std::filesystem::path home);

    // Each showing and each switch between creations and history reads the files again.
    void load();
    void setHistory(bool history);
    void setQuery(const std::string& query);
    void select(const std::optional<std::string>& id);

    const std::vector<MigrationRow>& rows() const { return rows_; }
    std::vector<MigrationRow> shownRows() const { return PinokioLibrary::filter(rows_, query_); }
    const std::string& error() const { return error_; }
    const MigrationSummary& summary() const { return summary_; }
    const std::optional<std::string>& selected() const { return selected_; }
    // Called by "Retry import"; the application's review by default.
    std::function<void()> retry;

private:
    void showSummary();
    void showList();
    void showDetail();

    std::filesystem::path home_;
    std::vector<MigrationRow> rows_;
    std::string query_;
    bool history_ = false;
    std::optional<std::string> selected_;
    std::string error_;
    MigrationSummary summary_;
    bool filling_ = false;

    Gtk::Label summaryText_, errorText_, countText_;
    Gtk::Button retryButton_{"Retry import"};
    Gtk::ToggleButton creationsButton_{"Creations"}, historyButton_{"Queue history"};
    Gtk::Entry search_;
    Gtk::ListBox list_;
    Gtk::Box detail_{Gtk::Orientation::VERTICAL, 12};
    std::vector<std::string> listIds_;
};

class PinokioLibraryWindow : public Gtk::Window {
public:
    explicit PinokioLibraryWindow(std::filesystem::path home);
    PinokioLibraryView& view() { return view_; }
    // The one window of this kind, made on first use and shown again afterwards.
    static void presentShared(std::filesystem::path home);

private:
    PinokioLibraryView view_;
};

}  // namespace ambrelle
