/*
 * Turns setup state into the texts, rows and permissions that the onboarding views show. Most
 * functions are independent and compute their result from their arguments alone, with wording from
 * Copy and sizes from Fmt. MacInfo::detect() reads the machine, and recordLicence() deals with the
 * stored acceptance. For the plan step, the plan's verdict drives the warnings in spaceRows(), the
 * terms question and the choice of start section, so a new verdict has to be considered in all
 * three.
 */
#include "onboarding/OnboardingChoices.hpp"

#include <algorithm>

#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include <glib.h>

#include "onboarding/MemoryProbe.hpp"

#include "app/Fmt.hpp"
#include "setup/ModelTerms.hpp"
#include "setup/SetupScreens.hpp"
#include "text/Copy.hpp"
#include "text/Lookup.hpp"

namespace ambrelle::onboarding {

namespace {

std::string upper(const std::string& s) {
    // GLib upper-cases whole UTF-8 text, not just ASCII. The result is a new allocation, copied
    // before it is freed.
    gchar* u = g_utf8_strup(s.c_str(), -1);
    std::string out = u ? u : s;
    g_free(u);
    return out;
}

std::string trim(const std::string& s) {
    const char* ws = " \t\r\n";
    auto a = s.find_first_not_of(ws);
    // Blank text must return here, because the length below would be worked out from two npos
    // values.
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

}  // namespace

bool motionReduced(bool systemReduces, const std::optional<std::string>& envValue) {
    return systemReduces || (envValue && *envValue == "1");
}

// A number outside 0 to 2 gives nothing instead of an enum value without a name. That includes 3,
// the position of the progress page in the dots.
std::optional<OnboardingStep> stepFromRaw(int raw) {
    switch (raw) {
        case 0: return OnboardingStep::welcome;
        case 1: return OnboardingStep::mac;
        case 2: return OnboardingStep::plan;
        default: return std::nullopt;
    }
}

int stepRaw(OnboardingStep step) { return static_cast<int>(step); }

std::vector<DotLook> stepDots(int current) {
    std::vector<DotLook> dots;
    // With current 1 the dots are passed, current, ahead, ahead. From 4 up all are passed, and
    // below 0 all are ahead.
    for (int i = 0; i < 4; ++i)
        dots.push_back(i == current ? DotLook::current : i < current ? DotLook::passed : DotLook::ahead);
    return dots;
}

WelcomeTexts welcomeTexts(const Phase& phase) {
    const PlanData* plan = phase.planData();
    // Loras alone don't count: a library with 5 loras but no folders or creations gets the
    // ordinary welcome.
    if (plan && plan->pinokio && plan->pinokio->folders + plan->pinokio->creations >= 1)
        return {Copy::Welcome::backTitle(), Copy::Welcome::backAccent(),
                Copy::Welcome::backLead(plan->pinokio->creations, plan->pinokio->loras), true};
    return {Copy::Welcome::title(), Copy::Welcome::accent(), Copy::Welcome::lead(), false};
}

std::string chipName(const std::string& raw) {
    // Cuts at the first NUL, so padding from a fixed-size buffer doesn't end up in the name.
    // Without one the whole text is kept.
    std::string c = raw.substr(0, raw.find('\0'));
    c = trim(c);
    return c.empty() ? "Apple Silicon" : c;
}

int memoryGB(std::uint64_t bytes) { return static_cast<int>(bytes >> 30); }

std::string cpuModel(const std::string& cpuinfo) {
    std::istringstream in(cpuinfo);
    std::string line;
    while (std::getline(in, line)) {
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        // The key is trimmed because cpuinfo pads it with tabs before the colon. The first match
        // returns at once, even when its value is empty.
        if (trim(line.substr(0, colon)) == "model name") return trim(line.substr(colon + 1));
    }
    return "";
}

MacInfo MacInfo::detect() {
    MacInfo info;
    std::ifstream f("/proc/cpuinfo");
    std::stringstream text;
    text << f.rdbuf();
    info.chip = chipName(cpuModel(text.str()));
    info.memoryGB = installedMemoryGB();
    // The system's name with its major and minor version; no view shows it.
    struct utsname u {};
    if (uname(&u) == 0) {
        std::string release = u.release;
        // "6.8.0-45-generic" is cut at its second dot to "6.8". With fewer than two dots the
        // search ends in npos and the whole release is kept.
        auto second = release.find('.', release.find('.') + 1);
        info.macOS = std::string(u.sysname) + " " + release.substr(0, second);
    }
    return info;
}

std::vector<FeatureRow> featureRows(int memory) {
    std::vector<FeatureRow> rows;
    for (const auto& f : Copy::YourMac::features()) {
        // The minimum is inclusive: a feature with a minimum of 16 is supported at exactly 16.
        const bool ok = memory >= f.min;
        rows.push_back({f.title, ok, ok ? std::nullopt : std::optional<std::string>(Copy::YourMac::needs(f.min))});
    }
    return rows;
}

std::string macSummary(int memory) {
    const auto rows = featureRows(memory);
    long long supported = 0;
    // Each true adds one, so this counts the supported rows.
    for (const auto& r : rows) supported += r.supported;
    return Copy::YourMac::summary(memory, supported, static_cast<long long>(rows.size()));
}

// Row 0 waits 0.15 s and row 3 waits 0.36 s. With reduced motion no row waits.
double rowRevealDelay(int index, bool reduced) { return reduced ? 0 : 0.15 + 0.07 * index; }

std::vector<MacCard> macCards(const MacInfo& info, const std::string& plannedFreeSpace) {
    return {{"cpu", info.chip, upper(Copy::YourMac::chip())},
            {"memorychip", std::to_string(info.memoryGB) + " GB", upper(Copy::YourMac::memory())},
            {"internaldrive", plannedFreeSpace, upper(Copy::YourMac::free())}};
}

StepHead planHead(const Phase& phase, bool usePinokio) {
    const PlanData* plan = phase.planData();
    // The library heading needs both a library in the plan and the choice to use it.
    if (plan && plan->pinokio && usePinokio)
        return {Copy::PlanStep::pinokioKicker(), Copy::PlanStep::pinokioTitle(), Copy::PlanStep::pinokioAccent()};
    return {Copy::PlanStep::kicker(), Copy::PlanStep::title(), Copy::PlanStep::accent()};
}

PlanContent planContent(const Phase& phase) {
    if (phase.is(Phase::Kind::plan)) return PlanContent::plan;
    if (phase.is(Phase::Kind::failed)) return PlanContent::failed;
    // Every phase other than plan and failed shows the checking content.
    return PlanContent::checking;
}

std::int64_t amountToFree(const PlanData& plan) {
    // modelsFree below 1 stands for no separate models drive, so the whole need is set against
    // this computer's free space: 50 needed with 30 free gives 20. Otherwise the models' need plus
    // the store's margin is set against that drive. The saturating sums keep extreme sizes from
    // wrapping round.
    std::int64_t need = plan.modelsFree < 1 ? saturatingAdd(plan.need, -plan.free)
                                            : saturatingAdd(saturatingAdd(plan.needModels, ModelStore::margin), -plan.modelsFree);
    return need < 0 ? 0 : need;
}

std::vector<SummaryRow> spaceRows(const PlanData& plan, const std::string& modelsDrive) {
    std::vector<SummaryRow> rows;
    rows.push_back({"arrow.down.circle", Copy::PlanStep::now(Fmt::gb(plan.downloadTotal())), false});
    // The shortage is tested first, so its warning appears even when the background download is
    // empty. Whatever the branch, one row is added, which keeps the total at three.
    if (plan.verdict == "short_models")
        rows.push_back({"sparkles", Copy::PlanStep::roomLater(Fmt::gb(plan.backgroundDownload()), Fmt::bytes(amountToFree(plan))), true});
    else if (plan.backgroundDownload() < 1)
        rows.push_back({"checkmark.circle", Copy::PlanStep::nothingBackground(), false});
    else
        rows.push_back({"sparkles", Copy::PlanStep::background(Fmt::gb(plan.backgroundDownload())), false});
    const std::string space = plan.modelsFree < 1
                                  ? Copy::PlanStep::space(Fmt::gb(plan.free))
                                  : Copy::Storage::spaceSplit(Fmt::gb(plan.free), Fmt::gb(plan.modelsFree), modelsDrive);
    // This row warns for "short" alone, as "short_models" has already been flagged in the row
    // above.
    rows.push_back({"internaldrive", space, plan.verdict == "short"});
    return rows;
}

bool termsAsked(const std::string& modelsMode, const std::string& verdict) {
    // These two verdicts are the ones for which startSection() offers a start button.
    return modelsMode != "choose" && (verdict == "ok" || verdict == "short_models");
}

bool mayStart(bool asked, bool accepted) { return !asked || accepted; }

// Any verdict other than "ok" and "short_models", even an unknown one, lands in tooShort, so setup
// is not offered on a verdict this code doesn't know.
StartSection startSection(const PlanData& plan, bool libraryShown) {
    StartSection s;
    if (plan.verdict == "ok") {
        s.kind = StartSection::Kind::start;
        s.startTitle = libraryShown ? Copy::PlanStep::startPinokio() : Copy::PlanStep::start();
    } else if (plan.verdict == "short_models") {
        s.kind = StartSection::Kind::startOrCheck;
        s.startTitle = Copy::PlanStep::startStudio();
        s.modelsLater = true;
    } else {
        s.kind = StartSection::Kind::tooShort;
        // A plan that already fits its core gives nothing to free rather than a negative size.
        const std::int64_t missing = saturatingAdd(plan.needCore, -plan.free);
        s.warning = Copy::Plan::short_(Fmt::bytes(missing < 0 ? 0 : missing));
    }
    return s;
}

std::vector<Disclosure> disclosures(bool libraryFound, const std::set<std::string>& reveal) {
    std::vector<Disclosure> out;
    // Without a library the "choices" entry is left out, even if reveal still holds its id.
    // "details" is present either way.
    if (libraryFound) {
        const bool open = reveal.count("choices") > 0;
        out.push_back({"choices", open ? Copy::PlanStep::hideChoose() : Copy::PlanStep::choose(), open});
    }
    const bool open = reveal.count("details") > 0;
    out.push_back({"details", open ? Copy::PlanStep::hideDetails() : Copy::PlanStep::details(), open});
    return out;
}

std::string planIcon(const std::string& status) {
    static const std::map<std::string, std::string> icons = {
        {"have", "checkmark.circle"}, {"import", "arrow.triangle.branch"}, {"link", "link"},
        {"download", "arrow.down.circle"}, {"later", "clock"}, {"background", "arrow.down.circle.dotted"},
        {"stub", "flask"}};
    auto it = icons.find(status);
    // An unknown status gets a plain circle, so a new one still draws.
    return it == icons.end() ? "circle" : it->second;
}

std::vector<DetailRow> detailRows(const std::vector<PlanItem>& items) {
    std::vector<DetailRow> rows;
    const auto& names = Copy::Plan::names();
    for (const auto& i : items) {
        auto n = names.find(i.id);
        // These statuses show a download size, and the others show a dash. An id with no friendly
        // name falls back to the item's own label.
        const bool sized = i.status == "download" || i.status == "later" || i.status == "background";
        rows.push_back({i.id, planIcon(i.status), i.status == "download", n != names.end() ? n->second : i.label,
                        Copy::Plan::status(i.status), sized ? Fmt::bytes(i.download) : "—"});
    }
    return rows;
}

std::vector<LibraryStat> libraryStats(const PinokioFound& pk) {
    return {{Fmt::count(pk.creations), upper(Copy::PlanStep::creations())},
            {Fmt::count(pk.loras), upper(Copy::PlanStep::loras())},
            {Fmt::count(pk.folders), upper(Copy::PlanStep::models())}};
}

std::string licenceAppVersion(const std::string& appVersion) { return appVersion + " (Mac app setup)"; }

LicenceOutcome recordLicence(bool accepted, const std::filesystem::path& stateDir, const std::string& appVersion) {
    if (!accepted) return {false, false};
    // An acceptance already on record is not written again, so the stored version text stays that
    // of the earlier acceptance.
    if (LTXLicence::isAccepted(stateDir)) return {true, false};
    // A record that cannot be written asks again later; setup goes ahead.
    return {true, !LTXLicence::accept(stateDir, licenceAppVersion(appVersion))};
}

StorageChoice storageChoice(const ModelStore::Location& location, const std::string& currentName) {
    // "This Mac" is offered as a destination when the models live somewhere else.
    return {Copy::Storage::setupRow(currentName), location.kind != ModelStore::Location::Kind::thisMac};
}

MoveAsk::MoveAsk(std::optional<std::filesystem::path> to_, std::string title_, std::string body_)
    : to(std::move(to_)), title(std::move(title_)), body(std::move(body_)) {
    // Ids start at 1, leaving 0 to a default-constructed ask. Since equality compares ids, two
    // asks with the same wording still differ. The atomic counter keeps ids distinct across
    // threads.
    static std::atomic<std::uint64_t> next{0};
    id = ++next;
}

MoveDecision decideMove(const MovePlan& plan, const std::optional<std::filesystem::path>& to) {
    MoveDecision d;
    // Each kind fills one field of the decision and leaves the others at their defaults.
    switch (plan.kind) {
        case MovePlan::Kind::problem: d.problem = plan.text; break;
        case MovePlan::Kind::confirm: d.ask = MoveAsk(to, plan.title, plan.body); break;
        case MovePlan::Kind::now: d.startNow = true; break;
    }
    return d;
}

std::string percentText(double shownProgress) {
    double v = std::round(shownProgress * 100);
    // Converting NaN or infinity to an integer is undefined, so they become 0 first. 0.125 gives
    // "13%", and values above 1 are not capped.
    if (!std::isfinite(v)) v = 0;
    return LF("%@%%", static_cast<long long>(v));
}

bool byteLineShown(Phase::Kind phase, const ByteProgress& bytes) {
    // The line is hidden while the total is unknown and again once done reaches it.
    return phase == Phase::Kind::settingUp && bytes.total > 0 && bytes.done < bytes.total;
}

std::vector<ProgressRow> progressRows(const std::vector<SetupStep>& visibleSteps) {
    std::vector<ProgressRow> rows;
    const auto& quiet = Copy::SetupFlow::quiet();
    for (const auto& s : visibleSteps) {
        // Quiet steps stay out of the list unless they fail, so a failure is not hidden.
        if (quiet.count(s.id) && s.state != "fail") continue;
        const auto friendly = Copy::SetupFlow::friendly(s.id, s.state);
        std::string icon = s.state;
        // A skipped step with a friendly text is drawn as done.
        if (s.state == "skip" && friendly) icon = "ok";
        // A failure shows its own message even where a friendly text exists, so the cause stays
        // visible.
        std::string detail = s.state == "fail" ? s.message : friendly.value_or(s.message);
        rows.push_back({s.id, icon, SetupScreens::capitalizedTitle(s.id), detail});
    }
    return rows;
}

std::string readyLead(const std::map<std::string, std::string>& results, bool broughtLibrary, bool deferred,
                      const ModelsManager::State& lane) {
    auto it = results.find("models_missing");
    // No entry counts as "none", which means nothing is missing.
    const std::string missing = it == results.end() ? "none" : it->second;
    if (missing == "none") return broughtLibrary ? Copy::Ready::leadLibrary() : Copy::Ready::leadReady();
    // Some models are missing here. A setup that put them off and a paused lane share the same
    // wording, and broughtLibrary no longer matters.
    return deferred || lane.is(ModelsManager::State::Kind::paused) ? Copy::Ready::leadDeferred() : Copy::Ready::lead();
}

std::vector<CardRow> stepsCardOrder(const std::vector<std::string>& shown, const std::vector<std::string>& next) {
    std::vector<CardRow> out;
    // Starts from the new rows and then slips the departed ones in. With a, b, c shown and a, c, d
    // next, out begins as a, c, d. Row a sets pos to 1, b is inserted there as leaving, and the
    // result is a, b, c, d.
    for (const auto& id : next) out.push_back({id, false});
    // Searches out as it stands at the time of the call, inserted rows included. The size of out
    // means not found.
    auto at = [&](const std::string& id) {
        for (size_t i = 0; i < out.size(); ++i)
            if (out[i].id == id) return i;
        return out.size();
    };
    // pos is the slot just after the last shown row handled. Starting at 0 puts a departed first
    // row at the front.
    size_t pos = 0;
    for (const auto& id : shown) {
        if (std::find(next.begin(), next.end(), id) != next.end()) {
            pos = at(id) + 1;
        } else if (at(id) == out.size()) {
            // The test above lets a repeated id in just once. Moving pos on afterwards keeps
            // neighbouring departed rows in their old order.
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(pos), {id, true});
            ++pos;
        }
    }
    return out;
}

}  // namespace ambrelle::onboarding
