/*
 * Moves the studio to an earlier version and back by recording or clearing a pin and then
 * restarting the studio or refreshing the release channel. A switch runs from request() through
 * switchTo() to judge() on a worker thread, then back on the main loop to chosen() and
 * restartInto(). Whether a pin holds is worked out anew by active() at each use, while trial_
 * marks a chosen version whose first start is still unproven. studioRunning() ends that trial as a
 * success, and fallbackAfterFailure() ends it by dropping the pin. Callbacks that come back to the
 * main loop check alive_ before touching the object.
 */
#include "updates/VersionRollback.hpp"

#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include <glib.h>

#include "app/AppModel.hpp"
#include "platform/Env.hpp"
#include "platform/MainLoop.hpp"
#include "reporting/Telemetry.hpp"
#include "studio/Paths.hpp"
#include "text/Copy.hpp"
#include "updates/CheapGet.hpp"
#include "updates/RemoteChannel.hpp"
#include "updates/RemoteChannelCoordinator.hpp"
#include "updates/SettingsBackup.hpp"
#include "updates/StudioFolders.hpp"
#include "updates/UpdateAll.hpp"
#include "updates/UpdatePreferences.hpp"

namespace ambrelle {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Wall-clock time, not a steady clock, because the value is handed to the store with the pin and
// has to mean something after a restart.
double secondsNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The tag a link points at, by its last path component.
std::optional<std::string> linkTarget(const fs::path& link) {
    std::error_code ec;
    fs::path target = fs::read_symlink(link, ec);
    // A path that does not exist or is not a symbolic link ends here, so the caller simply has no
    // tag to keep.
    if (ec) return std::nullopt;
    while (!target.empty() && !target.has_filename()) target = target.parent_path();
    if (target.empty()) return std::nullopt;
    return target.filename().string();
}

}  // namespace

VersionRollback& VersionRollback::shared() {
    static VersionRollback instance;
    return instance;
}

// The store is shared, not owned outright, so that the detached worker in switchTo() can hold its
// own reference and finish even if this object goes away.
VersionRollback::VersionRollback(PinHistory::Store store)
    : store_(std::make_shared<PinHistory::Store>(std::move(store))) {}

// Callbacks hold a weak pointer to this flag. They give up when it has expired or reads false,
// which keeps them off a destroyed object.
VersionRollback::~VersionRollback() { *alive_ = false; }

// The hooks capture nothing and look up shared() when called, so they report the pin as it is
// then, not as it was at launch.
void VersionRollback::install() {
    UpdatePreferences::paused() = [] { return shared().isActive(); };
    auto& ch = RemoteChannelCoordinator::shared();
    ch.hooks.rollbackActive = []() -> std::optional<std::pair<fs::path, std::string>> {
        auto a = shared().active();
        if (!a) return std::nullopt;
        return std::make_pair(a->url, a->tag);
    };
    ch.hooks.rollbackBackToLatest = [] { shared().backToLatest(); };
    ch.hooks.rollbackStudioRunning = [] { shared().studioRunning(); };
    ch.hooks.rollbackFallbackAfterFailure = [] { return shared().fallbackAfterFailure(); };
    auto& page = UpdateAll::shared().rollback;
    page.isActive = [] { return shared().isActive(); };
    page.payload = [] { return shared().payload(); };
}

// No address switches the whole feature off, because active() asks here first: a saved pin then
// has no effect, though its files stay. An invalid AMBRELLE_PIN_HISTORY_URL also gives none and
// does not fall back to the default. A test run gets an address only by setting that variable.
std::optional<std::string> VersionRollback::url() const {
    if (platform::Env::get("AMBRELLE_CHANNEL_FILE")) return std::nullopt;
    if (platform::Env::is("AMBRELLE_REMOTE_CHANNEL", "off")) return std::nullopt;
    if (auto u = platform::Env::nonEmpty("AMBRELLE_PIN_HISTORY_URL")) {
        if (!g_uri_is_valid(u->c_str(), G_URI_FLAGS_NONE, nullptr)) return std::nullopt;
        return *u;
    }
    if (platform::Env::is("AMBRELLE_APP_TEST", "1")) return std::nullopt;
    return PinHistory::defaultURL();
}

std::optional<VersionRollback::Active> VersionRollback::active() const {
    if (!url()) return std::nullopt;
    auto key = RemoteChannel::publicKey();
    auto bundled = RemoteChannel::bundledData();
    if (!key || !bundled) return std::nullopt;
    // The pin is checked against the key, the bundled data and this application's build at every
    // read, so one that was accepted earlier can stop holding after the application changes.
    auto a = store_->active(*bundled, *key, RemoteChannel::appBuild());
    if (!a) return std::nullopt;
    return Active{a->url, a->tag};
}

