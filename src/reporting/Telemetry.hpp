#pragma once
// Anonymous usage analytics: allow-listed events with cleaned properties, a local usage log, the
// session-end record that tells how the previous session ended, and the launch and step events.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace ambrelle::platform {
class Defaults;
}

namespace ambrelle::Telemetry {

// Set once at launch: the user's usage-statistics choice and the running edition.
extern std::function<bool()> isEnabled;
extern std::function<std::string()> edition;
// How the previous session ended as read at this launch: "crash_report", "restart", "killed" or none.
extern std::optional<std::string> lastSessionCause;

extern const std::set<std::string> events;
extern const std::set<std::string> steps;
extern const std::set<std::string> outcomes;
inline constexpr long long logMaxBytes = 1000000;

bool disabledByEnvironment();
bool isTestRig();
std::string key();
std::string host();
std::filesystem::path logFile();
std::string installID();
bool isUUID(const std::string& text);
nlohmann::json clean(const nlohmann::json& props);
nlohmann::json body(const std::string& event, const nlohmann::json& props, const std::string& installID);
void send(const std::string& event, const nlohmann::json& props, const std::optional<std::string>& once = std::nullopt);
void appendLog(const std::string& record);
// Tests: a fresh launch's memory of once-keys.
void resetOnceForTesting();

void launched(bool firstInstall, bool secondCopy);
void step(const std::string& event, const std::string& step, const std::string& outcome,
          const std::optional<std::string>& message, std::optional<double> seconds = std::nullopt,
          const nlohmann::json& extra = nlohmann::json::object());
void updateFound(const std::string& version);
void updateFailed(const std::string& domain, long long code);
std::string chipFamily(const std::optional<std::string>& brand = std::nullopt);
std::string osVersion();
std::string secondsBucket(double seconds);
std::string errorClass(const std::string& message);
std::string redact(const std::string& message);
std::map<std::string, std::string> studioEnvironment();

namespace SessionEnd {
inline constexpr const char* openKey = "sessionOpen";
inline constexpr const char* quitKey = "sessionQuitAsked";
inline constexpr const char* versionKey = "sessionAppVersion";
inline constexpr const char* bootKey = "sessionBootTime";
inline constexpr const char* startedKey = "sessionStarted";
inline constexpr const char* all[] = {openKey, quitKey, versionKey, bootKey, startedKey};

void arm(platform::Defaults& defaults);
void quitAsked(platform::Defaults& defaults);
void cleanExit(platform::Defaults& defaults);
// Seconds since 1970 at which the machine booted; 0 when it cannot be told.
double bootTime();
bool crashReport(double since, const std::optional<std::filesystem::path>& dir = std::nullopt);
std::optional<std::string> cause(bool open, bool quitAsked, double bootThen, double bootNow, bool crashReport);
struct Last {
    std::optional<std::string> cause;
    std::string version;
};
Last last(platform::Defaults& defaults, const std::optional<std::filesystem::path>& crashDir = std::nullopt);
// Where this application's crash files are written (CrashCapture).
std::filesystem::path crashFolder();
}  // namespace SessionEnd

}  // namespace ambrelle::Telemetry
