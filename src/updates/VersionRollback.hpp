#pragma once
// Puts the studio back on an earlier version from the signed version history and keeps that
// choice (the pin) across launches until the user returns to the latest version, or the chosen
// version does not start. It installs nothing itself: it records the pin, and the release
// channel hands the pinned manifest to every setup run while the pin holds. Main thread only;
// the history is fetched and old studio folders are removed on workers.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/Observable.hpp"
#include "updates/PinHistory.hpp"
#include "updates/RemoteChannel.hpp"

namespace ambrelle {

class VersionRollback {
public:
    // What the rollback asks of the central model, the release channel and the analytics. Left
    // empty, each goes to the application's own service; tests fill them in.
    struct Hooks {
        std::function<void(std::function<void()>)> whenStudioIdle;
        std::function<void()> restartPanel;
        // Phase starting, "Restarting the studio", and a setup run that restarts the studio.
        std::function<void()> restartSetup;
        std::function<bool()> channelOn;
        std::function<std::optional<std::string>()> latestTag;
        std::function<void(bool manual)> refreshChannel;
        std::function<void(bool manual)> switchIfNeeded;
        std::function<void(const std::string& event, const nlohmann::json& props)> send;
    };
    struct Active {
        std::filesystem::path url;
        std::string tag;
    };

    static VersionRollback& shared();
    explicit VersionRollback(PinHistory::Store store = PinHistory::Store::standard());
    ~VersionRollback();
    VersionRollback(const VersionRollback&) = delete;
    VersionRollback& operator=(const VersionRollback&) = delete;

    // Joins the rollback to the update preference (paused while a pin holds), the release
    // channel and the update coordinator. Once, at launch.
    static void install();

    Hooks hooks;
    Signal<> willChange;
    Published<std::optional<std::string>> lastMessage{willChange, std::nullopt};
    Published<std::optional<std::string>> shownVersion{willChange, std::nullopt};

    // Read afresh each time from the environment, the bundle and the pin's files.
    std::optional<std::string> url() const;
    std::optional<Active> active() const;
    bool isActive() const { return active().has_value(); }
    std::optional<std::string> rolledBackTag() const;
    std::optional<std::string> fromTag() const;
    // {"to": pinned tag, "latest": latest tag} while a pin holds.
    std::optional<nlohmann::json> payload() const;
    const std::optional<std::string>& trial() const { return trial_; }
    PinHistory::Store& store() { return *store_; }

    // The tag without one leading "v".
    static std::string base(const std::string& tag);

    // "latest", or a "v" tag from the studio page; anything else is ignored.
    void request(const std::string& tag);
    // Fetches the history, records the pin and restarts the studio into it once it is idle.
    // `done` runs on the main loop when the switch has been refused or handed to the restart.
    void switchTo(const std::string& tag, std::function<void()> done = {});
    void backToLatest();
    void studioRunning();
    bool fallbackAfterFailure();

    // Internal steps, open to tests.
    void refuse(const std::string& text);
    void restartInto(const std::string& tag);
    static void backUpSettings(const std::string& from, const std::string& to);
    // `done` runs on the main loop with the names removed (nothing when the prune did not run).
    void pruneStudioFolders(const std::string& running,
                            std::function<void(std::vector<std::string>)> done = {});
    void refreshShown();
    void track(const std::string& from, const std::string& to, const std::string& direction,
               const std::string& outcome);

private:
    struct Judged {
        enum class Kind { offline, unavailable, refused, chosen };
        Kind kind = Kind::offline;
        PinHistory::Refusal refusal = PinHistory::Refusal::malformed;
    };
    // Blocking: fetches the history and its signature, picks the tag and records the pin.
    static Judged judge(PinHistory::Store& store, const std::string& tag, const std::optional<std::string>& running,
                        const std::string& address, RemoteChannel::Session session, const std::string& agent);
    void chosen(const std::string& tag, const std::optional<std::string>& running, const Judged& j);
    std::optional<std::string> latestTag() const;
    bool channelOn() const;

    std::shared_ptr<PinHistory::Store> store_;
    std::optional<std::string> trial_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ambrelle
