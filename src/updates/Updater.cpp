/*
 * Carries the application's own update from the check to the relaunch and publishes each stage
 * through phase. start() builds the engine, and timers or startAppUpdate() begin a check; from
 * there the engine's delegate callbacks move the phase. Downloads are redirected to the local
 * mirror, whose job a one-second timer reads for progress. The session flags say who began a
 * cycle, so they are set before the engine is asked to check and cleared in cycleEnded() or
 * aborted().
 */
#include "updates/Updater.hpp"

#include <cstdio>
#include <cstdlib>

#include "app/AppModel.hpp"
#include "platform/Bundle.hpp"
#include "platform/Crypto.hpp"
#include "platform/Defaults.hpp"
#include "platform/Env.hpp"
#include "platform/Log.hpp"
#include "setup/AppInfo.hpp"
#include "updates/OneClickUpdateDriver.hpp"
#include "updates/UpdateAll.hpp"
#include "updates/UpdateMirror.hpp"
#include "updates/UpdatePreferences.hpp"

namespace ambrelle {

using engine::EngineError;
using K = Updater::Phase::Kind;

std::string Updater::Phase::printed() const {
    switch (kind) {
        case K::available: return "available(\"" + text + "\")";
        case K::downloading: return "downloading(" + std::to_string(received) + ", " + std::to_string(total) + ")";
        case K::ready: return "ready(\"" + text + "\")";
        case K::failed: return "failed(\"" + text + "\")";
        case K::idle: return "idle";
        case K::checking: return "checking";
        case K::upToDate: return "upToDate";
    }
    return "idle";
}

Updater& Updater::shared() {
    static Updater u;
    return u;
}

Updater::Updater() = default;
Updater::~Updater() = default;

// An update that is downloading or ready still counts as available.
bool Updater::hasAvailableAppUpdate() const {
    const auto k = phase.get().kind;
    return k == K::available || k == K::downloading || k == K::ready;
}

bool Updater::updateAutomatically() const { return UpdatePreferences::automatic(); }
bool Updater::savedAutomatic() const { return UpdatePreferences::saved(); }
bool Updater::beta() const { return platform::Defaults::standard().boolValue("betaUpdates", false); }

void Updater::setBeta(bool on) {
    platform::Defaults::standard().set("betaUpdates", on);
    willChange.emit();
}

void Updater::setUpdateAutomatically(bool on) {
    UpdatePreferences::setAutomatic(on);
    // The engine's own automation stays off even when the user turns updates on; backgroundCheck()
    // and cycleEnded() do the scheduling here.
    if (engine_) engine_->automaticChecks = engine_->automaticDownloads = false;
    willChange.emit();
    if (on) {
        AppModel::shared().allowManualStudioUpdate();
        if (hooks.switchStudioIfNeeded) hooks.switchStudioIfNeeded();
        UpdateAll::shared().look(false);
    }
    UpdateAll::shared().push();
}

double Updater::checkInterval() {
    // A value of 0 or below would spin the timer and hammer the feed.
    auto v = platform::Env::get("AMBRELLE_UPDATE_CHECK_SECONDS");
    if (!v) return 600;
    char* end = nullptr;
    const double d = std::strtod(v->c_str(), &end);
    // Text after the number rejects the whole value, so "10m" gives 600 and not 10.
    if (end == v->c_str() || *end) return 600;
    // Written as a negation so that NaN, which fails every comparison, also falls back to 600.
    if (!(d > 0)) return 600;
    // Short intervals are raised to a minute: "30" gives 60, while "900" stays 900.
    return std::max(60.0, d);
}

void Updater::start() {
    engine::EngineConfig c;
    // The feed is signed like the channel manifest: its own key when the bundle names one.
    std::string keyText = platform::Bundle::property("appFeedPublicKey");
    if (keyText.empty()) keyText = platform::Bundle::property("updatePublicKey");
    auto key = platform::Crypto::base64Decode(keyText);
    // A key that does not decode is passed on as empty.
    c.publicKey = key ? *key : "";
    c.defaultFeedURL = platform::Bundle::property("appFeedURL");
    c.currentVersion = AppInfo::version();
    c.layout = engine::InstallLayout::containing(platform::Bundle::executable());
    c.downloadDir = std::filesystem::path(platform::Env::xdgCacheHome()) / "app.ambrelle.mac" / "update-downloads";
    c.userAgent = "Ambrelle/" + AppInfo::version();
    start(std::move(c));
}

void Updater::start(engine::EngineConfig c) {
    const bool testMode = platform::Env::is("AMBRELLE_APP_TEST", "1");
    const bool feedOverride = platform::Env::get("AMBRELLE_APPCAST_URL").has_value();
    // Writes the current answer back, so the key exists from the first start on. It uses saved()
    // and not automatic(), because a pause would otherwise be stored as the user's choice.
    UpdatePreferences::setAutomatic(UpdatePreferences::saved());
    // The hook is looked up when quitting, so it may be set after start().
    if (!c.quit) c.quit = [this] {
        if (hooks.quit) hooks.quit();
    };
    makeEngine(std::move(c));
    // This version has started once: the relaunch helper stops watching it, older folders go.
    if (auto layout = engine_->config().layout)
        if (auto v = layout->currentVersion()) layout->confirmStarted(*v);
    // Under test the engine and the timers stay off unless a feed is named explicitly; UpdateAll
    // is started either way.
    if (!testMode || feedOverride) {
        auto why = engine_->start();
        if (!why.empty()) platform::systemLog("Updater could not start: " + why);
        UpdateMirror::shared().prune();
        auto& loop = platform::MainLoop::shared();
        // Each callback tests this weak pointer before it touches the Updater, so one that fires
        // after alive_ is gone does nothing.
        std::weak_ptr<int> alive = alive_;
        checkTimer_ = platform::Timer(loop, loop.every(checkInterval(), [this, alive] {
            if (!alive.expired()) backgroundCheck();
        }));
        firstCheck_ = platform::Timer(loop, loop.after(4, [this, alive] {
            if (alive.expired()) return;
            firstCheck_.release();
            backgroundCheck();
        }));
    }
    UpdateAll::shared().start();
}

// The driver is created first because the engine is handed its interface at the end.
void Updater::makeEngine(engine::EngineConfig config) {
    driver_ = std::make_unique<OneClickUpdateDriver>();
    engine::EngineDelegate d;
    d.feedURL = []() -> std::optional<std::string> { return platform::Env::get("AMBRELLE_APPCAST_URL"); };
    // Read on each call, so a change through setBeta() applies without building a new engine.
    d.allowedChannels = [this] { return beta() ? std::set<std::string>{"beta"} : std::set<std::string>{}; };
    d.didFindValidUpdate = [this](const engine::FeedItem& item) {
        foundVersion = item.version;
        // A later check that finds the version already marked ready must not set it back to
        // available; a different version does replace it.
        if (!(phase.get().is(K::ready) && phase.get().text == item.version)) phase.set(Phase::of(K::available, item.version));
        UpdateAll::shared().recompute();
    };
    d.didNotFindUpdate = [this] {
        phase.set(Phase::of(K::upToDate));
        userInitiated = false;
        if (hooks.clearBanner) hooks.clearBanner();
    };
    d.userMadeChoice = [this](engine::Choice c, const engine::FeedItem&) {
        // An install chosen within an automatic session does not count as the user's explicit
        // wish.
        explicitInstall = c == engine::Choice::install && !automaticSession;
    };
    // Points the download at the local mirror. If the mirror is switched off, the address is empty
    // or registration fails, the request stays as it was, and no progress timer is started.
    d.willDownload = [this](const engine::FeedItem& item, engine::DownloadRequest& req) {
        if (platform::Env::is("AMBRELLE_UPDATE_MIRROR", "off")) return;
        if (req.url.empty()) return;
        auto local = UpdateMirror::shared().registerRemote(req.url, item.length);
        if (!local) return;
        req.url = *local;
        // The mirror sends nothing while it waits for its own download, so the local request has
        // to tolerate long gaps.
        req.timeoutSeconds = 600;
        phase.set(Phase::downloading(0, 0));
        if (inStudioSession) UpdateAll::shared().noteDownloading(std::nullopt);
        beginProgress(item.version);
    };
    d.didExtract = [this](const engine::FeedItem& item) {
        // The timer stops first; another tick could put the phase back to downloading after ready
        // is set. The mirrored file is dropped because the archive has been extracted by now.
        progressTimer_.reset();
        UpdateMirror::shared().discard(UpdateMirror::shared().current());
        phase.set(Phase::of(K::ready, item.version));
        UpdateAll::shared().recompute();
    };
    d.didAbort = [this](const EngineError& e) { aborted(e); };
    d.didFinishCycle = [this](const std::optional<EngineError>& e) { cycleEnded(e); };
    // Returning true holds the relaunch back, and installWhenQuiet() is given the block that
    // carries it on.
    d.shouldPostponeRelaunch = [](const engine::FeedItem&, std::function<void()> block) {
        installWhenQuiet(std::move(block));
        return true;
    };
    d.willRelaunch = [this] {
        if (hooks.cleanUpForQuit) hooks.cleanUpForQuit();
    };
    d.willNotShowUpdate = [this](const engine::FeedItem& item) {
        // A dismissal covers one version only, so a different one brings the banner back. Nothing
        // is shown while the studio runs.
        if ((!dismissedVersion || *dismissedVersion != item.version) && !AppModel::shared().studioRunning() &&
            hooks.showBanner)
            hooks.showBanner(item.version);
    };
    engine_ = std::make_unique<engine::UpdateEngine>(std::move(config), std::move(d), driver_->engineDriver());
    engine_->automaticChecks = engine_->automaticDownloads = false;
}

// Polls the mirror's current job once a second. The version is captured by value, since the feed
// item may be gone by the time a tick runs.
void Updater::beginProgress(const std::string& version) {
    auto& loop = platform::MainLoop::shared();
    std::weak_ptr<int> alive = alive_;
    progressTimer_ = platform::Timer(loop, loop.every(1, [this, alive, version] {
        if (alive.expired()) return;
        auto job = UpdateMirror::shared().current();
        if (!job) return;
        if (job->done()) {
            progressTimer_.reset();
            phase.set(Phase::of(K::ready, version));
            if (inStudioSession) UpdateAll::shared().noteDownloading(1.0);
            return;
        }
        phase.set(Phase::downloading(job->received(), job->total));
        // Without a known total the share is left undefined instead of dividing by zero; 50 of 200
        // bytes gives 0.25, and the clamp keeps it within 0 to 1.
        if (inStudioSession)
            UpdateAll::shared().noteDownloading(
                job->total >= 1 ? std::optional<double>(std::clamp(double(job->received()) / double(job->total), 0.0, 1.0))
                                : std::nullopt);
    }));
}

void Updater::checkForUpdates() {
    const bool fromStudio = AppModel::shared().studioRunning() && !platform::Env::is("AMBRELLE_TEST_ALERTS", "real");
    UpdateAll::shared().startUpdate(fromStudio, false);
}

// The flags are set before the engine is called because its callbacks read them. If no session can
// begin, UpdateAll is told to reconcile at once, as no cycle end will come to do it.
void Updater::startAppUpdate(bool inStudio) {
    if (engine_ && engine_->started() && !engine_->sessionInProgress()) {
        inStudioSession = inStudio;
        automaticSession = false;
        userInitiated = true;
        if (phase.get().is(K::failed)) phase.set(Phase::of(K::idle));
        engine_->checkForUpdates();
        return;
    }
    UpdateAll::shared().reconcileAfterUpdateCycleEnd();
}

// Asks for information only; cycleEnded() decides whether what was found leads to an automatic
// session.
void Updater::backgroundCheck() {
    if (engine_ && engine_->canCheck()) engine_->checkForUpdateInformation();
}

void Updater::dismissUpdateBanner() {
    dismissedVersion = foundVersion;
    if (hooks.clearBanner) hooks.clearBanner();
}

void Updater::cycleEnded(const std::optional<EngineError>& err) {
    // Kept before the flags are cleared, because the decision below needs to know who began the
    // cycle.
    const bool wasUser = userInitiated;
    userInitiated = automaticSession = inStudioSession = explicitInstall = false;
    // While an installation is pending the update is not over, so UpdateAll is not asked to
    // reconcile yet.
    if (!installationPending) UpdateAll::shared().reconcileAfterUpdateCycleEnd();
    // An automatic session follows only a cycle without error that the user did not begin and that
    // left an update available. automaticScheduled keeps repeated background checks from queueing
    // several waits.
    if (err || !UpdatePreferences::automatic() || wasUser || automaticScheduled || !phase.get().is(K::available)) return;
    automaticScheduled = true;
    std::weak_ptr<int> alive = alive_;
    AppModel::shared().whenStudioIdle(30, 12, {}, [this, alive] {
        if (alive.expired()) return;
        automaticScheduled = false;
        // The setting and the engine may have changed during the wait, so both are tested again.
        // If the test fails, the flag is already cleared and a later check can schedule anew.
        if (UpdatePreferences::automatic() && engine_ && engine_->canCheck()) {
            automaticSession = true;
            engine_->checkForUpdates();
        }
    });
}

// Clears the pending installation and the session state first, then sorts the error: no update is
// a normal result, a failure nobody asked about stays silent, and the rest is reported in
// UpdateAll or in a dialog.
void Updater::aborted(const EngineError& err) {
    const bool wasInStudio = inStudioSession;
    cancelPendingInstall();
    installHandler = nullptr;
    waitingReason.clear();
    installationPending = studioQuiesced = automaticSession = inStudioSession = explicitInstall = false;
    progressTimer_.reset();
    if (err.domain == EngineError::kDomain && err.code == EngineError::noUpdate) {
        phase.set(Phase::of(K::upToDate));
        userInitiated = false;
        if (wasInStudio) UpdateAll::shared().noteAppCheckUpToDate();
        return;
    }
    auto job = UpdateMirror::shared().current();
    // Read before the job may be discarded below.
    const bool mirrorFailed = job && job->failed().has_value();
    // A finished file is dropped so that the next try fetches a new one, while an unfinished job
    // is kept and can be continued.
    if (job && job->done()) UpdateMirror::shared().discard(job);
    // Reports only when the user began the update or asked the driver to install; otherwise the
    // phase keeps its last value.
    if (userInitiated) userInitiated = false;
    else if (!(driver_ && driver_->installRequested)) return;
    const std::string reason = plainReason(err, mirrorFailed);
    phase.set(Phase::of(K::failed, reason));
    if (wasInStudio || AppModel::shared().studioRunning()) UpdateAll::shared().noteFailed(reason);
    else showFailure(reason);
}

// Logs the technical error and returns a sentence for the user. The mirror's failure is tested
// first, so it decides the wording whatever error the engine reported.
std::string Updater::plainReason(const EngineError& e, bool mirrorFailed) {
    char line[512];
    // Longer text is cut to fit the buffer, still with its terminating null.
    std::snprintf(line, sizeof line, "update failed: %s %d %s", e.domain.c_str(), e.code, e.message.c_str());
    platform::systemLog(line);
    if (mirrorFailed)
        return "The connection to the update server kept dropping. What was downloaded is kept, so the next try "
               "carries on from there.";
    if (e.domain == EngineError::kDomain && (e.code == EngineError::verification || e.code == EngineError::extractionFailed))
        return "The downloaded update did not pass Ambrelle's safety check, so it was not installed. Trying again "
               "fetches a fresh copy.";
    if (e.domain == EngineError::kDomain && e.code == EngineError::notInstalled)
        return "This copy of Ambrelle was not installed from a release, so it cannot install updates itself.";
    return "The update could not be downloaded just now. Check your internet connection, then try again.";
}

// In test mode the failure is only counted, and status() reports the count as "failure_alerts".
void Updater::showFailure(const std::string& reason) {
    if (platform::Env::is("AMBRELLE_APP_TEST", "1")) {
        ++testFailureShown;
        return;
    }
    ask("Ambrelle could not finish updating", reason, "Try again", "Not now", [](bool second) {
        // The retry is posted to the main loop, so it starts after the dialog's callback has
        // returned.
        if (!second) platform::MainLoop::shared().post([] { Updater::shared().checkForUpdates(); });
    });
}

nlohmann::json Updater::status() const {
    nlohmann::json s = nlohmann::json::object();
    s["phase"] = phase.get().printed();
    s["user_initiated"] = userInitiated;
    s["failure_alerts"] = testFailureShown;
    s["installation_pending"] = installationPending;
    s["waiting"] = waitingReason;
    s["render_questions"] = renderQuestions;
    s["quit_questions"] = quitQuestions;
    s["install_requested"] = driver_ ? driver_->installRequested : false;
    s["session"] = engine_ ? engine_->sessionInProgress() : false;
    // The "mirror" entry is absent when there is no current job; inside it, an empty "failed"
    // means no failure.
    if (auto job = UpdateMirror::shared().current())
        s["mirror"] = {{"received", job->received()}, {"total", job->total},  {"done", job->done()},
                       {"failed", job->failed().value_or("")}, {"tries", job->tries()}, {"resets", job->resets()}};
    return s;
}

}  // namespace ambrelle
