#pragma once
// The application's self-updater: owns the update engine and the one-click driver, answers the
// engine's questions, runs its own check timer, downloads through the loopback mirror and
// installs only when the studio is quiet. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/Observable.hpp"
#include "platform/MainLoop.hpp"
#include "updates/engine/UpdateEngine.hpp"

namespace ambrelle {

class OneClickUpdateDriver;

class Updater {
public:
    struct Phase {
        enum class Kind { available, downloading, ready, failed, idle, checking, upToDate };
        Kind kind = Kind::idle;
        std::string text;  // version or reason
        std::int64_t received = 0, total = 0;
        static Phase of(Kind k, std::string t = "") { return Phase{k, std::move(t), 0, 0}; }
        static Phase downloading(std::int64_t r, std::int64_t t) { return Phase{Kind::downloading, "", r, t}; }
        bool is(Kind k) const { return kind == k; }
        bool operator==(const Phase&) const = default;
        // The case name with its values, strings quoted: available("1.2.0"), downloading(5, 10).
        std::string printed() const;
    };

    // What the window layer and neighbours provide; headless defaults do nothing or say no.
    struct Hooks {
        // A two-button question; answer(true) when the second button was pressed. An empty
        // first button makes a one-button message.
        std::function<void(const std::string& title, const std::string& body, const std::string& first,
                           const std::string& second, std::function<void(bool)> answer)>
            ask;
        std::function<void()> quit;                          // the application's one quit path
        std::function<void(const std::string&)> showBanner;  // the update banner
        std::function<void()> clearBanner;
        std::function<void()> stopRender;                    // asks the studio to stop its render
        std::function<void()> cleanUpForQuit;
        std::function<void()> switchStudioIfNeeded;      // the release channel's switch, not manual
    };

    static Updater& shared();
    Updater();
    ~Updater();

    Signal<> willChange;
    Published<Phase> phase{willChange, Phase{}};
    bool userInitiated = false;
    bool explicitInstall = false;
    bool automaticSession = false;
    bool inStudioSession = false;
    bool automaticScheduled = false;
    std::optional<std::string> foundVersion;
    std::optional<std::string> dismissedVersion;
    bool installationPending = false;
    bool studioQuiesced = false;
    std::function<void()> installHandler;
    bool renderAsked = false;
    std::optional<double> stopRequestedAt;
    std::string waitingReason;
    int renderQuestions = 0;
    int quitQuestions = 0;
    int testFailureShown = 0;
    Hooks hooks;

    bool hasAvailableAppUpdate() const;
    bool updateAutomatically() const;
    void setUpdateAutomatically(bool on);
    bool savedAutomatic() const;
    bool beta() const;
    void setBeta(bool on);

    // Builds the engine from the bundle and the install around this executable, then the timers.
    void start();
    // Tests start with an engine configuration of their own.
    void start(engine::EngineConfig config);
    void checkForUpdates();
    void startAppUpdate(bool inStudio);
    void checkForUpdatesNativeOnly() { startAppUpdate(false); }
    void checkInStudioQuietly() { startAppUpdate(true); }
    void backgroundCheck();
    void checkInBackground() { backgroundCheck(); }
    void dismissUpdateBanner();
    nlohmann::json status() const;
    engine::UpdateEngine* engine() { return engine_.get(); }
    OneClickUpdateDriver* driver() { return driver_.get(); }

    // Install when quiet (UpdaterInstall.cpp).
    static double askedGrace();
    static constexpr double stopGrace = 30;
    static bool autoAnswers();
    static void installWhenQuiet(std::function<void()> handler);
    // True when the handler ran.
    bool install(const std::string& why);
    void stopRenderAndInstall();
    void ask(const std::string& title, const std::string& body, const std::string& first, const std::string& second,
             std::function<void(bool)> answer);
    // The reply to a quit request: reply(true) quits, reply(false) keeps the application open.
    void terminationReply(std::function<void(bool)> reply);

    static std::string plainReason(const engine::EngineError& error, bool mirrorFailed);
    void showFailure(const std::string& reason);
    // Seconds between own checks: AMBRELLE_UPDATE_CHECK_SECONDS floored at 60, else 600.
    static double checkInterval();

private:
    void makeEngine(engine::EngineConfig config);
    void cycleEnded(const std::optional<engine::EngineError>& err);
    void aborted(const engine::EngineError& err);
    void beginProgress(const std::string& version);
    void cancelPendingInstall();
    void waitPass(int generation, double startedAt);
    void resumeOwnPause();

    std::unique_ptr<OneClickUpdateDriver> driver_;
    std::unique_ptr<engine::UpdateEngine> engine_;
    platform::Timer checkTimer_;
    platform::Timer firstCheck_;
    platform::Timer progressTimer_;
    platform::Timer waitTimer_;
    int pendingGeneration_ = 0;
    bool pendingRunning_ = false;
    bool ownPause_ = false;  // the install wait paused the studio's queue itself
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace ambrelle
