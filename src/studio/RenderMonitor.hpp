#pragma once
// The one view of the studio's render state, fed with /status answers by the page and by the
// native poll. Main thread only.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/Observable.hpp"
#include "studio/FinishedJob.hpp"

namespace ambrelle {

// The compact reading of one status answer.
struct RenderSnapshot {
    bool busy = false;
    std::optional<std::string> jobID;
    std::optional<double> pct;  // 0...1
    int queued = 0;
    bool paused = false;
    bool notifyDone = true;

    bool operator==(const RenderSnapshot&) const = default;

    static RenderSnapshot from(const nlohmann::json& json);
    // A finite non-Boolean number, or a string that spells one. nullptr means absent.
    static std::optional<double> number(const nlohmann::json* value);
};

namespace PollPolicy {
inline constexpr double busy = 1.5;
inline constexpr double idle = 10;
double interval(const std::optional<RenderSnapshot>& snapshot);
bool needsNativePoll(double now, double lastPageFeed, double interval);
}  // namespace PollPolicy

// Remembers finished job ids so each finish is announced once. Unseeded until the first history.
struct FinishTracker {
    std::optional<std::set<std::string>> seen;

    std::vector<FinishedJob> update(const nlohmann::json& history);
    void reset() { seen.reset(); }
};

class RenderMonitor {
public:
    static RenderMonitor& shared();
    RenderMonitor();
    RenderMonitor(const RenderMonitor&) = delete;
    RenderMonitor& operator=(const RenderMonitor&) = delete;

    // Where the monitor's decisions go. The render watch, the Dock tile and the central model
    // fill these in at start-up; an unset outlet is skipped.
    struct Outlets {
        // Newly finished jobs and the studio's own notify setting.
        std::function<void(const std::vector<FinishedJob>&, bool enabled)> announce;
        // What the Dock tile should reflect; nullopt means nothing is known (plain icon).
        std::function<void(const std::optional<RenderSnapshot>&)> showDock;
        // Pushes the current Dock state to the tile again.
        std::function<void()> redrawDock;
        // Takes the keep-awake assertion; false when it could not be taken.
        std::function<bool()> holdAwake;
        std::function<void()> releaseAwake;
        // The studio's activity as the central model keeps it: busy or idle.
        std::function<void(bool busy)> setBusy;
    };
    Outlets outlets;

    Signal<> willChange;
    Published<bool> keepingAwake{willChange, false};

    const std::optional<RenderSnapshot>& snapshot() const { return snapshot_; }
    const FinishTracker& tracker() const { return tracker_; }
    double lastPageFeed() const { return lastPageFeed_; }
    int misses() const { return misses_; }
    int pageFeeds() const { return pageFeeds_; }
    int nativeReads() const { return nativeReads_; }

    double pollInterval() const { return PollPolicy::interval(snapshot_); }
    bool needsNativePoll() const;

    void ingest(const nlohmann::json& json, bool fromPage);
    void noAnswer();
    void reset();
    void redrawDock();

private:
    void forget();
    void setAwake(bool on);

    std::optional<RenderSnapshot> snapshot_;
    FinishTracker tracker_;
    double lastPageFeed_;
    int misses_ = 0;
    bool held_ = false;
    int pageFeeds_ = 0;
    int nativeReads_ = 0;
};

}  // namespace ambrelle
