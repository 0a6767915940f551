/*
 * Builds the contents of each setup screen from plain values: it picks texts from the copy
 * catalogue, formats byte counts and chooses which buttons to offer. Every screen function returns
 * a fresh value and changes none of its inputs, so a view can call it again whenever the state
 * changes. Step rows are shared between the progress and failure screens, and byte differences go
 * through one overflow-proof subtraction because the counts come from script output. Buttons carry
 * an Action only; carrying it out is left to whoever draws the screen.
 */
#include "setup/SetupScreens.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include <glibmm/ustring.h>

#include "app/Fmt.hpp"
#include "platform/Volumes.hpp"
#include "setup/ModelStore.hpp"
#include "text/Copy.hpp"
#include "text/Lookup.hpp"

namespace ambrelle::SetupScreens {

namespace {

// Differences of the script's byte counts, kept inside the 64-bit range.
std::int64_t minus(std::int64_t a, std::int64_t b) {
    std::int64_t out;
    // Subtraction can overflow only when the signs differ, so the sign of b tells which end was
    // passed: taking away a negative number runs over the top, a positive one under the bottom.
    if (__builtin_sub_overflow(a, b, &out))
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return out;
}

std::string human(std::int64_t bytes) { return ModelStore::human(bytes); }

// Goes through ustring because the labels are UTF-8; raising single bytes would miss letters
// outside ASCII.
std::string upper(const std::string& s) { return Glib::ustring(s).uppercase(); }

std::vector<StepRow> stepRows(const std::vector<SetupStep>& steps, const SetupText& text, bool failed) {
    std::vector<StepRow> rows;
    rows.reserve(steps.size());
    for (const auto& s : steps) {
        // After a failure no step is still working, so the one left at "running" is shown as the
        // one that failed.
        std::string state = failed && s.state == "running" ? "fail" : s.state;
        rows.push_back({s.id, state, failed ? bareTitle(s.id) : capitalizedTitle(s.id), text.localized(s.message)});
    }
    return rows;
}

}  // namespace

double barShare(double value) {
    if (!(value > 0)) return 0;  // also not-a-number
    return std::min(value, 1.0);
}

// In a track 200 wide, 0.5 fills 100 and 0.01 would fill 2 but is raised to 8. A track narrower
// than 8 still gets 8.
double barFillWidth(double width, double value) { return std::max(barStub, width * barShare(value)); }

// ---------------------------------------------------------------- plan

const std::string& planningText() {
    // Made on the first call and kept, as the function hands out a reference.
    static const std::string v = L("Checking what your Mac needs…");
    return v;
}

std::string planIcon(const std::string& status) {
    if (status == "have") return "checkmark.circle";
    if (status == "import") return "arrow.triangle.branch";
    if (status == "download") return "arrow.down.circle";
    if (status == "later") return "clock";
    if (status == "background") return "arrow.down.circle.dotted";
    if (status == "stub") return "flask";
    return "circle";
}

bool planStatusAccent(const std::string& status) { return status == "download"; }

// The verdict picks the warning and buttons, while the rows and most of the stats are the same for
// any verdict. A verdict this code doesn't know is handled as too little room for the core
// install, so it never offers an install button.
PlanScreen planScreen(const PlanData& plan) {
    namespace P = Copy::Plan;
    PlanScreen out;
    for (const auto& item : plan.items) {
        PlanRow row;
        row.id = item.id;
        row.icon = planIcon(item.status);
        row.accent = planStatusAccent(item.status);
        auto name = P::names().find(item.id);
        // Items without a catalogue name show the label the script sent.
        row.name = name != P::names().end() ? name->second : item.label;
        row.status = P::status(item.status);
        // Only these statuses still have bytes to fetch; the others show a dash even if the script
        // sent a size.
        const bool sized = item.status == "download" || item.status == "later" || item.status == "background";
        row.size = sized ? human(item.download) : "—";
        out.rows.push_back(std::move(row));
    }

    out.stats.push_back({upper(P::download()), human(plan.downloadTotal()), false});
    // Left out when nothing is fetched in the background, so the row has three or four stats.
    if (plan.needModels >= 1) out.stats.push_back({upper(P::inBackground()), human(plan.needModels), false});
    out.stats.push_back({upper(P::needed()), human(plan.need), false});
    out.stats.push_back({upper(P::freeOnDisk()), human(plan.free), plan.verdict != "ok"});

    if (plan.verdict == "ok") {
        out.buttons = {{P::install(), Action::install, ButtonStyle::primary, "install"}};
    } else if (plan.verdict == "short_models") {
        // The shortage here is against the whole need: need 50 and free 30 reports 20 missing. The
        // studio alone can still be installed, hence the second button.
        out.warning = P::shortModels(human(minus(plan.need, plan.free)));
        out.buttons = {{P::checkAgain(), Action::checkAgain, ButtonStyle::secondary, "checkAgain"},
                       {P::installStudioOnly(), Action::installStudioOnly, ButtonStyle::primary, "installStudioOnly"}};
    } else {
        // Measured against the core need only, since that is the least an install takes: needCore
        // 40 and free 30 reports 10 missing.
        out.warning = P::short_(human(minus(plan.needCore, plan.free)));
        out.buttons = {{P::checkAgain(), Action::checkAgain, ButtonStyle::secondary, "checkAgain"}};
        out.buttonsTrail = false;
    }
    return out;
}

// ---------------------------------------------------------------- setup progress

std::string capitalizedTitle(const std::string& id) {
    const auto& titles = Copy::Setup::titles();
    if (auto it = titles.find(id); it != titles.end()) return it->second;
    std::string out = id;
    bool start = true;
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up are parts of UTF-8 characters and stay untouched. The rest of each
        // word is lowered, so "python ENV" becomes "Python Env"; only a blank starts a new word,
        // so "get_models" becomes "Get_models".
        if (u < 0x80) c = static_cast<char>(start ? std::toupper(u) : std::tolower(u));
        start = c == ' ';
    }
    return out;
}

