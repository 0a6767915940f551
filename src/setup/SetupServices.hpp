#pragma once
// What the setup flow asks of services that other parts of the application own: analytics,
// problem reports, the studio release channel, the update preference, the model store and the
// single-instance lock. Each entry is a function the owner (or a test) may replace; the defaults
// do the least the service's contract allows.
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace ambrelle {

class AppModel;

struct SetupServices {
    // Telemetry.step(event, step, outcome, message, seconds, extra).
    std::function<void(const std::string& event, const std::string& step, const std::string& outcome,
                       const std::string& message, std::optional<double> seconds, const nlohmann::json& extra)>
        telemetryStep;
    // Reporter.autoReport(kind, summary, includeCrashLog).
    std::function<void(const std::string& kind, const std::string& summary, bool includeCrashLog)> autoReport;
    // The channel file setup runs must use, if any.
    std::function<std::optional<std::string>()> activeChannelFile;
    // The effective automatic-updates switch.
    std::function<bool()> automaticUpdates;
    // Refreshes the release channel now (manual false); calls done on the main loop when over.
    std::function<void(std::function<void()> done)> refreshChannel;
    // After a failed install: true when the channel took over (it restarts setup itself).
    std::function<bool()> fallbackAfterFailure;
    // The model store's drive is not connected.
    std::function<bool()> modelsDriveMissing;
    // Repairs model links after a move; runs off the main thread; the number left unrepaired.
    std::function<int()> repairMovedLinks;
    // InstanceLock.acquire().
    std::function<bool()> acquireInstanceLock;
    // Starts the studio after a successful install.
    std::function<void(AppModel&)> launchPanel;

    static SetupServices& shared();
    // Back to the defaults.
    static void reset();
};

}  // namespace ambrelle