std::optional<std::string> VersionRollback::rolledBackTag() const {
    auto a = active();
    if (!a) return std::nullopt;
    return a->tag;
}

std::optional<std::string> VersionRollback::fromTag() const {
    // The state file can outlast a pin that no longer holds, so its "from" is reported only while
    // the pin is active.
    if (!isActive()) return std::nullopt;
    auto s = store_->state();
    if (!s) return std::nullopt;
    return s->from;
}

std::optional<json> VersionRollback::payload() const {
    auto a = active();
    if (!a) return std::nullopt;
    // The channel's latest tag comes first, then the version saved when the pin was made. With
    // neither, "latest" is sent as an empty string.
    std::string latest;
    if (auto t = latestTag()) latest = *t;
    else if (auto s = store_->state()) latest = s->from;
    return json{{"to", a->tag}, {"latest", latest}};
}

// "v1.2.0" becomes "1.2.0", "1.2.0" stays as it is, and an empty tag stays empty.
std::string VersionRollback::base(const std::string& tag) {
    return !tag.empty() && tag[0] == 'v' ? tag.substr(1) : tag;
}

std::optional<std::string> VersionRollback::latestTag() const {
    if (hooks.latestTag) return hooks.latestTag();
    return RemoteChannelCoordinator::shared().latestTag();
}

bool VersionRollback::channelOn() const {
    if (hooks.channelOn) return hooks.channelOn();
    return RemoteChannelCoordinator::shared().url().has_value();
}

// The tag is parsed before anything is scheduled. A switch is posted to the main loop, so the
// caller returns first, while "latest" is handled within this call.
void VersionRollback::request(const std::string& tag) {
    if (tag == "latest") return backToLatest();
    if (!RemoteChannel::parseTag(tag)) return;
    std::weak_ptr<bool> alive = alive_;
    platform::MainLoop::shared().post([this, alive, tag] {
        if (alive.expired() || !*alive.lock()) return;
        switchTo(tag);
    });
}

void VersionRollback::switchTo(const std::string& tag, std::function<void()> done) {
    // Wraps the optional callback so every exit can call it. The early exits below run it before
    // switchTo() returns.
    auto finish = [done] {
        if (done) done();
    };
    const auto running = AppModel::shared().runningStudioVersion();
    // The asked version already runs, so nothing is fetched and no pin is recorded.
    if (running && *running == tag) return finish();
    auto address = url();
    if (!address || !RemoteChannel::publicKey() || !RemoteChannel::bundledData()) {
        refuse(Copy::Rollback::unavailable());
        return finish();
    }
    const auto session = RemoteChannel::makeSession(8, 20);
    const std::string agent = "AmbrelleApp/" + RemoteChannel::appVersion();
    std::weak_ptr<bool> alive = alive_;
    // The history is fetched, judged and written off the main thread; the outcome comes back to it.
    std::thread([this, alive, store = store_, tag, running, session, agent, address = *address, finish] {
        // judge() is static and gets copies plus the shared store, so the worker touches no member
        // of this object. `this` is captured only for the callback posted back to the main loop.
        Judged j = judge(*store, tag, running, address, session, agent);
        platform::MainLoop::shared().post([this, alive, tag, running, j, finish] {
            // If the object is gone, neither the outcome nor `done` is delivered. A pin that
            // judge() has already recorded stays in the store.
            if (alive.expired() || !*alive.lock()) return;
            chosen(tag, running, j);
            finish();
        });
    }).detach();
}

VersionRollback::Judged VersionRollback::judge(PinHistory::Store& store, const std::string& tag,
                                               const std::optional<std::string>& running, const std::string& address,
                                               RemoteChannel::Session session, const std::string& agent) {
    // The kind starts as offline, so returning after either failed download reports exactly that.
    Judged j;
    auto body = CheapGet::shared().data(address, PinHistory::maxBytes, session, agent);
    if (!body) return j;
    auto signature = CheapGet::shared().data(RemoteChannel::signatureURL(address), 1024, session, agent);
    if (!signature) return j;
    auto key = RemoteChannel::publicKey();
    auto bundled = RemoteChannel::bundledData();
    // Set ahead of the remaining steps: a missing key or bundled data ends as unavailable, and so
    // does a pin the store fails to write at the end.
    j.kind = Judged::Kind::unavailable;
    if (!key || !bundled) return j;
    auto picked = PinHistory::pick(tag, *body, *signature, *key, *bundled, RemoteChannel::appBuild());
    if (!picked.value) {
        j.kind = Judged::Kind::refused;
        j.refusal = picked.refusal;
        return j;
    }
    // The settings are saved before the pin is written, so a copy from before the switch is
    // attempted by the time any restart can follow.
    backUpSettings(running.value_or(""), tag);
    // A second rollback keeps the version from before the first.
    std::string from = running.value_or("");
    // Must be read before choose() below replaces the state. Going from v1.5.0 to v1.4.0 and then
    // to v1.3.0 keeps "from" at v1.5.0, although v1.4.0 is running at the second switch.
    if (store.active(*bundled, *key, RemoteChannel::appBuild()))
        if (auto s = store.state()) from = s->from;
    if (store.choose(*picked.value, from, *body, *signature, secondsNow())) j.kind = Judged::Kind::chosen;
    return j;
}