std::string bareTitle(const std::string& id) {
    const auto& titles = Copy::Setup::titles();
    auto it = titles.find(id);
    return it != titles.end() ? it->second : id;
}

std::string byteLine(const ByteProgress& b) {
    // A rate that is not finite counts as 0, which shows "…" for the speed and gives Fmt::duration
    // an infinite time.
    const double rate = std::isfinite(b.rate) ? b.rate : 0;
    std::string rateText = "…";
    if (rate > 0) {
        // Converting a double beyond the 64-bit range to an integer is undefined, and the largest
        // int64 rounds up to just past that range as a double; half of it stays well inside.
        const double whole = std::min(rate, static_cast<double>(std::numeric_limits<std::int64_t>::max() / 2));
        rateText = human(static_cast<std::int64_t>(whole)) + "/s";
    }
    // With 1000 in total, 400 done and a rate of 200 a second, 3 seconds are left.
    const double left = rate > 0 ? static_cast<double>(minus(b.total, b.done)) / rate
                                 : std::numeric_limits<double>::infinity();
    return Copy::Setup::eta(human(b.done), human(b.total), rateText, Fmt::duration(left));
}

std::string logTail(const std::vector<std::string>& lines, size_t count) {
    std::string out;
    // The comparison comes first because the sizes are unsigned: 250 lines with count 200 start at
    // 50, while 10 lines start at 0 instead of wrapping round.
    const size_t from = lines.size() > count ? lines.size() - count : 0;
    for (size_t i = from; i < lines.size(); ++i) {
        if (i > from) out += '\n';
        out += lines[i];
    }
    return out;
}

SetupScreen setupScreen(const SetupInput& in, const SetupText& text) {
    namespace S = Copy::Setup;
    SetupScreen out;
    out.title = in.showDone ? S::doneTitle() : S::title();
    out.lead = in.showDone ? S::doneLead() : S::lead();
    out.progress = in.progress;
    out.status = text.localized(in.progressLabel);
    // The total has to be at least 1, which also keeps the share below from dividing by zero. Once
    // done reaches the total, both line and share go away.
    const bool downloading =
        in.phase == Phase::Kind::settingUp && in.bytes.total >= 1 && in.bytes.done < in.bytes.total;
    if (downloading) {
        out.byteLine = byteLine(in.bytes);
        out.byteShare = static_cast<double>(in.bytes.done) / static_cast<double>(in.bytes.total);
    }
    out.rows = stepRows(in.steps, text, false);
    // The two button conditions exclude each other, and some states match neither: showDone while
    // still setting up gives no button at all.
    if (in.phase == Phase::Kind::settingUp && !in.showDone)
        out.buttons.push_back({S::stop(), Action::stop, ButtonStyle::secondary, "stop"});
    if (in.showDone && in.phase == Phase::Kind::running)
        out.buttons.push_back({L("Return to studio"), Action::returnToStudio, ButtonStyle::primary, "returnToStudio"});
    out.details = S::details();
    // The log is borrowed through a pointer and copied here; null leaves the text empty.
    if (in.log) out.log = logTail(*in.log);
    return out;
}

