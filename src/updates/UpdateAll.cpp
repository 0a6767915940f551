/*
 * Combines the update lanes of the studio and the application into one surface state and pushes
 * that state to the page. refreshParts derives the list of pending parts from the channel and the
 * updater, and the state is then moved by a user's update run, by background looks and by the note
 * functions that report progress. Most transitions go through setState, which also manages the
 * timer that ends the done state. startUpdate runs the studio check first and turns to the updater
 * according to its outcome. The parts of an update are remembered separately, so that the page can
 * still name them once the pending list is empty.
 */
#include "updates/UpdateAll.hpp"

#include "app/AppModel.hpp"
#include "platform/Env.hpp"
#include "updates/Updater.hpp"
#include "updates/VersionRules.hpp"

namespace ambrelle {

using SK = UpdateAll::SurfaceState::Kind;
using Outcome = UpdateAll::Channel::Outcome;

// These strings go to the page and into status(), so they are a wire format: renaming an
// enumerator must not change them. needsApp already differs from its wire form, "needs_app".
std::string UpdateAll::SurfaceState::wireName() const {
    switch (kind) {
        case SK::downloading: return "downloading";
        case SK::waiting: return "waiting";
        case SK::needsApp: return "needs_app";
        case SK::failed: return "failed";
        case SK::done: return "done";
        case SK::idle: return "idle";
        case SK::available: return "available";
        case SK::starting: return "starting";
        case SK::switching: return "switching";
    }
    // Reached only if kind holds a value outside the enumerators, since each enumerator returns
    // above.
    return "idle";
}

UpdateAll& UpdateAll::shared() {
    static UpdateAll u;
    return u;
}

std::string UpdateAll::base(const std::string& v) { return VersionRules::base(v); }
bool UpdateAll::newer(const std::string& a, const std::string& b) { return VersionRules::newer(a, b); }

// Both halves are needed. activeUpdateTask_ covers a user's run until its studio check has been
// dealt with, while the kinds cover work that goes on after that flag has dropped, such as a
// download.
bool UpdateAll::isBusy() const {
    const auto k = state.get().kind;
    return activeUpdateTask_ || k == SK::downloading || k == SK::waiting || k == SK::starting || k == SK::switching;
}

double UpdateAll::interval() { return Updater::checkInterval(); }

void UpdateAll::setState(const SurfaceState& s) {
    // Any new state cancels the pending end of an earlier done, so a second done gets its full six
    // seconds.
    doneClear_.reset();
    // Within a download the last percent survives, because noteDownloading compares the next
    // report with it.
    if (!s.is(SK::downloading)) lastDownloadPct_.reset();
    // An equal state is not set again, yet the push below still happens, because parts or target
    // may have changed while the state stayed the same.
    if (!(state.get() == s)) state.set(s);
    push();
    if (s.is(SK::done)) {
        auto& loop = platform::MainLoop::shared();
        doneClear_ = platform::Timer(loop, loop.after(6, [this] {
            doneClear_.release();
            // Some paths change the state without going through setState and so leave this timer
            // running. The check keeps it from overwriting whatever replaced done.
            if (!state.get().is(SK::done)) return;
            refreshParts();
            state.set(SurfaceState::of(parts.get().empty() ? SK::idle : SK::available));
            push();
        }));
    }
}

void UpdateAll::start() {
    if (started_) return;
    started_ = true;
    // Under test the periodic look runs only when the test sets an interval itself. started_ is
    // already true here, so a later call does not start the timer either.
    if (platform::Env::is("AMBRELLE_APP_TEST", "1") && !platform::Env::get("AMBRELLE_UPDATE_CHECK_SECONDS")) return;
    auto& loop = platform::MainLoop::shared();
    checkTimer_ = platform::Timer(loop, loop.every(interval(), [this] {
        if (!working_) look(false);
    }));
}

// working_ stays set until lookNow reports back, which may be after this call returns, so
// overlapping looks are dropped rather than queued. Without force the look asks no server and only
// re-reads what the channel and updater already know.
void UpdateAll::look(bool force) {
    if (working_) return;
    working_ = true;
    lookNow(force, [this] { working_ = false; });
}

void UpdateAll::lookNow(bool force, std::function<void()> done) {
    refreshParts();
    auto finish = [this, done] {
        // A look ends the done state at once, without waiting for its timer.
        if (state.get().is(SK::done)) state.set(SurfaceState::of(parts.get().empty() ? SK::idle : SK::available));
        syncIdleOrAvailableState();
        push();
        if (done) done();
    };
    if (!force) return finish();
    channel.refreshNow(true, [this, finish](Channel::Result) {
        refreshParts();
        finish();
    });
}

void UpdateAll::refreshParts() {
    std::vector<Part> list;
    auto& model = AppModel::shared();
    // Without a running studio there is no version to compare the pinned tag with, so the studio
    // part is left out.
    if (model.studioRunning()) {
        auto pinned = channel.pinnedTag();
        auto running = model.runningStudioVersion();
        if (pinned && running && newer(*pinned, *running)) list.push_back({"studio", base(*pinned)});
    }
    const auto& ph = Updater::shared().phase.get();
    using PK = Updater::Phase::Kind;
    // In these two phases the version is the phase's text. While downloading it comes from
    // foundVersion instead, and without one the app is not listed.
    if (ph.is(PK::available) || ph.is(PK::ready)) list.push_back({"app", base(ph.text)});
    else if (ph.is(PK::downloading) && Updater::shared().foundVersion)
        list.push_back({"app", base(*Updater::shared().foundVersion)});
    std::vector<std::string> shown;
    std::optional<std::string> best;
    for (const auto& p : list) {
        shown.push_back((p.kind == "studio" ? "Studio " : "the app ") + p.version);
        // The target is the newest version of all parts. With the studio at 1.4.0 and the app at
        // 1.5.0 it becomes 1.5.0; on a tie the earlier entry, the studio, stays.
        if (!best || newer(p.version, *best)) best = p.version;
    }
    // Each value is set only when it differs, so a look that finds nothing new leaves the
    // published values untouched.
    if (parts.get() != shown) parts.set(shown);
    if (structuredParts.get() != list) structuredParts.set(list);
    if (target.get() != best) target.set(best);
}

// Touches only the resting states, so a recompute in the middle of a download, or after a failure,
// cannot wipe what the page shows. A done state gives way only when something is pending again.
void UpdateAll::syncIdleOrAvailableState() {
    const auto k = state.get().kind;
    const bool behind = !parts.get().empty();
    if (k == SK::idle || k == SK::available) {
        auto next = SurfaceState::of(behind ? SK::available : SK::idle);
        if (!(state.get() == next)) state.set(next);
    } else if (k == SK::done && behind) {
        state.set(SurfaceState::of(SK::available));
    }
}

void UpdateAll::recompute() {
    refreshParts();
    syncIdleOrAvailableState();
    push();
}

void UpdateAll::startUpdate(bool fromStudio, bool checkAppOnly) {
    const auto k = state.get().kind;
    if (activeUpdateTask_ || k == SK::downloading || k == SK::waiting || k == SK::starting || k == SK::switching) return;
    // Drops a landing that was recorded but not yet announced, so its message cannot appear as the
    // result of this run.
    landedMessage_.reset();
    landedParts_.clear();
    // Taken before the first push, so the parts can still be named if the pending list empties
    // during the run.
    activeParts_ = structuredParts.get();
    setState(SurfaceState::of(SK::starting));
    // Must be set before the run begins: with checkAppOnly the callback fires before runUserUpdate
    // returns, and setting the flag afterwards would leave it true and block later updates.
    activeUpdateTask_ = true;
    runUserUpdate(fromStudio, checkAppOnly, [this] { activeUpdateTask_ = false; });
}

void UpdateAll::runUserUpdate(bool fromStudio, bool checkAppOnly, std::function<void()> done) {
    auto& u = Updater::shared();
    if (checkAppOnly) {
        u.startAppUpdate(fromStudio);
        return done();
    }
    runManualStudioCheck([this, fromStudio, done, &u](ManualOutcome o, std::optional<std::string> message) {
        switch (o) {
            case ManualOutcome::needsApp: setState(SurfaceState::needsApp(message)); break;
            case ManualOutcome::failed:
                // A failed studio check does not hold back an app update that is ready to go; the
                // failure is shown only when there is none.
                if (u.hasAvailableAppUpdate()) u.startAppUpdate(fromStudio);
                else setState(SurfaceState::failed(message.value_or("")));
                break;
            case ManualOutcome::studioHandled:
                if (u.hasAvailableAppUpdate()) u.startAppUpdate(fromStudio);
                else u.backgroundCheck();
                break;
            case ManualOutcome::studioUnchanged:
                // With no app update known, a run from the studio stays in starting until the
                // quiet check reports back, for example through noteAppCheckUpToDate. Any other
                // run returns to idle or available first and then leaves the check to the native
                // side.
                if (u.hasAvailableAppUpdate()) u.startAppUpdate(fromStudio);
                else if (fromStudio) u.checkInStudioQuietly();
                else {
                    setState(SurfaceState::of(parts.get().empty() ? SK::idle : SK::available));
                    u.checkForUpdatesNativeOnly();
                }
                break;
        }
        done();
    });
}

void UpdateAll::waitingState(std::function<void()> then) {
    AppModel::shared().currentWaitReason([this, then](std::string reason) {
        setState(SurfaceState::waiting(reason));
        then();
    });
}

void UpdateAll::runManualStudioCheck(std::function<void(ManualOutcome, std::optional<std::string>)> done) {
    if (!channel.hasURL()) return done(ManualOutcome::studioUnchanged, std::nullopt);
    channel.refreshNow(true, [this, done](Channel::Result r) {
        refreshParts();
        auto& model = AppModel::shared();
        // A switch in progress, or a wait for the studio to become idle, takes precedence over the
        // given outcome. Being offline while an update already waits therefore shows the wait, not
        // a connection error.
        auto handledOr = [this, done, &model](ManualOutcome otherwise, std::optional<std::string> msg) {
            if (model.isTransitioning()) {
                setState(SurfaceState::of(SK::switching));
                return done(ManualOutcome::studioHandled, std::nullopt);
            }
            if (channel.isWaitingForIdle())
                return waitingState([done] { done(ManualOutcome::studioHandled, std::nullopt); });
            done(otherwise, msg);
        };
        switch (r.outcome) {
            case Outcome::accepted:
                activeParts_ = {Part{"studio", base(r.tag)}};
                if (model.isTransitioning() || channel.isWaitingForIdle())
                    return handledOr(ManualOutcome::studioHandled, std::nullopt);
                // refreshParts ran before this, so an empty list means the accepted tag is not
                // newer than the running studio and the app has nothing pending either.
                if (!parts.get().empty()) {
                    setState(SurfaceState::of(SK::available));
                    return done(ManualOutcome::studioHandled, std::nullopt);
                }
                return done(ManualOutcome::studioUnchanged, std::nullopt);
            case Outcome::rejected:
                if (r.reason == "appTooOld") return done(ManualOutcome::needsApp, std::nullopt);
                if (r.reason == "quarantined")
                    return done(ManualOutcome::failed, "This update could not start on this Mac earlier. Try again later.");
                return done(ManualOutcome::failed,
                            "The update did not pass Ambrelle's safety check, so it was not installed. Try again.");
            case Outcome::offline:
                return handledOr(ManualOutcome::failed, "Ambrelle could not reach the update server. Check your "
                                                        "internet connection and try again.");
            case Outcome::unchanged: return handledOr(ManualOutcome::studioUnchanged, std::nullopt);
        }
    });
}

void UpdateAll::noteDownloading(std::optional<double> progress) {
    std::optional<double> f;
    std::optional<int> pct;
    if (progress) {
        double v = *progress;
        // NaN is the one value unequal to itself. It has to go before the clamp, which would pass
        // it through to lround.
        if (!(v == v)) v = 0;
        f = std::clamp(v, 0.0, 1.0);
        pct = static_cast<int>(std::lround(*f * 100));
    }
    // Pushes once per whole percent: 0.421 and 0.424 both round to 42 and the second is dropped,
    // while 0.426 gives 43 and goes out. The state test lets the first report through even when
    // its progress is unknown, as an empty percent equals an empty last one.
    if (state.get().is(SK::downloading) && pct == lastDownloadPct_) return;
    lastDownloadPct_ = pct;
    setState(SurfaceState::downloading(f));
    lastDownloadPct_ = pct;
}

void UpdateAll::noteWaiting(const std::string& reason) { setState(SurfaceState::waiting(reason)); }

void UpdateAll::clearWaitingIfAborted() {
    if (!state.get().is(SK::waiting)) return;
    refreshParts();
    setState(SurfaceState::of(parts.get().empty() ? SK::idle : SK::available));
}

// Clears a starting or downloading state that the ended cycle left behind. Waiting, switching,
// failed and done are kept, since they say something that outlasts the cycle.
void UpdateAll::reconcileAfterUpdateCycleEnd() {
    refreshParts();
    const auto k = state.get().kind;
    if (k == SK::downloading || k == SK::starting) setState(SurfaceState::of(parts.get().empty() ? SK::idle : SK::available));
}

void UpdateAll::noteSwitching() {
    // An empty list must not overwrite the parts remembered earlier, which are then all the page
    // has to name.
    if (!structuredParts.get().empty()) activeParts_ = structuredParts.get();
    setState(SurfaceState::of(SK::switching));
}

void UpdateAll::noteFailed(const std::string& m) { setState(SurfaceState::failed(m)); }
void UpdateAll::noteNeedsApp(const std::optional<std::string>& m) { setState(SurfaceState::needsApp(m)); }
void UpdateAll::noteDone(const std::optional<std::string>& m) { setState(SurfaceState::done(m)); }

void UpdateAll::noteAppCheckUpToDate() {
    // Only a run still in starting gets the answer, so a background check that finds nothing shows
    // no message.
    if (!state.get().is(SK::starting)) return;
    if (parts.get().empty()) setState(SurfaceState::done(std::string("Ambrelle is up to date.")));
    else setState(SurfaceState::of(SK::available));
}

// Stores the landing without showing it. noteStudioLoaded announces it once the studio page is
// there; a version whose base is empty records nothing.
void UpdateAll::recordLandedUpdate(const std::string& kind, const std::string& version) {
    const std::string b = base(version);
    if (b.empty()) return;
    landedParts_ = {Part{kind, b}};
    landedMessage_ = "Updated to Studio v" + b;
    activeParts_.clear();
}

void UpdateAll::noteStudioLoaded() {
    refreshParts();
    if (!landedMessage_) {
        syncIdleOrAvailableState();
        return push();
    }
    // The landed parts take the place of the active ones, so the done push can name what was
    // installed although it is no longer pending.
    activeParts_ = landedParts_;
    landedParts_.clear();
    auto m = landedMessage_;
    // Cleared before the state is set, so the message is announced once and a later page load
    // takes the quiet path above.
    landedMessage_.reset();
    setState(SurfaceState::done(m));
}

nlohmann::json UpdateAll::status() const {
    return {{"state", state.get().wireName()},
            {"behind", isBehind()},
            {"parts", parts.get()},
            {"target", target.get().value_or("")},
            {"tests_shown", testBehindShown}};
}

// Sets the values directly instead of through setState, so nothing is pushed. The periodic timer,
// started_ and the channel and rollback hooks stay as they are.
void UpdateAll::resetForTests() {
    activeUpdateTask_ = false;
    working_ = false;
    doneClear_.reset();
    lastDownloadPct_.reset();
    state.set(SurfaceState{});
    parts.set({});
    structuredParts.set({});
    activeParts_.clear();
    landedParts_.clear();
    landedMessage_.reset();
    target.set(std::nullopt);
    testBehindShown = 0;
}

}  // namespace ambrelle