// Back on the main loop: every kind but chosen ends in refuse() with its text, and only a recorded
// pin goes on to the restart.
void VersionRollback::chosen(const std::string& tag, const std::optional<std::string>& running, const Judged& j) {
    switch (j.kind) {
    case Judged::Kind::offline: return refuse(Copy::Rollback::offline());
    case Judged::Kind::unavailable: return refuse(Copy::Rollback::unavailable());
    case Judged::Kind::refused:
        // The exact refusal goes to the log. The user sees one of two texts, since only an
        // application that is too old has a remedy of its own.
        RemoteChannel::log("rollback to " + tag + ": " + PinHistory::rawValue(j.refusal));
        return refuse(j.refusal == PinHistory::Refusal::appTooOld ? Copy::Rollback::needsApp()
                                                                  : Copy::Rollback::unavailable());
    case Judged::Kind::chosen: break;
    }
    RemoteChannel::log("rollback chosen: " + running.value_or("") + " -> " + tag);
    track(running.value_or(""), tag, "back", "started");
    restartInto(tag);
}

void VersionRollback::refuse(const std::string& text) {
    lastMessage.set(text);
    RemoteChannel::log("rollback refused: " + text);
    UpdateAll::shared().noteFailed(text);
}

// The pin is already on record here, so the page is updated first and the restart waits until the
// studio is idle, which can be much later. That is why the action looks at the pin again when it
// runs.
void VersionRollback::restartInto(const std::string& tag) {
    refreshShown();
    UpdateAll::shared().push();
    std::weak_ptr<bool> alive = alive_;
    auto action = [this, alive, tag] {
        if (alive.expired() || !*alive.lock()) return;
        auto& m = AppModel::shared();
        auto a = active();
        // A later choice or a return to the latest won; the quiet check's queue pause goes back.
        if (!a || a->tag != tag || m.isTransitioning()) return m.resumeOwnPause();
        // Set only when the restart really begins. From now until studioRunning() sees this
        // version, a failed start counts against the choice and fallbackAfterFailure() undoes it.
        trial_ = tag;
        m.allowManualStudioUpdate();
        m.manualStudioUpdate = true;
        UpdateAll::shared().noteSwitching();
        if (hooks.restartPanel) hooks.restartPanel();
        else m.restartPanel();
    };
    if (hooks.whenStudioIdle) hooks.whenStudioIdle(std::move(action));
    else AppModel::shared().whenStudioIdle(std::move(action));
}

void VersionRollback::backToLatest() {
    // Read before clear(), because the old tag and the saved "from" are needed afterwards for the
    // log and the report. With no saved state there is nothing to undo.
    auto state = store_->state();
    if (!state) return;
    std::string was = state->tag;
    if (auto a = active()) was = a->tag;
    const std::string savedFrom = state->from;
    // Cleared before refreshShown() and push(), which read the pin again and would otherwise still
    // show the old version.
    store_->clear();
    trial_.reset();
    RemoteChannel::log("rollback cleared (was " + was + "); back to the latest Studio");
    std::string latest = latestTag().value_or(savedFrom.empty() ? "latest" : savedFrom);
    // Catches a latest tag that is present but empty, which value_or() lets through.
    if (latest.empty()) latest = "latest";
    track(base(was), base(latest), "latest", "started");
    refreshShown();
    UpdateAll::shared().push();
    std::weak_ptr<bool> alive = alive_;
    platform::MainLoop::shared().post([this, alive] {
        if (alive.expired() || !*alive.lock()) return;
        // With the channel off there is nothing to refresh, so the switch is asked for directly.
        // With it on, a refresh marked as manual looks up the latest version first.
        if (!channelOn()) {
            AppModel::shared().allowManualStudioUpdate();
            if (hooks.switchIfNeeded) hooks.switchIfNeeded(true);
            else RemoteChannelCoordinator::shared().switchIfNeeded(true);
        } else if (hooks.refreshChannel) {
            hooks.refreshChannel(true);
        } else {
            RemoteChannelCoordinator::shared().refreshNow(true);
        }
    });
}

