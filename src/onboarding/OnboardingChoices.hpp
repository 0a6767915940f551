#pragma once
// What the onboarding steps, the setup progress page and the ready overlay show and allow,
// worked out from plain values. The views in this folder draw exactly this.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/AppModel.hpp"
#include "app/AppTypes.hpp"
#include "setup/ModelStore.hpp"
#include "setup/ModelsManager.hpp"

namespace ambrelle::onboarding {

// ---- Motion ----

// The system asks for reduced motion, or AMBRELLE_REDUCE_MOTION is exactly "1".
bool motionReduced(bool systemReduces, const std::optional<std::string>& envValue);

// ---- Steps and dots ----

std::optional<OnboardingStep> stepFromRaw(int raw);
int stepRaw(OnboardingStep step);

enum class DotLook { current, passed, ahead };
// Always four dots; the fourth is the setup progress page.
std::vector<DotLook> stepDots(int current);

// ---- Welcome ----

struct WelcomeTexts {
    std::string title;
    std::string accent;
    std::string lead;
    bool returning = false;
    bool operator==(const WelcomeTexts&) const = default;
};

// The returning-user texts only for a plan that found a library with folders or creations.
WelcomeTexts welcomeTexts(const Phase& phase);

// ---- This computer ----

struct MacInfo {
    std::string chip;
    int memoryGB = 0;
    std::string macOS;
    bool operator==(const MacInfo&) const = default;
    // Probes this computer; never fails.
    static MacInfo detect();
};

// The processor's brand text, "Apple Silicon" when it is empty.
std::string chipName(const std::string& raw);
// Whole gibibytes, rounded down.
int memoryGB(std::uint64_t bytes);
// The "model name" of the first processor in a /proc/cpuinfo text, else empty.
std::string cpuModel(const std::string& cpuinfo);

struct FeatureRow {
    std::string title;
    bool supported = false;
    std::optional<std::string> needs;  // only for a locked feature
    bool operator==(const FeatureRow&) const = default;
};

std::vector<FeatureRow> featureRows(int memoryGB);
std::string macSummary(int memoryGB);
// Seconds after the step appears at which row `index` slides in.
double rowRevealDelay(int index, bool reduced);

struct MacCard {
    std::string symbol;
    std::string value;
    std::string label;  // upper case
    bool operator==(const MacCard&) const = default;
};

std::vector<MacCard> macCards(const MacInfo& info, const std::string& plannedFreeSpace);

// ---- Plan step ----

struct StepHead {
    std::string kicker;
    std::string title;
    std::string accent;
    bool operator==(const StepHead&) const = default;
};

StepHead planHead(const Phase& phase, bool usePinokio);

enum class PlanContent { plan, failed, checking };
PlanContent planContent(const Phase& phase);

struct SummaryRow {
    std::string symbol;
    std::string text;
    bool warn = false;
    bool operator==(const SummaryRow&) const = default;
};

// Bytes to free on the models drive (or on this computer without one), never below 0.
std::int64_t amountToFree(const PlanData& plan);
// The three space rows above the storage row; `modelsDrive` names where the models live.
std::vector<SummaryRow> spaceRows(const PlanData& plan, const std::string& modelsDrive);

// The terms box shows, and then it alone decides whether setup may start.
bool termsAsked(const std::string& modelsMode, const std::string& verdict);
bool mayStart(bool asked, bool accepted);

struct StartSection {
    enum class Kind { start, startOrCheck, tooShort };
    Kind kind = Kind::start;
    std::string startTitle;             // start, startOrCheck
    bool modelsLater = false;           // what the start button passes to runSetup
    std::optional<std::string> warning; // tooShort
    bool operator==(const StartSection&) const = default;
};

StartSection startSection(const PlanData& plan, bool libraryShown);

struct Disclosure {
    std::string id;  // "choices" or "details"
    std::string title;
    bool open = false;
    bool operator==(const Disclosure&) const = default;
};

std::vector<Disclosure> disclosures(bool libraryFound, const std::set<std::string>& reveal);

struct DetailRow {
    std::string id;
    std::string symbol;
    bool accent = false;  // cyan symbol
    std::string name;
    std::string status;
    std::string size;
    bool operator==(const DetailRow&) const = default;
};

std::string planIcon(const std::string& status);
std::vector<DetailRow> detailRows(const std::vector<PlanItem>& items);

struct LibraryStat {
    std::string value;
    std::string label;  // upper case
    bool operator==(const LibraryStat&) const = default;
};

std::vector<LibraryStat> libraryStats(const PinokioFound& pk);

// Records the accepted terms before setup starts.
struct LicenceOutcome {
    bool start = false;
    bool saveFailed = false;
    bool operator==(const LicenceOutcome&) const = default;
};

LicenceOutcome recordLicence(bool accepted, const std::filesystem::path& stateDir, const std::string& appVersion);
// The version text kept with the record.
std::string licenceAppVersion(const std::string& appVersion);

// ---- Storage row ----

struct StorageChoice {
    std::string line;
    bool offersThisMac = false;  // the menu also holds "This Mac"
    bool operator==(const StorageChoice&) const = default;
};

StorageChoice storageChoice(const ModelStore::Location& location, const std::string& currentName);

// A confirmation waiting for its answer; every one is a new question.
struct MoveAsk {
    std::uint64_t id = 0;
    std::optional<std::filesystem::path> to;
    std::string title;
    std::string body;
    MoveAsk() = default;
    MoveAsk(std::optional<std::filesystem::path> to, std::string title, std::string body);
    bool operator==(const MoveAsk&) const = default;
};

struct MoveDecision {
    std::optional<std::string> problem;
    std::optional<MoveAsk> ask;
    bool startNow = false;
};

MoveDecision decideMove(const MovePlan& plan, const std::optional<std::filesystem::path>& to);

// ---- Setup progress page ----

// The shown progress as a whole percentage, halves away from zero.
std::string percentText(double shownProgress);
// The byte line itself is the setup screens' (SetupScreens::byteLine).
bool byteLineShown(Phase::Kind phase, const ByteProgress& bytes);

struct ProgressRow {
    std::string id;
    std::string icon;  // the state the step icon draws
    std::string title;
    std::string detail;
    bool operator==(const ProgressRow&) const = default;
};

std::vector<ProgressRow> progressRows(const std::vector<SetupStep>& visibleSteps);

// The steps card's rows while a change plays out: the new rows in their order, and each row that
// went kept where it stood, after the row it followed, until it has faded.
struct CardRow {
    std::string id;
    bool leaving = false;
    bool operator==(const CardRow&) const = default;
};
std::vector<CardRow> stepsCardOrder(const std::vector<std::string>& shown, const std::vector<std::string>& next);

// ---- Ready overlay ----

std::string readyLead(const std::map<std::string, std::string>& results, bool broughtLibrary, bool deferred,
                      const ModelsManager::State& lane);

}  // namespace ambrelle::onboarding
