/*
 * Declares the coordinator, the value types it publishes and the hooks through which it reaches
 * the release channel and the rollback. The hooks are plain functions with inert defaults, so an
 * instance works before anything is wired to it. Reports come in through the note functions, parts
 * and state are published to observers through one common signal, and the page receives the same
 * data as JSON.
 */
#pragma once
// The one update-all surface over two lanes, the studio (its signed release channel) and the
// application (the updater). Main thread only. Every state change ends in a push of the state
// into the studio page.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/Observable.hpp"
#include "platform/MainLoop.hpp"

namespace ambrelle {

class UpdateAll {
public:
    struct Part {
        std::string kind;  // "studio" or "app"
        std::string version;
        // Lets refreshParts compare whole lists and skip setting an equal one.
        bool operator==(const Part&) const = default;
    };

    // A kind with the data that belongs to it. The factories fill only the field their kind uses,
    // and equality covers all three fields, so a new waiting reason counts as a change although
    // the kind is the same.
    struct SurfaceState {
        enum class Kind { downloading, waiting, needsApp, failed, done, idle, available, starting, switching };
        Kind kind = Kind::idle;
        // Runs from 0 to 1 as noteDownloading sets it; empty while the progress is unknown.
        std::optional<double> fraction;     // downloading
        std::optional<std::string> text;    // waiting reason, needsApp/failed/done message
        static SurfaceState of(Kind k) { return SurfaceState{k, std::nullopt, std::nullopt}; }
        static SurfaceState downloading(std::optional<double> f) { return {Kind::downloading, f, std::nullopt}; }
        static SurfaceState waiting(std::string r) { return {Kind::waiting, std::nullopt, std::move(r)}; }
        static SurfaceState needsApp(std::optional<std::string> m) { return {Kind::needsApp, std::nullopt, std::move(m)}; }
        static SurfaceState failed(std::string m) { return {Kind::failed, std::nullopt, std::move(m)}; }
        static SurfaceState done(std::optional<std::string> m) { return {Kind::done, std::nullopt, std::move(m)}; }
        bool operator==(const SurfaceState&) const = default;
        bool is(Kind k) const { return kind == k; }
        std::string wireName() const;
    };

    // What the studio's release channel offers this coordinator; the channel fills these in.
    struct Channel {
        // For rejected, the reason decides what the user sees: "appTooOld" becomes needsApp, and
        // other reasons become failed.
        enum class Outcome { accepted, rejected, offline, unchanged };
        struct Result {
            Outcome outcome = Outcome::unchanged;
            std::string tag;     // accepted
            std::string reason;  // rejected: "appTooOld", "quarantined", ...
        };
        // With this default a manual check ends at once as unchanged, and the run goes on with the
        // app lane.
        std::function<bool()> hasURL = [] { return false; };
        std::function<std::optional<std::string>()> pinnedTag = [] { return std::nullopt; };
        std::function<std::optional<std::string>()> latestTag = [] { return std::nullopt; };
        std::function<bool()> isWaitingForIdle = [] { return false; };
        // An implementation has to call done, perhaps later: look() drops further looks and
        // startUpdate refuses new runs until it does. The default answers immediately with
        // unchanged.
        std::function<void(bool manual, std::function<void(Result)> done)> refreshNow =
            [](bool, std::function<void(Result)> done) { done(Result{}); };
    };
    // What the version rollback shows in the page.
    struct Rollback {
        // Sent to the page as "automatic_paused"; the payload below goes out as "rolledBack", or
        // null when there is none.
        std::function<bool()> isActive = [] { return false; };
        std::function<std::optional<nlohmann::json>()> payload = [] { return std::nullopt; };
    };

    static UpdateAll& shared();
    UpdateAll() = default;

    // Has to stay above the published values, which take it in their initializers, because members
    // are built in declaration order.
    Signal<> willChange;
    Published<std::vector<std::string>> parts{willChange, {}};
    Published<std::vector<Part>> structuredParts{willChange, {}};
    // The newest version among the parts, empty when nothing is pending.
    Published<std::optional<std::string>> target{willChange, std::nullopt};
    Published<SurfaceState> state{willChange, SurfaceState{}};

    Channel channel;
    Rollback rollback;
    // Where the push goes; defaults to the central model's web view.
    std::function<void(const std::string& script)> evaluate;

    static std::string base(const std::string& version);
    static bool newer(const std::string& a, const std::string& b);

    bool isBehind() const { return !parts.get().empty(); }
    bool isNeedsApp() const { return state.get().is(SurfaceState::Kind::needsApp); }
    bool isBusy() const;
    // Seconds between background looks: AMBRELLE_UPDATE_CHECK_SECONDS, floored at 60, else 600.
    static double interval();

    void start();
    void look(bool force);
    // Unlike look(), this has no guard against overlapping calls. done may be empty and otherwise
    // runs after the state has been synced and pushed.
    void lookNow(bool force, std::function<void()> done = nullptr);
    void startUpdate(bool fromStudio, bool checkAppOnly);
    void refreshParts();
    void recompute();
    void noteDownloading(std::optional<double> progress);
    void noteWaiting(const std::string& reason);
    void clearWaitingIfAborted();
    void reconcileAfterUpdateCycleEnd();
    void noteSwitching();
    void noteFailed(const std::string& message);
    void noteNeedsApp(const std::optional<std::string>& message);
    void noteDone(const std::optional<std::string>& message);
    void noteAppCheckUpToDate();
    void recordLandedUpdate(const std::string& kind, const std::string& version);
    void noteStudioLoaded();

    // The page push (UpdateAllPush.cpp).
    void push();
    std::string pushPayload() const;
    std::string sentence() const;
    void upToDateReply(std::function<void()> reply, std::function<void()> fallback);

    nlohmann::json status() const;
    void resetForTests();
    // Counts how often upToDateReply chose reply over fallback; status() reports it as
    // "tests_shown".
    int testBehindShown = 0;
    // Narrower than isBusy(): it can be false while a download started by that run is still going.
    bool userUpdateRunning() const { return activeUpdateTask_; }

private:
    // studioHandled means the studio side has something under way or has already set the state, so
    // the run adds only the app lane. studioUnchanged leaves the state to the caller.
    enum class ManualOutcome { needsApp, failed, studioHandled, studioUnchanged };
    void setState(const SurfaceState& s);
    void syncIdleOrAvailableState();
    void runUserUpdate(bool fromStudio, bool checkAppOnly, std::function<void()> done);
    void runManualStudioCheck(std::function<void(ManualOutcome, std::optional<std::string>)> done);
    void waitingState(std::function<void()> then);

    platform::Timer checkTimer_;
    platform::Timer doneClear_;
    // Set while a look is under way; lookNow called directly does not touch it.
    bool working_ = false;
    bool activeUpdateTask_ = false;
    // The whole percent last shown. It is empty both outside a download and during one of unknown
    // progress, so it is read together with the state.
    std::optional<int> lastDownloadPct_;
    bool started_ = false;
    // Parts and message of an installed update, held from recordLandedUpdate until the studio page
    // loads or a new run starts.
    std::vector<Part> landedParts_;
    std::optional<std::string> landedMessage_;
    // What the current or last update is about; pushPayload falls back to it when nothing is
    // pending.
    std::vector<Part> activeParts_;
    friend struct UpdateAllPushAccess;
};

}  // namespace ambrelle
