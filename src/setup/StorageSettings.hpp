#pragma once
// What the settings window shows and does, without a toolkit: the models section's rows, its
// decision step and confirmation, and the switches and update offer of the rest of the form.
// The views draw exactly this and pass every press back here.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/AppTypes.hpp"
#include "setup/ModelStore.hpp"

namespace ambrelle {
class AppModel;
namespace platform {
class Defaults;
}
}  // namespace ambrelle

namespace ambrelle::StorageSettings {

namespace fs = std::filesystem;

// What the section reads each time it is drawn; nothing of it is kept between drawings.
struct Facts {
    ModelStore::Location location;
    std::string driveName;   // of the drive folder (drive and missing)
    std::int64_t free = 0;   // of the volume that holds the models (not read when missing)
    int unrepairedLinks = 0;
    std::optional<ModelMove> move;
    std::optional<std::string> blocked;
};
// Reads the location and the free space from the file system afresh.
Facts read(const AppModel& m, const fs::path& home);

enum class Action { moveToDrive, moveBack, stop };

struct Button {
    std::string title;
    Action action;
    std::string name;  // the widget name, for the automation interface
    bool operator==(const Button&) const = default;
};

struct Progress {
    double fraction = 0;
    std::string label;  // "Moving models to T7"
    std::string value;  // "1.2 GB of 4 GB"
    bool operator==(const Progress&) const = default;
};

struct Rows {
    std::string header;
    // Where the models are: either the warning line alone (drive not connected) or the rest.
    std::optional<std::string> missing;
    std::optional<std::string> where;
    std::optional<std::string> path;  // a selectable note, drive only
    std::optional<std::string> free;
    std::optional<std::string> unrepaired;
    // A running move: the bar and Stop, and no move buttons.
    std::optional<Progress> progress;
    std::vector<Button> buttons;
    bool buttonsEnabled = true;
    std::optional<std::string> blocked;  // the note below a disabled button row
    std::optional<std::string> problem;
    std::string help;
};
Rows rows(const Facts& f, const std::optional<std::string>& problem);

// A move that waits for the user's yes; every ask has an identifier of its own.
struct MoveAsk {
    std::uint64_t id = 0;
    std::optional<fs::path> to;  // none: back to this computer
    std::string title;
    std::string body;
    static MoveAsk make(std::optional<fs::path> to, std::string title, std::string body);
};

struct ConfirmTexts {
    std::string title;
    std::string message;
    std::string go;      // the default button
    std::string cancel;
    bool operator==(const ConfirmTexts&) const = default;
};
ConfirmTexts confirmTexts(const MoveAsk& ask);

// The section's own state: the last refusal and the pending confirmation. Every decision goes
// to the central model's planner; the section carries nothing out itself.
class Section {
public:
    using Plan = std::function<MovePlan(const std::optional<fs::path>&)>;
    using Start = std::function<void(const std::optional<fs::path>&)>;
    Section(Plan plan, Start start);
    explicit Section(AppModel& m);

    // The decision step: a folder, or none for back to this computer.
    void decide(const std::optional<fs::path>& to);
    // The folder chooser closed: a folder is decided on; a cancel leaves everything as it was.
    void picked(const std::optional<fs::path>& folder);
    // The confirmation closed, with the default button or otherwise.
    void answer(bool go);

    const std::optional<std::string>& problem() const { return problem_; }
    const std::optional<MoveAsk>& ask() const { return ask_; }

private:
    Plan plan_;
    Start start_;
    std::optional<std::string> problem_;
    std::optional<MoveAsk> ask_;
};

}  // namespace ambrelle::StorageSettings

namespace ambrelle::SettingsChoices {

// The usage-statistics choice: on when never written.
bool analyticsEnabled(const platform::Defaults& d);
void setAnalyticsEnabled(platform::Defaults& d, bool on);

std::string privacyHeader();
std::string statsNote();

struct UpdateOffer {
    enum class Kind { none, available, repair };
    Kind kind = Kind::none;
    std::optional<std::string> text;  // "Update available (2.1.0)"
    bool whatsNew = false;            // the second button beside "Update"
    bool operator==(const UpdateOffer&) const = default;
};
// The waiting version comes first; the repair button only for the exact repair text.
UpdateOffer updateOffer(const std::optional<std::string>& target, const Phase& phase);

// The changelog page, tagged as opened from the settings.
std::string whatsNewLink();

enum class Switch { stats, reports, automatic, beta };

// What the form's switches show, each from the service that keeps it.
struct Form {
    bool stats = true;
    bool reports = false;
    bool automatic = true;
    bool beta = false;
    UpdateOffer offer;
};
Form read(const AppModel& m);
// A switch turned: the service that keeps the value stores it.
void set(Switch s, bool on);
// Either "Update" button.
void update();
void openWhatsNew();

}  // namespace ambrelle::SettingsChoices
