#pragma once
// Joins the signed studio release channel to the studio that runs: names the manifest file that
// setup runs follow, refreshes the channel on a jittered schedule once the studio has come up,
// restarts the studio on the channel's version when it is idle, and sets aside a version that
// would not start, going back to the one before. Main thread; refreshes run on a worker.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "platform/MainLoop.hpp"
#include "updates/ChannelStore.hpp"
#include "updates/RemoteChannel.hpp"

namespace ambrelle {

class RemoteChannelCoordinator {
public:
    // What the coordinator asks of the version rollback, the update coordinator, the update
    // preference and the updater. The defaults answer as if none of them were there; the
    // services that own these fill them in at start-up.
    struct Hooks {
        std::function<std::optional<std::pair<std::filesystem::path, std::string>>()> rollbackActive;
        std::function<void()> rollbackBackToLatest;
        std::function<void()> rollbackStudioRunning;
        std::function<bool()> rollbackFallbackAfterFailure;
        std::function<void()> recompute;
        std::function<void()> noteSwitching;
        std::function<void(const std::string&)> noteFailed;
        std::function<void()> clearWaitingIfAborted;
        std::function<bool()> automatic;   // the effective automatic-updates switch
        std::function<double()> askedGrace;  // seconds of the busy grace
    };

    static RemoteChannelCoordinator& shared();
    explicit RemoteChannelCoordinator(RemoteChannel::Store store = RemoteChannel::Store::standard());
    ~RemoteChannelCoordinator();
    RemoteChannelCoordinator(const RemoteChannelCoordinator&) = delete;
    RemoteChannelCoordinator& operator=(const RemoteChannelCoordinator&) = delete;

    Hooks hooks;
    double interval = 600;

    std::optional<std::string> url() const;
    std::optional<std::filesystem::path> activeFile() const;
    std::optional<std::string> pinnedTag() const;
    std::optional<std::string> latestTag() const;
    bool isWaitingForIdle() const { return switchScheduled_; }
    const std::optional<std::string>& trial() const { return trial_; }
    const std::optional<std::string>& availableTag() const { return availableTag_; }
    bool started() const { return started_; }
    RemoteChannel::Store& store() { return *store_; }

    // Fetches and judges the channel on a worker; done runs on the main loop with the outcome.
    void refreshNow(bool manual, std::function<void(RemoteChannel::Outcome)> done = {});
    void switchIfNeeded(bool manual);
    void studioRunning();
    bool fallbackAfterFailure();

    double idleRetry() const;
    static std::optional<std::string> bundledTag(std::string_view bundled);

private:
    std::optional<std::string> activeTag() const;
    std::optional<std::string> heldBundledTag() const;
    bool rollbackIsActive() const;
    std::optional<std::string> rolledBackTag() const;
    bool automatic() const;
    double grace() const;
    void idleAction(bool manual, const std::string& bundled, const std::string& key);
    void loopOnce();
    // Gives back a queue pause that the idle wait made, when no restart follows it.
    void abandonSwitch();

    std::shared_ptr<RemoteChannel::Store> store_;
    platform::Timer loop_;
    bool switchScheduled_ = false;
    std::optional<std::string> trial_;
    bool started_ = false;
    std::optional<std::string> availableTag_;
    std::optional<double> pressedAt_;
    std::mt19937_64 rng_{std::random_device{}()};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ambrelle
