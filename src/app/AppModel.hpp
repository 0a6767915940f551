#pragma once
// The one source of user-interface state. Main thread only: workers hand results back through
// platform::MainLoop::post before any field is written. Every published field announces a write
// on willChange before the value changes; views connect once and refresh.
//
// Subsystems add their own fields here and keep their operations in their own .cpp files
// (AppModelStudio.cpp, AppModelSetup.cpp, AppModelMoves.cpp, AppModelPinokio.cpp).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/AppTypes.hpp"
#include "app/Observable.hpp"
#include "platform/MainLoop.hpp"
#include "studio/PanelProcess.hpp"
#include "setup/FirstClip.hpp"
#include "setup/ModelsManager.hpp"
#include "setup/PinokioOffer.hpp"
#include "text/SetupText.hpp"

namespace ambrelle {

class StudioPage;

enum class OnboardingStep { welcome, mac, plan };

class AppModel {
public:
    using StudioActivity = ambrelle::StudioActivity;
    using QuietState = ambrelle::QuietState;
    using MovePlan = ambrelle::MovePlan;
    using ModelMove = ambrelle::ModelMove;

    static AppModel& shared();
    AppModel();
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // Fires before any published field changes, and when an owned component announces a change.
    Signal<> willChange;
    Signal<>& signal_will_change() { return willChange; }

    // Stored state, in declaration order.
    Published<Phase> phase{willChange, Phase::planning()};
    Published<Section> section{willChange, Section::studio};
    Published<std::optional<AppModal>> modal{willChange, std::nullopt};
    Published<bool> studioOwnsCorner{willChange, false};
    Published<std::vector<SetupStep>> steps{willChange, {}};
    Published<double> progress{willChange, 0};
    Published<std::string> progressLabel{willChange, "Starting"};
    Published<ByteProgress> bytes{willChange, ByteProgress()};
    Published<std::vector<std::string>> log{willChange, {}};
    Published<std::map<std::string, std::string>> results{willChange, {}};
    Published<int> port{willChange, 0};
    int portGeneration = 0;  // the studio start that owns `port`
    // The port of the studio that runs now; 0 once a stop or restart began or the studio is gone.
    int livePort() const { return panel.isCurrent(portGeneration) ? port.get() : 0; }
    Published<std::string> runningEdition{willChange, "free"};
    Published<StudioActivity> activity{willChange, StudioActivity::unknown};
    Published<std::optional<std::string>> intro{willChange, std::nullopt};
    Published<OnboardingStep> step{willChange, OnboardingStep::welcome};
    Published<std::set<std::string>> planReveal{willChange, {}};
    Published<bool> showReady{willChange, false};
    Published<double> shownProgress{willChange, 0};
    platform::Timer creepTimer;
    bool firstInstall = false;
    bool firstInstallDone = false;
    Published<std::optional<std::string>> quietWork{willChange, std::nullopt};
    std::optional<std::string> quietWorkStep;
    Published<bool> showReport{willChange, false};
    Published<std::optional<std::string>> notice{willChange, std::nullopt};
    std::function<void(const std::string& windowId)> openWindowAction;
    platform::Timer statusTimer;
    bool statusPollInFlight = false;  // a slow studio never gets a second poll on top
    std::optional<double> setupStartedAt;  // wall-clock seconds since the epoch
    PlanData planBuffer;
    std::optional<std::pair<double, std::int64_t>> lastSample;  // (monotonic seconds, bytes)
    std::vector<Connection> bag;
    Published<std::optional<std::string>> runningCodeLabel{willChange, std::nullopt};
    Published<std::optional<PinokioFound>> lastPinokio{willChange, std::nullopt};
    // The setup script's text announcements; made once with the model, never replaced.
    Published<SetupText> setupText{willChange, SetupText()};
    Published<std::optional<int>> pinokioOffer{willChange, std::nullopt};
    std::function<void()> afterPinokioOffer;
    std::string lastMode = "plan";
    bool continueAfterPlan = false;
    platform::Timer replanWork;
    Published<std::optional<ModelMove>> move{willChange, std::nullopt};
    bool modelsOffline = false;
    Published<int> unrepairedModelLinks{willChange, 0};
    std::optional<std::string> lastRepairNotice;
    StopFlag moveStop;
    std::optional<std::string> setupChannelFile;
    bool setupRanThisLaunch = false;
    bool manualStudioUpdate = false;
    bool importingExistingLibrary = false;
    bool opensOnVideo = false;
    bool relinkDownload = false;
    bool preparing = false;
    bool studioUpdateLater = false;
    bool holdingStudio = false;
    bool restarting = false;
    bool remoteStartScheduled = false;

