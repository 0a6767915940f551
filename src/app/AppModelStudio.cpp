// Turning a finished setup into a running studio, and keeping track of it: launch, start
// completion, unexpected exit, restart, the Remote Control restart and the runtime lane.
#include <chrono>
#include <fstream>
#include <sstream>

#include "app/AppModel.hpp"
#include "app/StudioSeams.hpp"
#include "platform/MainLoop.hpp"
#include "studio/RenderMonitor.hpp"

namespace ambrelle {

using K = Phase::Kind;

namespace {

std::optional<std::string> result(const std::map<std::string, std::string>& r, const char* key) {
    auto it = r.find(key);
    if (it == r.end()) return std::nullopt;
    return it->second;
}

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

double wallNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

void AppModel::launchPanel() {
    if (phase.get().is(K::starting)) return;
    const auto r = results.get();
    const auto code = result(r, "code");
    const auto venv = result(r, "venv");
    if (!code || !venv) {
        phase.set(Phase::failed("Setup could not find the installed studio. Choose Resume setup."));
        studioseams::telemetryStep("mac_engine", "studio", "failed", "Setup could not find the installed studio");
        return;
    }
    phase.set(Phase::starting());
    progressLabel.set("Starting the studio");

    std::optional<std::string> keyProblem;
    auto key = studioseams::remoteKey(keyProblem);
    studioseams::bridgeRemoteKeyProblem(*this, key ? std::nullopt : keyProblem);

    PanelProcess::Config config;
    config.code = *code;
    config.venv = *venv;
    config.home = studioseams::home();
    if (auto ff = result(r, "ffmpeg"); ff && !ff->empty()) config.ffmpeg = *ff;
    config.analytics = analyticsChoice() != std::optional<bool>(false);
    config.testRig = isTestRun();
    config.engineStub = result(r, "engine_stub") == "1";
    config.panelCommit = readCommit(config.code);
    config.remoteKey = key;
    config.extraEnv = studioseams::telemetryStudioEnvironment();

    // A newer code label than the one that ran before is an update that landed.
    const auto oldLabel = runningCodeLabel.get();
    const auto newLabel = result(r, "code_label");
    runningCodeLabel.set(newLabel);
    if (oldLabel && newLabel && *oldLabel != *newLabel && studioseams::newerVersion(*newLabel, *oldLabel))
        studioseams::recordLandedUpdate("studio", *newLabel);

    const std::string lowDisk = studioseams::copyStudioLowDisk();
    const std::string importIncomplete = studioseams::copyStudioImportIncomplete();
    if (result(r, "low_disk") == "1") {
        notice.set(lowDisk);
    } else if (result(r, "import_verified") == "0") {
        notice.set(importIncomplete);
    } else if (unrepairedModelLinks.get() >= 1) {
        std::string text = studioseams::copyStorageUnrepairedLinks(unrepairedModelLinks.get());
        notice.set(text);
        lastRepairNotice = text;
    } else if (const auto& current = notice.get();
               current && (*current == importIncomplete || *current == lowDisk ||
                           (lastRepairNotice && *current == *lastRepairNotice))) {
        notice.set(std::nullopt);
        lastRepairNotice.reset();
    }

    panel.setOnUnexpectedExit([this](int generation, int32_t status, std::string message) {
        platform::MainLoop::shared().post(
            [this, generation, status, message] { studioExited(generation, status, message); });
    });
    setActivity(StudioActivity::unknown);
    const double startedAt = platform::MainLoop::shared().now();
    panel.start(config, [this, startedAt](int generation, PanelProcess::StartResult res) {
        platform::MainLoop::shared().post(
            [this, generation, res = std::move(res), startedAt] { studioStarted(generation, res, startedAt); });
    });
}

void AppModel::studioStarted(int generation, const PanelProcess::StartResult& res, double startedAt) {
    if (!panel.isCurrent(generation)) return;
    const double seconds = platform::MainLoop::shared().now() - startedAt;
    if (!res.ok()) {
        if (studioseams::channelFallbackAfterFailure()) return;
        const auto& err = *res.error;
        phase.set(Phase::failed(err.errorDescription()));
        studioseams::telemetryStep("mac_engine", "studio", "failed", err.detail(), seconds);
        return;
    }
    const std::string url = *res.url;
    port.set(portOf(url));
    studioseams::telemetryStep("mac_engine", "studio", "ok", "", seconds);
    progressLabel.set("Studio ready");
    phase.set(Phase::running(url));
    studioseams::openStudioPage(*this, url);
    if (firstInstall && setupStartedAt) showReady.set(true);
    if (setupStartedAt) {
        studioseams::timingRecord("setup_to_studio_s", wallNow() - *setupStartedAt);
        setupStartedAt.reset();
    }
    startStatusPoll();
    manualStudioUpdate = false;
    studioseams::channelStudioRunning();
    if (!modelsOffline) startH3Runtime();

    const auto r = results.get();
    const std::string missing = result(r, "models_missing").value_or("none");
    if (modelsOffline || unrepairedModelLinks.get() != 0) return;
    if (result(r, "engine_stub") == "1" && !platform::Env::get("AMBRELLE_MODEL_SET")) return;

    auto modelsStep = [this, missing] {
        studioseams::modelsEvaluate(*this, missing, studioseams::modelsMode(*this));
        if (missing != "none") return;
        const auto& pinokio = lastPinokio.get();
        const bool importing = firstInstall && studioseams::usePinokio(*this) && pinokio && pinokio->creations > 0;
        if (!importing) studioseams::firstClipOfferIfDue(*this);
    };
    if (missing == "none" || missing.empty()) {
        modelsStep();
        return;
    }
    afterPinokioOffer = modelsStep;
    studioseams::checkPinokioOffer(*this, [this](bool shown) {
        if (shown || !afterPinokioOffer) return;
        auto step = std::move(afterPinokioOffer);
        afterPinokioOffer = nullptr;
        step();
    });
}

void AppModel::studioExited(int generation, int32_t status, const std::string& message) {
    if (!panel.isCurrent(generation)) return;
    statusTimer.reset();
    RenderMonitor::shared().reset();
    setActivity(StudioActivity::unknown);
    phase.set(Phase::failed(studioseams::copyStudioStopped(status)));
    studioseams::telemetryStep("mac_engine", "studio", "exited", message, std::nullopt,
                               nlohmann::json{{"exit_status", status}});
    studioseams::autoReport("crash", "the studio process exited by itself (status " + std::to_string(status) + ")",
                            false);
}

void AppModel::restartPanel() {
    const K k = phase.get().kind();
    if (k == K::planning || k == K::settingUp || k == K::starting || k == K::movingModels) return;
    if (studioseams::setupJobRuns() || restarting) return;
    restarting = true;
    statusTimer.reset();
    RenderMonitor::shared().reset();
    setActivity(StudioActivity::unknown);
    phase.set(Phase::starting());
    progressLabel.set("Restarting the studio");
    panel.stop([this] {
        platform::MainLoop::shared().post([this] {
            restarting = false;
            studioseams::runSetup(*this, false, true);
        });
    });
}

void AppModel::finishSetupThenModels() {
    if (phase.get().is(K::running)) restartPanel();
    else studioseams::runSetup(*this, false, false);
}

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
    studioseams::runH3Lane(studioseams::laneEnv(*this));
}

}  // namespace ambrelle
