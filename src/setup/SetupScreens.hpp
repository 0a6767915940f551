#pragma once
// What the main window's setup screens show and offer, worked out from plain values: the plan,
// the setup progress, the failure and quick-start screens and the two models drive screens.
// The views under ui/setup draw exactly this and hold nothing of their own.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/AppTypes.hpp"
#include "text/SetupText.hpp"

namespace ambrelle::SetupScreens {

// ---- Gradient bar ----

// The share done in 0…1; below 0 and not-a-number count as 0.
double barShare(double value);
// The fill's width in a track `width` wide: never narrower than the 8-point stub.
double barFillWidth(double width, double value);
inline constexpr double barStub = 8;

// ---- Buttons ----

enum class Action {
    install,            // runSetup(false, false)
    installStudioOnly,  // runSetup(true, false)
    checkAgain,         // runPlan(false)
    stop,               // pauseSetup()
    returnToStudio,     // section = studio
    resume,             // resume()
    showLog,            // revealLogs()
    getHelp,            // a new support request about the install
    openCurrent,        // openInstalledStudio()
    relink,             // runSetup(false, false)
    downloadInstead,    // downloadInsteadOfLinks()
    openWithout,        // openWithoutModels()
    stopMove,           // stopMove()
};

enum class ButtonStyle { primary, secondary, glow, quiet };

struct Button {
    std::string title;
    Action action;
    ButtonStyle style;
    // The element's name, for automation.
    std::string name;
    bool operator==(const Button&) const = default;
};

// ---- Plan screens ----

const std::string& planningText();
// Symbol per plan item status; "circle" for any other.
std::string planIcon(const std::string& status);
// Only "download" is drawn in cyan; the rest muted.
bool planStatusAccent(const std::string& status);

struct PlanRow {
    std::string id;
    std::string icon;
    bool accent = false;  // cyan symbol and bright size
    std::string name;
    std::string status;
    std::string size;  // "—" unless something is still to download
    bool operator==(const PlanRow&) const = default;
};

struct PlanStat {
    std::string label;  // upper case
    std::string value;
    bool warn = false;
    bool operator==(const PlanStat&) const = default;
};

struct PlanScreen {
    std::vector<PlanRow> rows;
    std::vector<PlanStat> stats;
    std::optional<std::string> warning;
    std::vector<Button> buttons;
    // The buttons sit at the trailing end of their row.
    bool buttonsTrail = true;
};

PlanScreen planScreen(const PlanData& plan);

// ---- Setup progress ----

// The step's title: the catalogue's, else the id with each space-separated word capitalised.
std::string capitalizedTitle(const std::string& id);
// The step's title on the failure screen: the catalogue's, else the bare id.
std::string bareTitle(const std::string& id);
// The download's line: done and total, rate and time left.
std::string byteLine(const ByteProgress& bytes);
// The last `count` lines joined with line feeds.
std::string logTail(const std::vector<std::string>& lines, size_t count = 200);

struct StepRow {
    std::string id;
    std::string state;  // for the step icon
    std::string title;
    std::string message;
    bool operator==(const StepRow&) const = default;
};

struct SetupInput {
    Phase::Kind phase = Phase::Kind::settingUp;
    bool showDone = false;
    double progress = 0;
    std::string progressLabel;
    ByteProgress bytes;
    std::vector<SetupStep> steps;  // the visible ones
    const std::vector<std::string>* log = nullptr;
};

struct SetupScreen {
    std::string title;
    std::string lead;
    double progress = 0;
    std::string status;
    // Both only while a download with a known size runs during setup.
    std::optional<std::string> byteLine;
    std::optional<double> byteShare;
    std::vector<StepRow> rows;
    std::vector<Button> buttons;  // stop while setting up; return to studio once it runs
    std::string details;
    std::string log;
};

SetupScreen setupScreen(const SetupInput& in, const SetupText& text);

// ---- Failure and quick start ----

struct FailedScreen {
    std::string title;
    std::string message;
    bool card = false;
    std::vector<StepRow> rows;
    std::vector<Button> buttons;
};

// `allSteps` decides whether the card shows; `visibleSteps` fills it.
FailedScreen failedScreen(const std::string& message, const std::vector<SetupStep>& allSteps,
                          const std::vector<SetupStep>& visibleSteps, const SetupText& text);

struct QuickStartScreen {
    std::string opening;
    std::optional<std::string> quietWork;
    double progress = 0;
    std::optional<Button> openCurrent;
    std::string updateLater;
};

QuickStartScreen quickStartScreen(const std::optional<std::string>& quietWork, double shownProgress,
                                  const std::optional<std::string>& studioToOpenInstead, const SetupText& text);

// ---- Models drive ----

// The drive's name in a linksMissing text: the volume's name for /Volumes/<name>/…, else as given.
std::string missingDrive(const std::string& source);

struct DriveScreen {
    std::string icon;
    std::string title;
    std::string lead;
    std::vector<Button> buttons;
    std::string note;                // links missing
    std::optional<double> share;     // moving
    std::string bytes;               // moving
};

// `keptOnDrive`: the home folder's models link points at a folder that is gone.
DriveScreen linksMissingScreen(const std::string& source, bool keptOnDrive);
DriveScreen movingScreen(const std::optional<ModelMove>& move);

}  // namespace ambrelle::SetupScreens
