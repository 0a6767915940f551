/*
 * Resolves the studio's calls at compile time, by header macros for services and by if constexpr
 * for model members. Macros and namespace differ from those of app/Seams.hpp, so a source can
 * include both. The model is passed in by the caller here, with no default to the shared one. Two
 * calls belong together: remoteKey() yields the key or a problem text, and
 * bridgeRemoteKeyProblem() takes that text on to the page's bridge.
 */
#pragma once
// Calls from the studio launch, polling and quiet handling into services other subsystems own.
// Each reaches the real service once its header (or its member of AppModel) exists, and until
// then does the least the service's contract allows: nothing, false, or an empty answer.
// Members of AppModel are probed with requires-expressions, hence templates over the model.
#include <concepts>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "app/AppModel.hpp"
#include "platform/Env.hpp"
#include "studio/StudioPage.hpp"
#include "text/Copy.hpp"

#if __has_include("setup/Bootstrapper.hpp")
#include "setup/Bootstrapper.hpp"
#define AMBRELLE_STUDIO_HAVE_BOOTSTRAPPER 1
#endif
#if __has_include("setup/Timing.hpp")
#include "setup/Timing.hpp"
#define AMBRELLE_STUDIO_HAVE_TIMING 1
#endif
#if __has_include("reporting/Telemetry.hpp")
#include "reporting/Telemetry.hpp"
#define AMBRELLE_STUDIO_HAVE_TELEMETRY 1
#endif
#if __has_include("reporting/Reporter.hpp")
#include "reporting/Reporter.hpp"
#define AMBRELLE_STUDIO_HAVE_REPORTER 1
#endif
#if __has_include("updates/UpdateAll.hpp")
#include "updates/UpdateAll.hpp"
#define AMBRELLE_STUDIO_HAVE_UPDATE_ALL 1
#endif
#if __has_include("updates/RemoteChannelCoordinator.hpp")
#include "updates/RemoteChannelCoordinator.hpp"
#define AMBRELLE_STUDIO_HAVE_CHANNEL 1
#endif
#if __has_include("studio/Paths.hpp")
#include "studio/Paths.hpp"
#define AMBRELLE_STUDIO_HAVE_PATHS 1
#endif
#if __has_include("studio/RemoteKey.hpp")
#include "studio/RemoteKey.hpp"
#define AMBRELLE_STUDIO_HAVE_REMOTE_KEY 1
#endif
#if __has_include("studio/StudioBridge.hpp")
#include "studio/StudioBridge.hpp"
#define AMBRELLE_STUDIO_HAVE_BRIDGE 1
#endif