    // The background models lane and the first clip, made with the model and never replaced
    // (ModelsManagerWiring.cpp republishes their changes and connects their hooks).
    std::unique_ptr<ModelsManager> modelsLane_ = std::make_unique<ModelsManager>();
    std::unique_ptr<FirstClip> firstClip_ = std::make_unique<FirstClip>();
    ModelsManager& models = *modelsLane_;
    FirstClip& firstClip = *firstClip_;

    // Pinokio import choices and the offer over the running studio (AppModelPinokio.cpp).
    static const std::vector<std::string>& pinokioItemIDs();
    static constexpr const char* pinokioOfferKey = "pinokioOfferAnsweredV1";
    std::set<std::string> pinokioItems() const;
    void setPinokioItems(const std::set<std::string>& items);
    bool usePinokio() const;
    void setUsePinokio(bool on);
    bool broughtLibrary() const;
    void checkPinokioOffer(bool force, std::function<void(bool)> then = nullptr);
    void acceptPinokioOffer();
    void declinePinokioOffer();
    void reviewPinokioImport();
    // False when a guard refused the review (nothing was stopped or started).
    bool startPinokioReview();
    PinokioHooks pinokioHooks;
    std::shared_ptr<int> pinokioAlive_ = std::make_shared<int>(0);
    // Last of these members: connects the lane, the clip and the hooks above.
    bool wireBackground();
    bool backgroundWired_ = wireBackground();

    // Computed.
    bool isRendering() const { return activity.get() == StudioActivity::busy; }
    bool showsInstallChecklist() const { return firstInstall && !firstInstallDone; }
    bool firstInstallFlow() const { return firstInstall; }
    // The plan's free space as "0 GB" / "%.2f GB", or "Checking…" outside the plan phase.
    std::string plannedFreeSpace() const;
    // Steps in order without an "import" step that is skipped.
    std::vector<SetupStep> visibleSetupSteps() const;
    std::optional<std::string> runningStudioVersion() const { return runningCodeLabel.get(); }
    static bool isTestRun();
    static std::map<std::string, std::string> env();
    // False in test runs and when AMBRELLE_ANALYTICS_DISABLED is "1"; else the stored choice, if any.
    std::optional<bool> analyticsChoice() const;
    // Storing none changes nothing.
    void setAnalyticsChoice(std::optional<bool> choice);

    void toggleReveal(const std::string& id);

    // The studio process; launch, exit and restart (AppModelStudio.cpp).
    PanelProcess panel;
    void launchPanel();
    void restartPanel();
    void finishSetupThenModels();
    void startRemoteForLux();
    void startH3Runtime();

    // Setup flow (AppModelSetup.cpp): the script's lines, its environment, launch, plan and
    // install runs, the smoothed progress and the held studio update.
    void apply(const std::string& event);
    void applyPlan(const std::vector<std::string>& words);
    void noteQuietWork(const SetupStep& step);
    std::map<std::string, std::string> setupEnv(bool modelsLater, bool planning) const;
    std::map<std::string, std::string> laneEnv() const;
    std::string modelsMode() const;
    // The models lane's state file (state/app_models.json) says a download of listed packs runs.
    static bool modelsLaneDownloading(const std::string& stateText);
    bool isInstalled() const;
    void start();
    void runPlan(bool quiet);
    void proceed();
    void introDone();
    void answerWelcome();
    void goToPlan();
    void readyDone();
    bool onboardingActive() const;
    void runSetup(bool modelsLater, bool restartingStudio);
    void pauseSetup();
    void resume();
    bool isTransitioning() const;
    void replan();
    std::optional<std::string> studioToOpenInstead() const;
    void openInstalledStudio();
    void allowManualStudioUpdate();
    // Callbacks of the setup flow hold this weakly and do nothing once the model is gone.
    std::shared_ptr<int> setupAlive_ = std::make_shared<int>(0);
    void runSetupNow(bool modelsLater);
    void installDone(bool ok, const std::string& text, double startedAt);
    void creepTick();

