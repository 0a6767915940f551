/*
 * Moves the studio to the newest accepted manifest once it is idle. refreshNow fetches on a
 * detached thread and posts the outcome to the main loop; switchIfNeeded then picks a target and
 * waits, and idleAction checks again before restarting the panel. The digest under test stays in
 * trial_ until studioRunning clears it or fallbackAfterFailure sets it aside and runs setup again.
 * The first studioRunning with an address also starts the periodic refresh. The methods take no
 * lock, so everything but the fetch itself belongs on the main loop.
 */
#include "updates/RemoteChannelCoordinator.hpp"

#include <glib.h>

#include <cmath>
#include <cstdlib>
#include <thread>

#include "app/AppModel.hpp"
#include "app/UpdatesSeam.hpp"
#include "platform/Env.hpp"
#include "text/Copy.hpp"

namespace ambrelle {

namespace fs = std::filesystem;
using RemoteChannel::Outcome;
using K = Phase::Kind;

namespace {

std::optional<double> decimal(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(text->c_str(), &end);
    if (end == text->c_str() || *end != '\0' || !std::isfinite(v)) return std::nullopt;
    return v;
}

bool parsesAsURL(const std::string& s) { return g_uri_is_valid(s.c_str(), G_URI_FLAGS_NONE, nullptr); }

}  // namespace

RemoteChannelCoordinator& RemoteChannelCoordinator::shared() {
    static RemoteChannelCoordinator instance;
    return instance;
}

RemoteChannelCoordinator::RemoteChannelCoordinator(RemoteChannel::Store store)
    : store_(std::make_shared<RemoteChannel::Store>(std::move(store))) {}

// Callbacks still queued see this flag or an expired pointer and return without using the object.
RemoteChannelCoordinator::~RemoteChannelCoordinator() { *alive_ = false; }

std::optional<std::string> RemoteChannelCoordinator::url() const {
    // Precedence runs from the file override to "off", the address override and the default. An
    // override that is not a URL turns the remote channel off instead of falling back, and under
    // AMBRELLE_APP_TEST only an explicit address works.
    if (platform::Env::get("AMBRELLE_CHANNEL_FILE")) return std::nullopt;
    if (platform::Env::is("AMBRELLE_REMOTE_CHANNEL", "off")) return std::nullopt;
    if (auto u = platform::Env::nonEmpty("AMBRELLE_CHANNEL_URL")) {
        if (!parsesAsURL(*u)) return std::nullopt;
        return *u;
    }
    if (!platform::Env::is("AMBRELLE_APP_TEST", "1")) return RemoteChannel::defaultURL();
    return std::nullopt;
}

double RemoteChannelCoordinator::idleRetry() const {
    // A wait must stay finite and not spin: non-positive values count as unreadable.
    auto v = decimal(platform::Env::get("AMBRELLE_CHANNEL_IDLE_RETRY"));
    return v && *v > 0 ? *v : 30;
}

bool RemoteChannelCoordinator::automatic() const { return hooks.automatic ? hooks.automatic() : UpdatesSeam::automatic(); }

double RemoteChannelCoordinator::grace() const {
    if (hooks.askedGrace) return hooks.askedGrace();
    auto v = decimal(platform::Env::get("AMBRELLE_UPDATE_GRACE_SECONDS"));
    // Zero is a valid grace, unlike for idleRetry: "0" gives 0, while "-1" gives 12.
    return v && *v >= 0 ? *v : 12;
}

bool RemoteChannelCoordinator::rollbackIsActive() const {
    return hooks.rollbackActive && hooks.rollbackActive().has_value();
}

std::optional<std::string> RemoteChannelCoordinator::rolledBackTag() const {
    if (!hooks.rollbackActive) return std::nullopt;
    auto a = hooks.rollbackActive();
    if (!a) return std::nullopt;
    return a->second;
}

std::optional<fs::path> RemoteChannelCoordinator::activeFile() const {
    // A rollback pin wins even when url() is none; a stored manifest counts only while the remote
    // channel is on.
    if (hooks.rollbackActive)
        if (auto pin = hooks.rollbackActive()) return pin->first;
    if (!url()) return std::nullopt;
    auto key = RemoteChannel::publicKey();
    auto bundled = RemoteChannel::bundledData();
    if (!key || !bundled) return std::nullopt;
    auto a = store_->active(*bundled, *key, RemoteChannel::appBuild());
    if (!a) return std::nullopt;
    return a->url;
}

std::optional<std::string> RemoteChannelCoordinator::bundledTag(std::string_view bundled) {
    auto obj = RemoteChannel::bundledObject(bundled);
    if (!obj) return std::nullopt;
    auto it = obj->find("tag");
    if (it == obj->end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::string> RemoteChannelCoordinator::activeTag() const {
    auto key = RemoteChannel::publicKey();
    auto bundled = RemoteChannel::bundledData();
    if (!key || !bundled) return std::nullopt;
    auto a = store_->active(*bundled, *key, RemoteChannel::appBuild());
    if (!a) return std::nullopt;
    return a->manifest.tag;
}

std::optional<std::string> RemoteChannelCoordinator::heldBundledTag() const {
    if (!AppModel::shared().results.get().count("studio_held")) return std::nullopt;
    auto bundled = RemoteChannel::bundledData();
    return bundled ? bundledTag(*bundled) : std::nullopt;
}

// A rollback outranks everything, then comes the tag accepted since launch, then the stored one.
// latestTag skips the rollback and falls back to the shipped tag without needing "studio_held".
std::optional<std::string> RemoteChannelCoordinator::pinnedTag() const {
    if (auto t = rolledBackTag()) return t;
    if (availableTag_) return availableTag_;
    if (auto t = activeTag()) return t;
    return heldBundledTag();
}

std::optional<std::string> RemoteChannelCoordinator::latestTag() const {
    if (availableTag_) return availableTag_;
    if (auto t = activeTag()) return t;
    auto bundled = RemoteChannel::bundledData();
    return bundled ? bundledTag(*bundled) : std::nullopt;
}

void RemoteChannelCoordinator::refreshNow(bool manual, std::function<void(Outcome)> done) {
    auto address = url();
    auto key = RemoteChannel::publicKey();
    auto bundled = RemoteChannel::bundledData();
    // Here done runs before refreshNow returns; otherwise it runs later from the main loop, so
    // callers must cope with both.
    if (!address || !key || !bundled) {
        if (done) done(Outcome::offline("remote pin is off"));
        return;
    }
    // The worker reads only its own copies and the store, which guards itself.
    const bool mayStore = manual || automatic();
    std::weak_ptr<bool> alive = alive_;
    std::thread([this, alive, manual, mayStore, store = store_, address = *address, key = *key,
                 bundled = *bundled, done = std::move(done)]() mutable {
        Outcome o = RemoteChannel::refresh(address, *store, key, bundled, RemoteChannel::appBuild(),
                                           RemoteChannel::makeSession(6, 12), [mayStore] { return mayStore; });
        platform::MainLoop::shared().post([this, alive, manual, o, done = std::move(done)] {
            if (alive.expired() || !*alive.lock()) return;
            switch (o.kind) {
            case Outcome::Kind::accepted:
                availableTag_ = o.tag;
                RemoteChannel::log("available Studio " + o.tag + " (" + o.digest.substr(0, 12) + ")");
                break;
            case Outcome::Kind::rejected:
                RemoteChannel::log("kept the last good pin: " + RemoteChannel::rawValue(o.reason));
                break;
            case Outcome::Kind::offline: RemoteChannel::log("kept the last good pin: " + o.message); break;
            case Outcome::Kind::unchanged: break;
            }
            // A manual check tries to switch after any outcome, since a stored or shipped version
            // may differ from the running one even when offline; an automatic one does so only
            // after an accept.
            if (manual) switchIfNeeded(true);
            else if (o.kind == Outcome::Kind::accepted) switchIfNeeded(false);
            if (hooks.recompute) hooks.recompute();
            if (done) done(o);
        });
    }).detach();
}

void RemoteChannelCoordinator::switchIfNeeded(bool manual) {
    auto& m = AppModel::shared();
    if (rollbackIsActive()) {
        if (manual && hooks.rollbackBackToLatest) hooks.rollbackBackToLatest();
        return;
    }
    if (manual) {
        pressedAt_ = platform::MainLoop::shared().now();
        m.allowManualStudioUpdate();
        const Phase& p = m.phase.get();
        // With setup stopped in this failure there is no running studio to wait for, so setup runs
        // at once.
        if (p.is(K::failed) && p.text() == Copy::Settings::updateRepair() && !m.isTransitioning()) {
            m.manualStudioUpdate = true;
            m.runSetup(false, false);
            if (!switchScheduled_) pressedAt_.reset();
            return;
        }
    }
    if (!manual && !automatic()) return;
    // A press made while a switch is already waiting must survive, because that wait reads
    // pressedAt_ and idleAction counts it. Otherwise the press is forgotten, so it cannot mark a
    // later automatic switch as manual.
    auto giveUp = [this] {
        if (!switchScheduled_) pressedAt_.reset();
    };
    if (m.results.get().count("studio_held") || m.studioUpdateLater || switchScheduled_ || !m.phase.get().is(K::running))
        return giveUp();
    auto key = RemoteChannel::publicKey();
    auto bundled = RemoteChannel::bundledData();
    if (!key || !bundled) return giveUp();
    std::optional<std::string> target;
    // Only a manual request may fall back to the shipped tag; an automatic one without a stored
    // manifest gives up.
    if (auto a = store_->active(*bundled, *key, RemoteChannel::appBuild())) target = a->manifest.tag;
    else if (manual) target = bundledTag(*bundled);
    if (!target) return giveUp();
    if (auto running = m.runningStudioVersion(); running && *running == *target) return giveUp();

    switchScheduled_ = true;
    std::weak_ptr<bool> alive = alive_;
    // The first callback reads pressedAt_ afresh, so a press during the wait is seen. The second
    // holds its own copies of the shipped bytes and key.
    m.whenStudioIdle(
        idleRetry(), grace(),
        [this, alive]() -> std::optional<double> {
            if (alive.expired() || !*alive.lock()) return std::nullopt;
            return pressedAt_;
        },
        [this, alive, manual, bundled = *bundled, key = *key] {
            if (alive.expired() || !*alive.lock()) return;
            idleAction(manual, bundled, key);
        });
}

void RemoteChannelCoordinator::abandonSwitch() {
    if (hooks.clearWaitingIfAborted) hooks.clearWaitingIfAborted();
    AppModel::shared().resumeOwnPause();
}

void RemoteChannelCoordinator::idleAction(bool manual, const std::string& bundled, const std::string& key) {
    auto& m = AppModel::shared();
    // Cleared before any exit, so that an abandoned switch does not block later ones. The press is
    // copied and then forgotten, as it applies to this switch alone.
    switchScheduled_ = false;
    const bool pressed = pressedAt_.has_value();
    pressedAt_.reset();
    // Time has passed since scheduling, so phase, target and running version are tested again. A
    // press during the wait keeps the switch going even if automatic updates were turned off
    // meanwhile.
    if (!(pressed || manual || automatic()) || !m.phase.get().is(K::running) || m.isTransitioning())
        return abandonSwitch();
    auto a = store_->active(bundled, key, RemoteChannel::appBuild());
    std::optional<std::string> target;
    if (a) target = a->manifest.tag;
    else if (manual) target = bundledTag(bundled);
    if (!target) return abandonSwitch();
    if (auto running = m.runningStudioVersion(); running && *running == *target) return abandonSwitch();

    // Only a stored manifest goes on trial; a shipped target leaves trial_ empty, so its failure
    // leads to no quarantine. This is set before the restart so that fallbackAfterFailure can find
    // it.
    trial_ = a ? std::optional<std::string>(a->manifest.digest) : std::nullopt;
    RemoteChannel::log("switching the studio to " + *target);
    if (hooks.noteSwitching) hooks.noteSwitching();
    m.manualStudioUpdate = pressed || manual;
    m.restartPanel();
}

void RemoteChannelCoordinator::studioRunning() {
    // Reaching the running state ends the trial, so a later failure does not count against this
    // manifest.
    trial_.reset();
    if (hooks.rollbackStudioRunning) hooks.rollbackStudioRunning();
    if (!url()) return;
    // A manifest stored earlier may already differ from what runs, so it is tried before the first
    // fetch. started_ keeps later restarts from adding a second loop.
    switchIfNeeded(false);
    if (started_) return;
    started_ = true;
    loopOnce();
}

void RemoteChannelCoordinator::loopOnce() {
    std::weak_ptr<bool> alive = alive_;
    // The next timer is set only once this refresh has reported, so the loop's own fetches do not
    // overlap. The factor varies the wait by a tenth: an interval of 1000 gives 900 to 1100.
    refreshNow(false, [this, alive](Outcome) {
        if (alive.expired() || !*alive.lock()) return;
        std::uniform_real_distribution<double> jitter(0.9, 1.1);
        auto& loop = platform::MainLoop::shared();
        loop_ = platform::Timer(loop, loop.after(interval * jitter(rng_), [this, alive] {
            if (alive.expired() || !*alive.lock()) return;
            loop_.release();
            loopOnce();
        }));
    });
}

// Returns true when a recovery was started and false when the failure is left to the caller. A
// rollback gets the first chance; after that only a digest on trial counts, and it is cleared up
// front so that one trial is answered once.
bool RemoteChannelCoordinator::fallbackAfterFailure() {
    if (hooks.rollbackFallbackAfterFailure && hooks.rollbackFallbackAfterFailure()) return true;
    if (!trial_) return false;
    const std::string digest = *trial_;
    trial_.reset();
    if (!store_->quarantine(digest)) {
        // Unrecorded, the same version would be installed again and fail again: show the failure.
        RemoteChannel::log("could not set aside " + digest.substr(0, 12));
        return false;
    }
    // Dropped so that pinnedTag and latestTag stop naming the version just set aside.
    availableTag_.reset();
    RemoteChannel::log("the pinned Studio would not start; set aside " + digest.substr(0, 12) + ", going back");
    if (hooks.noteFailed)
        hooks.noteFailed("The new Studio version could not start on this Mac, so Ambrelle kept the previous version.");
    auto& m = AppModel::shared();
    m.queuePausedHere = false;
    m.phase.set(Phase::starting());
    m.progressLabel.set("Restarting the studio");
    m.runSetup(false, true);
    return true;
}

}  // namespace ambrelle
