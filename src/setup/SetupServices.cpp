#include "setup/SetupServices.hpp"

#include "app/AppModel.hpp"
#include "platform/Defaults.hpp"
#include "setup/ModelLinks.hpp"
#include "setup/ModelStore.hpp"

#if __has_include("reporting/Telemetry.hpp")
#include "reporting/Telemetry.hpp"
#define AMBRELLE_SETUP_HAVE_TELEMETRY 1
#endif
#if __has_include("reporting/Reporter.hpp")
#include "reporting/Reporter.hpp"
#define AMBRELLE_SETUP_HAVE_REPORTER 1
#endif
#if __has_include("updates/RemoteChannelCoordinator.hpp")
#include "updates/RemoteChannelCoordinator.hpp"
#define AMBRELLE_SETUP_HAVE_CHANNEL 1
#endif
#if __has_include("updates/UpdatePreferences.hpp")
#include "updates/UpdatePreferences.hpp"
#define AMBRELLE_SETUP_HAVE_UPDATE_PREFS 1
#endif
#if __has_include("studio/InstanceLock.hpp")
#include "studio/InstanceLock.hpp"
#define AMBRELLE_SETUP_HAVE_INSTANCE_LOCK 1
#endif

namespace ambrelle {

namespace {

// Each default reaches its service once the service is part of the build.
template <int = 0>
void telemetry(const std::string& event, const std::string& step, const std::string& outcome,
               const std::string& message, std::optional<double> seconds, const nlohmann::json& extra) {
#ifdef AMBRELLE_SETUP_HAVE_TELEMETRY
    if constexpr (requires { Telemetry::step(event, step, outcome, message, seconds, extra); })
        Telemetry::step(event, step, outcome, message, seconds, extra);
#else
    (void)event, (void)step, (void)outcome, (void)message, (void)seconds, (void)extra;
#endif
}

template <int = 0>
void report(const std::string& kind, const std::string& summary, bool crashLog) {
#ifdef AMBRELLE_SETUP_HAVE_REPORTER
    if constexpr (requires { Reporter::shared().autoReport(kind, summary, crashLog); })
        Reporter::shared().autoReport(kind, summary, crashLog);
#else
    (void)kind, (void)summary, (void)crashLog;
#endif
}

template <int = 0>
std::optional<std::string> channelFile() {
#ifdef AMBRELLE_SETUP_HAVE_CHANNEL
    if constexpr (requires { RemoteChannelCoordinator::shared().activeFile(); }) {
        auto f = RemoteChannelCoordinator::shared().activeFile();
        if (!f) return std::nullopt;
        return std::string(std::filesystem::path(*f).string());
    }
#endif
    return std::nullopt;
}

template <int = 0>
void refresh(std::function<void()> done) {
#ifdef AMBRELLE_SETUP_HAVE_CHANNEL
    if constexpr (requires { RemoteChannelCoordinator::shared().refreshNow(false, [](auto&&...) {}); }) {
        RemoteChannelCoordinator::shared().refreshNow(false, [done](auto&&...) { done(); });
        return;
    }
#endif
    done();
}

template <int = 0>
bool fallback() {
#ifdef AMBRELLE_SETUP_HAVE_CHANNEL
    if constexpr (requires { { RemoteChannelCoordinator::shared().fallbackAfterFailure() } -> std::convertible_to<bool>; })
        return RemoteChannelCoordinator::shared().fallbackAfterFailure();
#endif
    return false;
}

template <int = 0>
bool automatic() {
#ifdef AMBRELLE_SETUP_HAVE_UPDATE_PREFS
    if constexpr (requires { { UpdatePreferences::automatic(platform::Defaults::standard()) } -> std::convertible_to<bool>; })
        return UpdatePreferences::automatic(platform::Defaults::standard());
#endif
    return platform::Defaults::standard().boolValue("automaticUpdates", true);
}

bool driveMissing() { return ModelStore::location().kind == ModelStore::Location::Kind::missing; }

int repairLinks() { return static_cast<int>(ModelStore::repairMovedLinks().unrepaired.size()); }

template <int = 0>
bool instanceLock() {
#ifdef AMBRELLE_SETUP_HAVE_INSTANCE_LOCK
    if constexpr (requires { { InstanceLock::acquire() } -> std::convertible_to<bool>; }) return InstanceLock::acquire();
#endif
    return true;
}

template <class M>
void launch(M& m) {
    if constexpr (requires { m.launchPanel(); }) m.launchPanel();
}

SetupServices defaults() {
    SetupServices s;
    s.telemetryStep = [](const std::string& e, const std::string& st, const std::string& o, const std::string& m,
                         std::optional<double> sec, const nlohmann::json& x) { telemetry(e, st, o, m, sec, x); };
    s.autoReport = [](const std::string& k, const std::string& sum, bool c) { report(k, sum, c); };
    s.activeChannelFile = [] { return channelFile(); };
    s.automaticUpdates = [] { return automatic(); };
    s.refreshChannel = [](std::function<void()> done) { refresh(std::move(done)); };
    s.fallbackAfterFailure = [] { return fallback(); };
    s.modelsDriveMissing = [] { return driveMissing(); };
    s.repairMovedLinks = [] { return repairLinks(); };
    s.acquireInstanceLock = [] { return instanceLock(); };
    s.launchPanel = [](AppModel& m) { launch(m); };
    return s;
}

}  // namespace

SetupServices& SetupServices::shared() {
    static SetupServices s = defaults();
    return s;
}

void SetupServices::reset() { shared() = defaults(); }

}  // namespace ambrelle
