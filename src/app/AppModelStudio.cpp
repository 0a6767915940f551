// Turning a finished setup into a running studio, and keeping track of it: launch, start
// completion, unexpected exit, restart, the Remote Control restart and the runtime lane.
#include <chrono>
#include <fstream>
#include <sstream>

#include "app/AppModel.hpp"
#include "app/ReportingSeam.hpp"
#include "app/UpdatesSeam.hpp"
#include "platform/Env.hpp"
#include "platform/MainLoop.hpp"
#include "setup/Bootstrapper.hpp"
#include "setup/SetupServices.hpp"
#include "setup/Timing.hpp"
#include "studio/Paths.hpp"
#include "studio/RemoteKey.hpp"
#include "studio/RenderMonitor.hpp"
#include "studio/StudioBridge.hpp"
#include "studio/StudioPage.hpp"
#include "text/Copy.hpp"

namespace ambrelle {

using K = Phase::Kind;

namespace {

// An absent key gives nullopt, while a key stored with an empty value gives an empty string.
// Callers compare with "1" or "0", so an absent key matches neither.
std::optional<std::string> result(const std::map<std::string, std::string>& r, const char* key) {
    auto it = r.find(key);
    if (it == r.end()) return std::nullopt;
    return it->second;
}

// Gives nullopt when the marker cannot be opened or read, but an empty string when it holds only
// whitespace, so the two cases stay apart.
std::optional<std::string> readCommit(const std::filesystem::path& code) {
    std::ifstream in(code / ".ambrelle_commit", std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    std::string s = ss.str();
    const char* ws = " \t\n\r\f\v";
    auto a = s.find_first_not_of(ws);
    if (a == std::string::npos) return std::string();
    auto b = s.find_last_not_of(ws);
    return s.substr(a, b - a + 1);
}

int portOf(const std::string& url) {
    auto scheme = url.find("://");
    auto hostStart = scheme == std::string::npos ? 0 : scheme + 3;
    auto slash = url.find('/', hostStart);
    std::string authority = url.substr(hostStart, slash == std::string::npos ? std::string::npos : slash - hostStart);
    auto colon = authority.rfind(':');
    if (colon == std::string::npos) return 0;
    try {
        return std::stoi(authority.substr(colon + 1));
    } catch (...) {
        return 0;
    }
}

// Wall-clock seconds, used only for the length of the whole setup. The studio's start is timed
// with the main loop's clock, so values of the two must not be subtracted from each other.
double wallNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

// With no lock hook installed the lock counts as held. Otherwise the hook is called again at every
// check.
bool AppModel::holdsInstanceLock() const {
    auto& svc = SetupServices::shared();
    return !svc.acquireInstanceLock || svc.acquireInstanceLock();
}

// Starts the process from the results setup left behind and returns at once; the outcome reaches
// studioStarted through the main loop. Without both "code" and "venv" nothing is started and the
// phase becomes failed.
void AppModel::launchPanel() {
    if (phase.get().is(K::starting) || !holdsInstanceLock()) return;
    const auto r = results.get();
    const auto code = result(r, "code");
    const auto venv = result(r, "venv");
    if (!code || !venv) {
        phase.set(Phase::failed("Setup could not find the installed studio. Choose Resume setup."));
        ReportingSeam::step("mac_engine", "studio", "failed", "Setup could not find the installed studio");
        return;
    }
    // Set before the process starts, so that a second call stops at the guard above. The port
    // stays 0 until studioStarted has a URL.
    phase.set(Phase::starting());
    progressLabel.set("Starting the studio");
    port.set(0);

    // A missing store or key does not stop the launch: the studio starts without a key and the
    // bridge carries the reason. A key that is found clears an earlier problem.
    auto store = RemoteKeys::store();
    const std::optional<std::string> key = store ? RemoteKeys::master(*store) : std::nullopt;
    StudioBridge::shared().remoteKeyProblem = key ? std::nullopt : RemoteKeys::lastProblem();

    PanelProcess::Config config;
    config.code = *code;
    config.venv = *venv;
    config.home = Paths::home();
    if (auto ff = result(r, "ffmpeg"); ff && !ff->empty()) config.ffmpeg = *ff;
    // Only an explicit "no" turns this off; a choice not made yet counts as on.
    config.analytics = analyticsChoice() != std::optional<bool>(false);
    config.testRig = isTestRun();
    config.engineStub = result(r, "engine_stub") == "1";
    config.panelCommit = readCommit(config.code);
    config.remoteKey = key;
    config.extraEnv = ReportingSeam::studioEnvironment();

    // A newer code label than the one that ran before is an update that landed.
    const auto oldLabel = runningCodeLabel.get();
    const auto newLabel = result(r, "code_label");
    // The old label was copied above, so it survives this overwrite. The first launch has no old
    // label and records no update.
    runningCodeLabel.set(newLabel);
    if (oldLabel && newLabel && *oldLabel != *newLabel && UpdatesSeam::newer(*newLabel, *oldLabel))
        UpdatesSeam::recordLandedUpdate("studio", *newLabel);

    const std::string lowDisk = Copy::Studio::lowDisk();
    const std::string importIncomplete = Copy::Studio::importIncomplete();
    // One notice at most is set here, in the order low disk, incomplete import, unrepaired links.
    // The last branch clears a notice only if its text is one of these three, so a notice from
    // elsewhere stays.
    if (result(r, "low_disk") == "1") {
        notice.set(lowDisk);
    } else if (result(r, "import_verified") == "0") {
        notice.set(importIncomplete);
    } else if (unrepairedModelLinks.get() >= 1) {
        std::string text = Copy::Storage::unrepairedLinks(unrepairedModelLinks.get());
        notice.set(text);
        // Kept because the text is built from the count: once the count has changed, the old text
        // could not be rebuilt to recognise it.
        lastRepairNotice = text;
    } else if (const auto& current = notice.get();
               current && (*current == importIncomplete || *current == lowDisk ||
                           (lastRepairNotice && *current == *lastRepairNotice))) {
        notice.set(std::nullopt);
        lastRepairNotice.reset();
    }

    // Both handlers are in place before start, so an exit right after it is still reported. They
    // post to the main loop, where the phase and port are changed.
    panel.setOnUnexpectedExit([this](int generation, int32_t status, std::string message) {
        platform::MainLoop::shared().post(
            [this, generation, status, message] { studioExited(generation, status, message); });
    });
    // A late message from an older process must not clear the port of the one that replaced it,
    // hence the comparison. The phase is left alone; studioExited handles that.
    panel.setOnLeaderGone([this](int generation) {
        platform::MainLoop::shared().post([this, generation] {
            if (generation == portGeneration) port.set(0);
        });
    });
    setActivity(StudioActivity::unknown);
    const double startedAt = platform::MainLoop::shared().now();
    panel.start(config, [this, startedAt](int generation, PanelProcess::StartResult res) {
        platform::MainLoop::shared().post(
            [this, generation, res = std::move(res), startedAt] { studioStarted(generation, res, startedAt); });
    });
}

// Ignores the answer of a start that is no longer current. After a failure the channel fallback is
// asked first; if it takes over, the phase is left as it is and no failure is shown.
void AppModel::studioStarted(int generation, const PanelProcess::StartResult& res, double startedAt) {
    if (!panel.isCurrent(generation)) return;
    const double seconds = platform::MainLoop::shared().now() - startedAt;
    if (!res.ok()) {
        if (UpdatesSeam::channelFallbackAfterFailure()) return;
        const auto& err = *res.error;
        phase.set(Phase::failed(err.errorDescription()));
        ReportingSeam::step("mac_engine", "studio", "failed", err.detail(), seconds);
        return;
    }
    const std::string url = *res.url;
    if (res.keyProblem) StudioBridge::shared().remoteKeyProblem = res.keyProblem;
    // Stored along with the port, so that the leader-gone handler and the status poll can tell
    // which process the port belongs to.
    portGeneration = generation;
    port.set(portOf(url));
    ReportingSeam::step("mac_engine", "studio", "ok", "", seconds);
    progressLabel.set("Studio ready");
    // Must come before startStatusPoll, whose first request goes through studioStatus and would
    // get nullopt in any other phase.
    phase.set(Phase::running(url));
    StudioBridge::shared().setOpensOnVideo(opensOnVideo, webView());
    webView().load(url);
    // Has to be tested before the block below clears setupStartedAt. Once that is cleared, a later
    // restart neither shows the ready screen from here nor records the time again.
    if (firstInstall && setupStartedAt) showReady.set(true);
    if (setupStartedAt) {
        Timing::record("setup_to_studio_s", wallNow() - *setupStartedAt);
        setupStartedAt.reset();
    }
    startStatusPoll();
    manualStudioUpdate = false;
    UpdatesSeam::channelStudioRunning();
    if (!modelsOffline) startH3Runtime();

    const auto r = results.get();
    const std::string missing = result(r, "models_missing").value_or("none");
    if (modelsOffline || unrepairedModelLinks.get() != 0) return;
    if (result(r, "engine_stub") == "1" && !platform::Env::get("AMBRELLE_MODEL_SET")) return;

    // Captures the missing list by value because it may run long after this method has returned.
    // The first clip is offered only when nothing is missing and no import of creations is due: a
    // first install using Pinokio with 3 creations gets no offer here.
    auto modelsStep = [this, missing] {
        models.evaluate(missing, modelsMode());
        if (missing != "none") return;
        const auto& pinokio = lastPinokio.get();
        const bool importing = firstInstall && usePinokio() && pinokio && pinokio->creations > 0;
        if (!importing) firstClip.offerIfDue();
    };
    // An empty value also skips the Pinokio offer, but since it is not "none", modelsStep stops
    // after evaluating.
    if (missing == "none" || missing.empty()) {
        modelsStep();
        return;
    }
    // Stored before the check, so it is there if the offer appears. When the offer is shown, the
    // step stays stored instead of running here.
    afterPinokioOffer = modelsStep;
    checkPinokioOffer(false, [this](bool shown) {
        if (shown || !afterPinokioOffer) return;
        // Moved out and cleared before the call, so the step cannot run twice.
        auto step = std::move(afterPinokioOffer);
        afterPinokioOffer = nullptr;
        step();
    });
}

// Exits of earlier generations are ignored, so a process that was replaced cannot turn its
// successor's phase into failed.
void AppModel::studioExited(int generation, int32_t status, const std::string& message) {
    if (!panel.isCurrent(generation)) return;
    port.set(0);
    statusTimer.reset();
    RenderMonitor::shared().reset();
    setActivity(StudioActivity::unknown);
    phase.set(Phase::failed(Copy::Studio::stopped(status)));
    ReportingSeam::step("mac_engine", "studio", "exited", message, std::nullopt,
                        nlohmann::json{{"exit_status", status}});
    ReportingSeam::autoReport("crash", "the studio process exited by itself (status " + std::to_string(status) + ")",
                              false);
}

// Stops the studio and then goes through runSetup instead of launching directly. Calls are
// dropped, not queued, while setup, a start, a model move or another restart is under way.
void AppModel::restartPanel() {
    const K k = phase.get().kind();
    if (k == K::planning || k == K::settingUp || k == K::starting || k == K::movingModels) return;
    if (Bootstrapper::mainLaneBusy() || restarting || !holdsInstanceLock()) return;
    restarting = true;
    port.set(0);
    queuePausedHere = false;  // the studio stops; its queue goes with it
    statusTimer.reset();
    RenderMonitor::shared().reset();
    setActivity(StudioActivity::unknown);
    // Set before the stop, so the phase already blocks launches and further restarts while the
    // process is ending.
    phase.set(Phase::starting());
    progressLabel.set("Restarting the studio");
    panel.stop([this] {
        platform::MainLoop::shared().post([this] {
            restarting = false;
            runSetup(false, true);
        });
    });
}

void AppModel::finishSetupThenModels() {
    if (phase.get().is(K::running)) restartPanel();
    else runSetup(false, false);
}

// Restarts at a quiet moment, trying every 15 seconds. The press time given is always nullopt, so
// the 12-second grace never applies and a busy studio is never cut short. The flag merges repeated
// calls into one wait.
void AppModel::startRemoteForLux() {
    if (!phase.get().is(K::running) || remoteStartScheduled) return;
    remoteStartScheduled = true;
    whenStudioIdle(15, 12, [] { return std::optional<double>(); }, [this] {
        remoteStartScheduled = false;
        restartPanel();
    });
}

void AppModel::startH3Runtime() {
    if (result(results.get(), "engine_stub") == "1") return;
    // The runtime lane; its lines and its end are not needed here.
    Bootstrapper::run("h3", laneEnv(), [](const std::string&) {}, [](bool, const std::string&) {});
}

}  // namespace ambrelle
