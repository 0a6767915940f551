/*
 * Turns the state of the model storage into plain rows of text and buttons, and takes a chosen
 * folder through to a started move. read() gathers the facts, rows() builds the display from those
 * facts alone, and Section keeps the last problem and the pending question between presses. A move
 * starts straight from decide() when the plan says so, or from answer() when the plan first asks
 * for a yes. The second namespace reads the form's switches from the places that keep them and
 * writes each change back there.
 */
#include "setup/StorageSettings.hpp"

#include <atomic>

#include "app/AppModel.hpp"
#include "app/ReportingSeam.hpp"
#include "app/UpdatesSeam.hpp"
#include "app/SiteLink.hpp"
#include "platform/Defaults.hpp"
#include "platform/Workspace.hpp"
#include "text/Copy.hpp"
#include "text/Lookup.hpp"

namespace ambrelle::StorageSettings {

namespace S = Copy::Storage;
using Kind = ModelStore::Location::Kind;

Facts read(const AppModel& m, const fs::path& home) {
    Facts f;
    f.location = ModelStore::location(home);
    if (f.location.kind != Kind::thisMac) f.driveName = ModelStore::driveName(f.location.url);
    // Free space is measured at the link path for this computer and at the location's own url for
    // a drive. For a missing drive it stays 0, which rows() never shows because that case sets
    // only the warning.
    if (f.location.kind == Kind::thisMac) f.free = ModelStore::volume(ModelStore::link(home)).free;
    else if (f.location.kind == Kind::drive) f.free = ModelStore::volume(f.location.url).free;
    f.unrepairedLinks = m.unrepairedModelLinks.get();
    f.move = m.move.get();
    f.blocked = m.moveBlocked();
    return f;
}

Rows rows(const Facts& f, const std::optional<std::string>& problem) {
    Rows r;
    r.header = S::section();
    switch (f.location.kind) {
        case Kind::missing:
            r.missing = S::missingNow(f.driveName);
            break;
        case Kind::thisMac:
            r.where = S::whereNow(S::thisMac());
            r.free = S::freeOn(ModelStore::human(f.free), S::thisMac());
            break;
        case Kind::drive:
            r.where = S::whereNow(f.driveName);
            r.path = f.location.url.string();
            r.free = S::freeOn(ModelStore::human(f.free), f.driveName);
            break;
    }
    if (f.unrepairedLinks >= 1) r.unrepaired = S::unrepairedLinks(f.unrepairedLinks);
    if (f.move) {
        const auto& mv = *f.move;
        // A total of zero gives 0.0 and avoids dividing by zero. The casts make it a
        // floating-point division, so 3 of 4 gives 0.75.
        r.progress = Progress{mv.total > 0 ? static_cast<double>(mv.done) / static_cast<double>(mv.total) : 0.0,
                              S::moving(mv.drive),
                              S::movingBytes(ModelStore::human(mv.done), ModelStore::human(mv.total))};
        r.buttons.push_back({S::stop(), Action::stop, "storage-stop"});
    } else {
        r.buttons.push_back({S::moveToDrive(), Action::moveToDrive, "storage-move-to-drive"});
        if (f.location.kind == Kind::drive) r.buttons.push_back({S::moveBack(), Action::moveBack, "storage-move-back"});
        // A block leaves the move buttons in the row but disables them. During a move this branch
        // is skipped, so Stop stays enabled whatever f.blocked holds.
        r.buttonsEnabled = !f.blocked;
        r.blocked = f.blocked;
    }
    r.problem = problem;
    r.help = S::help();
    return r;
}

MoveAsk MoveAsk::make(std::optional<fs::path> to, std::string title, std::string body) {
    // Counting starts at 1, so an id of 0 marks an ask that did not come from here. The atomic
    // increment keeps ids distinct even when two threads ask at once.
    static std::atomic<std::uint64_t> next{1};
    return MoveAsk{next++, std::move(to), std::move(title), std::move(body)};
}

ConfirmTexts confirmTexts(const MoveAsk& ask) { return {ask.title, ask.body, S::confirmMove(), S::cancel()}; }

Section::Section(Plan plan, Start start) : plan_(std::move(plan)), start_(std::move(start)) {}

// Both lambdas hold the model by reference, so it must outlive the section.
Section::Section(AppModel& m)
    : Section([&m](const std::optional<fs::path>& to) { return m.planMove(to); },
              [&m](const std::optional<fs::path>& to) { m.startMove(to); }) {}

void Section::decide(const std::optional<fs::path>& to) {
    // Cleared before planning, so a message from an earlier try does not stay beside a new result.
    problem_.reset();
    const MovePlan plan = plan_(to);
    switch (plan.kind) {
        case MovePlan::Kind::problem: problem_ = plan.text; break;
        case MovePlan::Kind::confirm: ask_ = MoveAsk::make(to, plan.title, plan.body); break;
        case MovePlan::Kind::now: start_(to); break;
    }
}

// No folder means a cancel here, but in decide() it means moving back to this computer. Passing it
// on would turn a cancelled chooser into a move.
void Section::picked(const std::optional<fs::path>& folder) {
    if (folder) decide(folder);
}

void Section::answer(bool go) {
    if (!ask_) return;
    // The target is copied because reset() destroys the ask that holds it. The ask is cleared
    // before start_ runs, so a second answer stops at the check above and cannot start the move
    // twice.
    const auto to = ask_->to;
    ask_.reset();
    if (go) start_(to);
}

}  // namespace ambrelle::StorageSettings

namespace ambrelle::SettingsChoices {

namespace C = Copy::Settings;

bool analyticsEnabled(const platform::Defaults& d) { return d.boolValue("analyticsEnabled", true); }

void setAnalyticsEnabled(platform::Defaults& d, bool on) { d.set("analyticsEnabled", on); }

std::string privacyHeader() { return L("Privacy"); }

std::string statsNote() { return L("Usage stats changes take effect the next time you open Ambrelle."); }

UpdateOffer updateOffer(const std::optional<std::string>& target, const Phase& phase) {
    if (target) return {UpdateOffer::Kind::available, C::updateAvailable(*target), true};
    // The text is compared with the same copy function that supplies the repair message, so a
    // failure with other wording yields no offer.
    if (phase.is(Phase::Kind::failed) && phase.text() == C::updateRepair()) return {UpdateOffer::Kind::repair, {}, false};
    return {};
}

std::string whatsNewLink() { return SiteLink::url("/changelog/", "changelog", "settings"); }

Form read(const AppModel& m) {
    Form f;
    f.stats = analyticsEnabled(platform::Defaults::standard());
    f.reports = ReportingSeam::reportsEnabled();
    f.automatic = UpdatesSeam::savedAutomatic();
    f.beta = UpdatesSeam::beta();
    f.offer = updateOffer(UpdatesSeam::target(), m.phase.get());
    return f;
}

void set(Switch s, bool on) {
    switch (s) {
        case Switch::stats: setAnalyticsEnabled(platform::Defaults::standard(), on); break;
        case Switch::reports: ReportingSeam::setReportsEnabled(on); break;
        case Switch::automatic: UpdatesSeam::setAutomatic(on); break;
        case Switch::beta: UpdatesSeam::setBeta(on); break;
    }
}

void update() { UpdatesSeam::checkForUpdates(); }

void openWhatsNew() { platform::Workspace::openUri(whatsNewLink()); }

}  // namespace ambrelle::SettingsChoices