void VersionRollback::studioRunning() {
    const std::string running = AppModel::shared().runningStudioVersion().value_or("");
    auto a = active();
    // The trial succeeds only when the running version is the chosen one. It is reset here, so a
    // later start of the same version is not reported again.
    if (trial_ && *trial_ == running) {
        const std::string t = *trial_;
        trial_.reset();
        // Stays empty when the pin has gone in the meantime, since the saved "from" is then no
        // longer relied on.
        std::string from;
        if (a)
            if (auto s = store_->state()) from = base(s->from);
        track(from, base(t), "back", "ok");
    }
    // A pin that differs from the running version leads to a restart into it, for instance v1.4.0
    // pinned while v1.5.0 runs. An unfinished trial blocks this, so a restart that came up with
    // another version is not repeated endlessly.
    if (a && a->tag != running && !trial_) restartInto(a->tag);
    pruneStudioFolders(running);
    refreshShown();
    UpdateAll::shared().push();
}

// Returns true when it has taken over the recovery. Without a trial the failure has nothing to do
// with a fresh choice, so the pin stays and the caller handles it.
bool VersionRollback::fallbackAfterFailure() {
    if (!trial_) return false;
    const std::string t = *trial_;
    std::string savedFrom;
    // Taken before clear() for the report. Resetting the trial as well means that a second failure
    // in a row returns false here.
    if (auto s = store_->state()) savedFrom = s->from;
    trial_.reset();
    store_->clear();
    RemoteChannel::log("the chosen Studio " + t + " would not start; back to the latest");
    track(base(savedFrom), base(t), "back", "failed");
    UpdateAll::shared().noteFailed(Copy::Rollback::failed(base(t)));
    refreshShown();
    if (hooks.restartSetup) {
        hooks.restartSetup();
    } else {
        auto& m = AppModel::shared();
        // This way round starts setup afresh instead of going through restartPanel(), so the state
        // the window shows is put back to starting by hand first.
        m.queuePausedHere = false;
        m.phase.set(Phase::starting());
        m.progressLabel.set("Restarting the studio");
        m.runSetup(false, true);
    }
    return true;
}

void VersionRollback::backUpSettings(const std::string& from, const std::string& to) {
    // File errors never stop the switch.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    SettingsBackup::backUp(Paths::home(), from, to, now);
}

// Collects on the main thread the tags that must stay, then removes the others on a worker. The
// worker has only copies and no pointer to this object.
void VersionRollback::pruneStudioFolders(const std::string& running,
                                         std::function<void(std::vector<std::string>)> done) {
    // During a transition, or when the running version is not a valid tag, nothing is removed and
    // `done` is not called.
    if (AppModel::shared().isTransitioning() || !RemoteChannel::parseTag(running)) return;
    const fs::path folder = Paths::home() / "app";
    std::set<std::string> keep;
    // While a pin holds, both its version and the one from before it stay on disk. The latest tag
    // and the folder that "current" links to are kept with or without a pin.
    if (auto a = active()) {
        keep.insert(a->tag);
        if (auto s = store_->state()) keep.insert(s->from);
    }
    if (auto t = latestTag()) keep.insert(*t);
    if (auto t = linkTarget(folder / "current")) keep.insert(*t);
    std::thread([folder, running, keep, done = std::move(done)] {
        // Utility work: this thread runs below the application's own.
        if (::nice(10) == -1) {
        }
        auto pruned = StudioFolders::prune(folder, [&](const std::vector<std::string>& names) {
            return PinHistory::foldersToPrune(names, running, keep);
        });
        // Goes back through the main loop, because `done` belongs to a main-thread caller.
        if (done) platform::MainLoop::shared().post([done, removed = pruned.removed] { done(removed); });
    }).detach();
}

void VersionRollback::refreshShown() {
    std::optional<std::string> now;
    if (auto a = active()) now = base(a->tag);
    // Set only on a real change, as this runs after every start and switch. A pin on "v1.4.0"
    // shows as "1.4.0", and no pin shows nothing.
    if (now != shownVersion.get()) shownVersion.set(now);
}

void VersionRollback::track(const std::string& from, const std::string& to, const std::string& direction,
                            const std::string& outcome) {
    const json props{{"from", from}, {"to", to}, {"install", "mac-app"}, {"direction", direction},
                     {"outcome", outcome}};
    if (hooks.send) return hooks.send("version_rollback", props);
    Telemetry::send("version_rollback", props);
}

}  // namespace ambrelle