// ---------------------------------------------------------------- failure and quick start

FailedScreen failedScreen(const std::string& message, const std::vector<SetupStep>& allSteps,
                          const std::vector<SetupStep>& visibleSteps, const SetupText& text) {
    namespace S = Copy::Setup;
    FailedScreen out;
    out.title = S::failedTitle();
    out.message = text.localized(message);
    // Tested on all steps, so the card can appear without rows when none of them is visible.
    out.card = !allSteps.empty();
    if (out.card) out.rows = stepRows(visibleSteps, text, true);
    out.buttons = {{S::resume(), Action::resume, ButtonStyle::primary, "resume"},
                   {S::showLog(), Action::showLog, ButtonStyle::secondary, "showLog"},
                   {L("Get help"), Action::getHelp, ButtonStyle::secondary, "getHelp"}};
    return out;
}

QuickStartScreen quickStartScreen(const std::optional<std::string>& quietWork, double shownProgress,
                                  const std::optional<std::string>& studioToOpenInstead, const SetupText& text) {
    QuickStartScreen out;
    out.opening = Copy::Quick::opening();
    if (quietWork) out.quietWork = text.localized(*quietWork);
    out.progress = shownProgress;
    // Without a studio to open, the button stays unset and the view has nothing to offer.
    if (studioToOpenInstead)
        out.openCurrent = Button{Copy::Quick::openCurrent(*studioToOpenInstead), Action::openCurrent,
                                 ButtonStyle::secondary, "openCurrent"};
    out.updateLater = Copy::Quick::updateLater();
    return out;
}

// ---------------------------------------------------------------- models drive

std::string missingDrive(const std::string& source) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= source.size()) {
        size_t slash = source.find('/', start);
        if (slash == std::string::npos) slash = source.size();
        // Empty pieces are skipped, so leading, doubled and trailing slashes don't shift the
        // positions: "/Volumes/Disk/models" gives "Volumes", "Disk", "models", and the answer is
        // "Disk".
        if (slash > start) pieces.push_back(source.substr(start, slash - start));
        start = slash + 1;
    }
    if (pieces.size() >= 2 && pieces[0] == "Volumes") return pieces[1];
    // Drives mount under /media/<user>/, /run/media/<user>/ and /mnt/ here.
    if (!source.empty() && source[0] == '/')
        if (auto name = platform::Volumes::nameFromPath(std::filesystem::path(source))) return *name;
    // Text that is no path, such as a bare drive name, comes back unchanged.
    return source;
}

// keptOnDrive changes just the lead and the note; title and buttons are the same in both cases.
DriveScreen linksMissingScreen(const std::string& source, bool keptOnDrive) {
    namespace P = Copy::Pinokio;
    const std::string drive = missingDrive(source);
    DriveScreen out;
    out.icon = "externaldrive.badge.xmark";
    out.title = P::missingTitle(drive);
    out.lead = keptOnDrive ? Copy::Storage::missingLead(drive) : P::missingLead(drive);
    out.buttons = {{P::relink(), Action::relink, ButtonStyle::glow, "relink"},
                   {P::downloadInstead(), Action::downloadInstead, ButtonStyle::quiet, "downloadInstead"},
                   {P::openWithout(), Action::openWithout, ButtonStyle::quiet, "openWithout"}};
    out.note = keptOnDrive ? Copy::Storage::downloadNote() : P::downloadNote();
    return out;
}

// Without a move the screen is still complete, with an empty drive name, zero bytes and an empty
// bar.
DriveScreen movingScreen(const std::optional<ModelMove>& move) {
    namespace St = Copy::Storage;
    const std::string drive = move ? move->drive : "";
    const std::int64_t done = move ? move->done : 0, total = move ? move->total : 0;
    DriveScreen out;
    out.icon = "externaldrive";
    out.title = St::moving(drive);
    out.lead = St::movingLead(drive);
    // An unknown total gives 0 instead of a division by zero, and share is set either way.
    out.share = total >= 1 ? static_cast<double>(done) / static_cast<double>(total) : 0.0;
    out.bytes = St::movingBytes(human(done), human(total));
    out.buttons = {{St::stop(), Action::stopMove, ButtonStyle::quiet, "stopMove"}};
    return out;
}

}  // namespace ambrelle::SetupScreens
