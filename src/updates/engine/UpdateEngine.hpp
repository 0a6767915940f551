#pragma once
// Our own update engine: a session finds an update in the signed feed, downloads it (through
// whatever address the delegate rewrites the request to), checks its length, hash and signature,
// unpacks it into a staging folder and installs it by switching `current`, then relaunches
// through the helper. The delegate answers questions and hears events; the user driver shows
// (or answers) the steps. Network and disk work runs on a worker; every callback runs on the
// main loop.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "updates/engine/Feed.hpp"
#include "updates/engine/InstallLayout.hpp"

namespace ambrelle::engine {

struct EngineError {
    static constexpr const char* kDomain = "app.ambrelle.update";
    enum Code : int {
        feedUnreachable = 1,
        verification = 2,        // the feed's or the archive's signature, hash or length
        downloadFailed = 4,
        extractionFailed = 3001,  // a hostile or broken archive
        installFailed = 6,
        notInstalled = 7,
        noUpdate = 1001,
    };
    std::string domain = kDomain;
    int code = 0;
    std::string message;
};

enum class Choice { install, dismiss };

struct DownloadRequest {
    std::string url;
    double timeoutSeconds = 60;
    std::map<std::string, std::string> headers;
};

struct EngineDelegate {
    std::function<std::optional<std::string>()> feedURL;  // none: the configured default
    std::function<std::set<std::string>()> allowedChannels;
    std::function<void(const FeedItem&)> didFindValidUpdate;
    std::function<void()> didNotFindUpdate;
    std::function<void(Choice, const FeedItem&)> userMadeChoice;
    std::function<void(const FeedItem&, DownloadRequest&)> willDownload;
    std::function<void(const FeedItem&)> didExtract;
    std::function<void(const EngineError&)> didAbort;
    std::function<void(const std::optional<EngineError>&)> didFinishCycle;
    // Yes: the delegate keeps `install` and runs it later (once); no: the engine installs now.
    std::function<bool(const FeedItem&, std::function<void()> install)> shouldPostponeRelaunch;
    std::function<void()> willRelaunch;
    // An information-only check found something and nothing was shown.
    std::function<void(const FeedItem&)> willNotShowUpdate;
};

struct EngineDriver {
    std::function<void()> showUserInitiatedCheck;
    std::function<void(const FeedItem&, std::function<void(Choice)> reply)> showUpdateFound;
    std::function<void()> downloadStarted;
    std::function<void(std::uint64_t)> expectedLength;
    std::function<void(std::uint64_t)> receivedData;
    std::function<void()> extractionStarted;
    std::function<void(const EngineError&, std::function<void()> ack)> showNoUpdate;
    std::function<void(const EngineError&, std::function<void()> ack)> showError;
    std::function<void(std::function<void(Choice)> reply)> readyToInstall;
    std::function<void()> installing;
    std::function<void()> dismissInstallation;
};

struct EngineConfig {
    std::string publicKey;  // raw 32 bytes; empty refuses every feed
    std::string defaultFeedURL;
    std::string currentVersion;
    std::optional<InstallLayout> layout;  // none for a build-tree run: check and download only
    std::filesystem::path downloadDir;
    std::string userAgent = "Ambrelle";
    double feedTimeoutSeconds = 30;
    std::size_t feedMaxBytes = 1 << 20;
    // Starts the relaunch once the new version is current; empty on success. Defaults to the
    // helper waiting for this process.
    std::function<std::string(const InstallLayout&)> relaunch;
    // The application's one quit path, called after the relaunch was started.
    std::function<void()> quit;
};

class UpdateEngine {
public:
    UpdateEngine(EngineConfig config, EngineDelegate delegate, EngineDriver driver);
    ~UpdateEngine();
    UpdateEngine(const UpdateEngine&) = delete;
    UpdateEngine& operator=(const UpdateEngine&) = delete;

    // Empty when the engine can work (a feed key and address), else the reason.
    std::string start();
    bool started() const { return started_; }
    bool canCheck() const { return started_ && !session_; }
    bool sessionInProgress() const { return session_; }
    // The engine's own schedule is never used; kept so callers can switch it off explicitly.
    bool automaticChecks = false;
    bool automaticDownloads = false;

    // Find, download and install through the driver.
    void checkForUpdates();
    // Find only; nothing is downloaded.
    void checkForUpdateInformation();

    const EngineConfig& config() const { return config_; }

private:
    struct Session;
    void runCheck(bool informationOnly);
    void found(std::shared_ptr<Session> s, std::optional<FeedItem> item, std::optional<EngineError> err);
    void download(std::shared_ptr<Session> s);
    void staged(std::shared_ptr<Session> s, std::optional<EngineError> err);
    void install(std::shared_ptr<Session> s);
    void abort(std::shared_ptr<Session> s, const EngineError& err);
    void finish(std::shared_ptr<Session> s, const std::optional<EngineError>& err);

    EngineConfig config_;
    EngineDelegate delegate_;
    EngineDriver driver_;
    bool started_ = false;
    bool session_ = false;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace ambrelle::engine