namespace ambrelle::studioseams {

// --- Setup and models ---

// A setup job of the install lane runs.
template <int = 0>
bool setupJobRuns() {
#ifdef AMBRELLE_STUDIO_HAVE_BOOTSTRAPPER
    // The lock covers only this read, so the answer is a snapshot that may be outdated once the
    // function returns. The unnamed int parameter makes this a template, which lets the header be
    // included in several sources without the inline keyword.
    std::lock_guard lk(Bootstrapper::stateLock());
    return Bootstrapper::current != nullptr;
#else
    return false;
#endif
}

// The setup script's lane "h3", with lines and completion ignored.
template <int = 0>
void runH3Lane(const std::map<std::string, std::string>& env) {
#ifdef AMBRELLE_STUDIO_HAVE_BOOTSTRAPPER
    auto sink = [](const std::string&) {};
    auto done = [](bool, const std::string&) {};
    Bootstrapper::run("h3", env, sink, done);
#else
    (void)env;
#endif
}

template <class M = AppModel>
bool modelLaneDownloading(M& m) {
    if constexpr (requires { m.models.state.get().kind; }) {
        using K = std::remove_cvref_t<decltype(m.models.state.get().kind)>;
        // Downloading alone counts; a paused lane gives false here, whereas modelLaneBusy() in
        // app/Seams.hpp gives true.
        return m.models.state.get().kind == K::downloading;
    } else if constexpr (requires { m.models->state.get().kind; }) {
        using K = std::remove_cvref_t<decltype(m.models->state.get().kind)>;
        return m.models->state.get().kind == K::downloading;
    } else {
        return false;
    }
}

template <class M = AppModel>
std::map<std::string, std::string> laneEnv(M& m) {
    // The result must convert to a string map. Otherwise the lane gets an empty map, which adds no
    // variables.
    if constexpr (requires { { m.laneEnv() } -> std::convertible_to<std::map<std::string, std::string>>; })
        return m.laneEnv();
    else return {};
}

template <class M = AppModel>
std::string modelsMode(M& m) {
    // A method and a Published<std::string> field both pass the first test, as the field is
    // callable; a plain string member is caught by the second.
    if constexpr (requires { { m.modelsMode() } -> std::convertible_to<std::string>; }) return m.modelsMode();
    else if constexpr (requires { { m.modelsMode } -> std::convertible_to<std::string>; }) return m.modelsMode;
    else return "choose";
}

template <class M = AppModel>
bool usePinokio(M& m) {
    // This fallback is true, unlike the usual false: a model that has no say in the matter leaves
    // Pinokio in use.
    if constexpr (requires { { m.usePinokio() } -> std::convertible_to<bool>; }) return m.usePinokio();
    else return true;
}

template <class M = AppModel>
void modelsEvaluate(M& m, const std::string& missing, const std::string& mode) {
    // As elsewhere, the lane may be a value or a pointer, and the pointer is followed unchecked.
    // Without a lane the call ends silently.
    if constexpr (requires { m.models.evaluate(missing, mode); }) m.models.evaluate(missing, mode);
    else if constexpr (requires { m.models->evaluate(missing, mode); }) m.models->evaluate(missing, mode);
}

template <class M = AppModel>
void firstClipOfferIfDue(M& m) {
    if constexpr (requires { m.firstClip.offerIfDue(); }) m.firstClip.offerIfDue();
    else if constexpr (requires { m.firstClip->offerIfDue(); }) m.firstClip->offerIfDue();
}

// The Pinokio offer check; without it no offer is shown and the handler gets false at once.
template <class M = AppModel>
void checkPinokioOffer(M& m, std::function<void(bool)> then) {
    // Naming the handler inside requires does not run or move it, so it is still whole for the
    // real call. In the fallback the handler runs before this function returns, so callers must be
    // ready for that; an empty one is skipped.
    if constexpr (requires { m.checkPinokioOffer(false, then); }) m.checkPinokioOffer(false, std::move(then));
    else if (then) then(false);
}

template <class M = AppModel>
void runSetup(M& m, bool modelsLater, bool restartingStudio) {
    // Nothing is reported back when the model lacks this method, so the caller cannot tell that no
    // setup began.
    if constexpr (requires { m.runSetup(modelsLater, restartingStudio); }) m.runSetup(modelsLater, restartingStudio);
}

inline void timingRecord(const std::string& key, double seconds) {
#ifdef AMBRELLE_STUDIO_HAVE_TIMING
    Timing::record(key, seconds);
#else
    (void)key, (void)seconds;
#endif
}

// --- Reports and analytics ---

inline void telemetryStep(const std::string& event, const std::string& step, const std::string& outcome,
                          const std::string& message, std::optional<double> seconds = std::nullopt,
                          const nlohmann::json& extra = nlohmann::json::object()) {
#ifdef AMBRELLE_STUDIO_HAVE_TELEMETRY
    Telemetry::step(event, step, outcome, message, seconds, extra);
#else
    (void)event, (void)step, (void)outcome, (void)message, (void)seconds, (void)extra;
#endif
}

inline std::map<std::string, std::string> telemetryStudioEnvironment() {
#ifdef AMBRELLE_STUDIO_HAVE_TELEMETRY
    return Telemetry::studioEnvironment();
#else
    return {};
#endif
}

inline void autoReport(const std::string& kind, const std::string& summary, bool includeCrashLog) {
#ifdef AMBRELLE_STUDIO_HAVE_REPORTER
    Reporter::shared().autoReport(kind, summary, includeCrashLog);
#else
    (void)kind, (void)summary, (void)includeCrashLog;
#endif
}

// --- Updates ---

// Dot-separated numbers after a leading "v"; true when a is newer than b.
inline bool newerVersion(const std::string& a, const std::string& b) {
#ifdef AMBRELLE_STUDIO_HAVE_UPDATE_ALL
    return UpdateAll::newer(a, b);
#else
    auto parts = [](std::string s) {
        // One lower-case "v" is removed, so "v1.2" and "1.2" give the same numbers.
        if (!s.empty() && s[0] == 'v') s.erase(0, 1);
        std::vector<long> out;
        size_t i = 0;
        // The comparison includes the end position so that a part after a final dot still counts:
        // "1." gives 1 and 0, and an empty string gives a single 0. Since i then moves past the
        // end, the loop stops.
        while (i <= s.size()) {
            size_t j = s.find('.', i);
            if (j == std::string::npos) j = s.size();
            try {
                // stol reads the leading digits and ignores the rest, so "3-beta" counts as 3.
                // Text without a number, or a number too large for long, throws and counts as 0.
                out.push_back(std::stol(s.substr(i, j - i)));
            } catch (...) {
                out.push_back(0);
            }
            i = j + 1;
        }
        return out;
    };
    auto x = parts(a), y = parts(b);
    for (size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
        // A missing part counts as 0, so "1.2" and "1.2.0" are equal and neither is newer. Parts
        // compare as numbers: "1.10" is newer than "1.9" because 10 exceeds 9, where a text
        // comparison would say the opposite.
        long p = i < x.size() ? x[i] : 0, q = i < y.size() ? y[i] : 0;
        if (p != q) return p > q;
    }
    return false;
#endif
}

inline void recordLandedUpdate(const std::string& kind, const std::string& version) {
#ifdef AMBRELLE_STUDIO_HAVE_UPDATE_ALL
    UpdateAll::shared().recordLandedUpdate(kind, version);
#else
    (void)kind, (void)version;
#endif
}

inline void channelStudioRunning() {
#ifdef AMBRELLE_STUDIO_HAVE_CHANNEL
    RemoteChannelCoordinator::shared().studioRunning();
#endif
}

// True when the release channel took over after a failed start.
inline bool channelFallbackAfterFailure() {
#ifdef AMBRELLE_STUDIO_HAVE_CHANNEL
    return RemoteChannelCoordinator::shared().fallbackAfterFailure();
#else
    // With no channel module nothing can take over, so the failed start stands.
    return false;
#endif
}

// --- Studio host ---

inline std::filesystem::path home() {
#ifdef AMBRELLE_STUDIO_HAVE_PATHS
    return Paths::home();
#else
    // Keep this in step with home() in app/Seams.hpp: if the two rules differed, the shell and the
    // studio launch would work in different folders.
    if (auto h = platform::Env::nonEmpty("AMBRELLE_HOME")) return *h;
    return std::filesystem::path(platform::Env::xdgDataHome()) / "Ambrelle";
#endif
}

// The Remote Control key, and the problem text when none could be had.
inline std::optional<std::string> remoteKey(std::optional<std::string>& problem) {
#ifdef AMBRELLE_STUDIO_HAVE_REMOTE_KEY
    auto store = RemoteKeys::store();
    // Without a store, master() is not called and the missing key leads to the problem text below.
    // The out parameter is written on both paths, so a text from an earlier attempt cannot survive
    // a success.
    std::optional<std::string> key = store ? RemoteKeys::master(*store) : std::nullopt;
    if (key) problem.reset();
    else problem = RemoteKeys::lastProblem();
    return key;
#else
    // Here neither a key nor a problem comes back, so a caller must accept a missing key that has
    // no explanation.
    problem.reset();
    return std::nullopt;
#endif
}

template <class M = AppModel>
void bridgeRemoteKeyProblem(M& m, const std::optional<std::string>& problem) {
    (void)m;
#ifdef AMBRELLE_STUDIO_HAVE_BRIDGE
    if constexpr (requires { StudioBridge::shared().remoteKeyProblem = problem; })
        StudioBridge::shared().remoteKeyProblem = problem;
#else
    (void)problem;
#endif
}

// Hands the page its opening choice, then loads the studio's address.
template <class M = AppModel>
void openStudioPage(M& m, const std::string& url) {
#ifdef AMBRELLE_STUDIO_HAVE_BRIDGE
    // One probe covers both the field and the web view. If it fails, the opening choice is dropped
    // but the page below is still loaded.
    if constexpr (requires { StudioBridge::shared().setOpensOnVideo(m.opensOnVideo, m.webView()); })
        StudioBridge::shared().setOpensOnVideo(m.opensOnVideo, m.webView());
#endif
    // The load comes last so that the choice has been handed over before the page starts.
    if constexpr (requires { m.webView().load(url); }) m.webView().load(url);
    else (void)url;
}

// --- Texts ---
inline std::string copyStudioStopped(int status) { return Copy::Studio::stopped(status); }
// These wrappers need no macro, because text/Copy.hpp is included unconditionally; the wording
// itself stays in Copy.
inline std::string copyStudioLowDisk() { return Copy::Studio::lowDisk(); }
inline std::string copyStudioImportIncomplete() { return Copy::Studio::importIncomplete(); }
inline std::string copyStorageUnrepairedLinks(int count) { return Copy::Storage::unrepairedLinks(count); }

}  // namespace ambrelle::studioseams
