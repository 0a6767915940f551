#pragma once
// Problem reports: the scrubbed report text, the queue in the home folder and its delivery to the
// report service. Main thread only; the posts themselves run on worker threads.
#include <functional>
#include <memory>
#include <optional>
#include <filesystem>
#include <set>
#include <vector>
#include <string>

#include <nlohmann/json.hpp>

#include "app/Observable.hpp"
#include "platform/MainLoop.hpp"

namespace ambrelle {

enum class ReportOutcome { sent, queued, refused, notSaved };

std::string message(ReportOutcome outcome);
bool isSettled(ReportOutcome outcome);

// Texts shown beside the report sheet; plain constants, not looked up in the catalogue.
namespace ReportCopy {
std::string refused();  // names the support address, a bundle property
const std::string& notSaved();
const std::string& sending();
}  // namespace ReportCopy

class Reporter {
public:
    static constexpr const char* consentKey = "sendReports";
    static constexpr double firstRetry = 30;
    static constexpr double maxRetry = 1800;
    static constexpr size_t maxText = 262144;
    static constexpr size_t tailBytes = 131072;
    static constexpr size_t headBytes = 65536;
    static constexpr size_t linesKept = 300;

    Reporter();
    ~Reporter();
    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;

    static Reporter& shared();

    // The report text: summary, installation record, log tails and optionally the crash report,
    // scrubbed and capped. Reads files only; never fails.
    static std::string buildText(const std::string& summary, bool includeCrashLog);
    // Removes the home path, the user name, prompt lines, e-mail addresses, ids and tokens.
    static std::string scrub(const std::string& text);
    static std::string scrub(const std::string& text, const std::string& home, const std::string& user);
    static std::optional<std::string> latestCrashLog();

    bool enabled() const;
    void setEnabled(bool on);

    Signal<> willChange;
    Published<std::optional<ReportOutcome>> lastOutcome{willChange, std::nullopt};

    // Where the running studio's version comes from (the central model at start-up).
    std::function<std::optional<std::string>()> studioVersion;

    void launched(bool secondCopy);
    void autoReport(const std::string& kind, const std::string& summary, bool includeCrashLog);
    void submitManual(const std::string& text, const std::string& note,
                      std::function<void(ReportOutcome)> done = nullptr);
    void sendManual(const std::string& text, const std::string& note) { submitManual(text, note); }
    void quitRequested();
    void cleanExit();

    bool hasPending() const;
    // One pass over the queue; done(true) when nothing is left pending.
    void flush(std::function<void(bool)> done = nullptr);
    void flushAndSchedule(std::function<void()> done = nullptr);
    // Wake or activation: flushes at once when a report waits and the last nudge is a minute old.
    void nudge();

    std::string endpoint() const;
    // The endpoint, or none in a test run without a usable report address: a test never reaches the service.
    std::optional<std::string> destination() const;
    nlohmann::json payload(const std::string& kind, const std::string& text,
                           const std::optional<std::string>& note) const;
    static ReportOutcome classify(int status);
    double retryDelay() const { return retryDelay_; }
    bool retryScheduled() const { return retryTimer_.active(); }

private:
    std::optional<std::filesystem::path> enqueue(const nlohmann::json& payload);
    std::vector<std::filesystem::path> pendingFiles() const;
    void post(std::string data, std::function<void(int)> done);
    void archive(const std::filesystem::path& file);
    void scheduleRetry();
    void observe();
    void flushFrom(std::shared_ptr<std::vector<std::filesystem::path>> files, size_t i, std::function<void()> done);

    bool isSecondCopy_ = false;
    std::set<std::string> inFlight_;
    double retryDelay_ = firstRetry;
    platform::Timer retryTimer_;
    std::optional<double> lastNudge_;
    bool observing_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace ambrelle