    // Studio status polling and quiet handling (AppModelStudioPoll.cpp). Answers arrive on the
    // main loop; times are seconds of platform::MainLoop's clock.
    void startStatusPoll();
    void pollStatusNow();
    // GET /status; none unless the phase is running with a port, on any failure, and for an
    // answer that is not a status object.
    void studioStatus(double timeout, std::function<void(std::optional<nlohmann::json>)> done);
    bool studioRunning() const { return phase.get().is(Phase::Kind::running); }
    static bool busy(const nlohmann::json& status);
    void quiesceStudioState(std::function<void(QuietState)> done);
    void quiesceStudio(std::function<void(bool)> done);
    // Why a switch of the studio must wait ("model_download", "engine_install", "render", ...),
    // empty when nothing holds it.
    void currentWaitReason(std::function<void(std::string)> done);
    // Runs `action` once the studio is quiet; retries without limit. `pressedAt` gives the time
    // the user asked for the switch, if they did.
    void whenStudioIdle(double retryEvery, double busyGrace, std::function<std::optional<double>()> pressedAt,
                        std::function<void()> action);
    void whenStudioIdle(std::function<void()> action) { whenStudioIdle(30, 12, {}, std::move(action)); }
    // True while the studio's queue stays paused by a quiet check made here, for a restart to follow.
    bool queuePausedHere = false;
    // An idle wait that ends without a restart gives back the pause it made.
    void resumeOwnPause();
    // Writes activity only when it changes.
    void setActivity(StudioActivity a) {
        if (activity.get() != a) activity.set(a);
    }

    // Model store moves (src/setup/AppModelMoves.cpp). A target of none means back to this computer.
    std::optional<std::string> moveBlocked() const;
    // Answers the chosen folder later, none when cancelled (through modelsFolderChooser).
    void pickModelsFolder(std::function<void(std::optional<std::filesystem::path>)> done);
    MovePlan planMove(const std::optional<std::filesystem::path>& to);
    void startMove(const std::optional<std::filesystem::path>& to);
    void stopMove() { moveStop.set(true); }
    // The studio page's request; an empty path means this computer.
    std::pair<bool, std::string> chooseModelsDrive(const std::string& path);
    void downloadInsteadOfLinks();
    void openWithoutModels();
    // Finishes or undoes a move that a killed process left half switched; start() runs it once the
    // instance lock is held.
    bool recoverModelMove();
    // Whether this copy holds the home folder's single-instance lock; without it nothing that runs
    // setup, the studio or a move recovery may start.
    bool holdsInstanceLock() const;
    // Installed by the window layer: a folder chooser and a confirmation alert, both answering later.
    std::function<void(std::function<void(std::optional<std::filesystem::path>)>)> modelsFolderChooser;
    std::function<void(const std::string& title, const std::string& body, std::function<void()> confirmed)>
        moveConfirmAlert;
    std::shared_ptr<int> moveAlive_ = std::make_shared<int>(0);

private:
    struct IdleWait;
    void scheduleStatusPoll();
    void studioPost(const std::string& path, std::function<void(bool)> done);
    void quiesceCheckAgain(bool ownPause, std::function<void(QuietState)> done);
    static void idlePass(AppModel* self, std::shared_ptr<IdleWait> w);
    void studioStarted(int generation, const PanelProcess::StartResult& result, double startedAt);
    void studioExited(int generation, int32_t status, const std::string& message);

public:
    // The studio page's view, made on first use by webViewFactory() (StudioWebView installs it;
    // without one a page that does nothing) and kept for the process; assignable.
    StudioPage& webView();
    void setWebView(std::shared_ptr<StudioPage> view);
    static std::function<std::shared_ptr<StudioPage>()>& webViewFactory();
    std::shared_ptr<StudioPage> webView_;

    // Page actions (AppModelPage.cpp).
    void reloadStudio();
    void hideStudioFirstRunCard();
    void syncStudioModelCard();
    void revealOutputs();
    void revealLogs();
};

}  // namespace ambrelle
