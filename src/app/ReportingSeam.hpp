#pragma once
// Where the reporting service joins the application: analytics events and automatic problem
// reports, under the names the rest of the app calls.
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/AppModel.hpp"
#include "reporting/Reporter.hpp"
#include "reporting/Telemetry.hpp"

namespace ambrelle::ReportingSeam {

// Telemetry: whether analytics may be sent and the running edition, asked at each event.
inline void installHooks(std::function<bool()> enabled, std::function<std::string()> edition) {
    Telemetry::isEnabled = std::move(enabled);
    Telemetry::edition = std::move(edition);
    // The running studio's version, else the one setup recorded.
    Reporter::shared().studioVersion = []() -> std::optional<std::string> {
        auto& model = AppModel::shared();
        if (auto v = model.runningStudioVersion()) return v;
        auto& results = model.results.get();
        if (auto it = results.find("code_label"); it != results.end()) return it->second;
        return std::nullopt;
    };
}
inline void launched(bool firstInstall, bool secondCopy) { Telemetry::launched(firstInstall, secondCopy); }
inline void step(const std::string& event, const std::string& step, const std::string& outcome,
                 const std::string& message, std::optional<double> seconds = std::nullopt,
                 const nlohmann::json& extra = nlohmann::json::object()) {
    Telemetry::step(event, step, outcome, message, seconds, extra);
}
// The variables the studio process needs to send its own analytics.
inline std::map<std::string, std::string> studioEnvironment() { return Telemetry::studioEnvironment(); }

// Reporter.
inline void reporterLaunched(bool secondCopy) { Reporter::shared().launched(secondCopy); }
// Consent to automatic problem reports, off until given.
inline bool reportsEnabled() { return Reporter::shared().enabled(); }
inline void setReportsEnabled(bool on) { Reporter::shared().setEnabled(on); }
inline void autoReport(const std::string& kind, const std::string& summary, bool includeCrashLog) {
    Reporter::shared().autoReport(kind, summary, includeCrashLog);
}
// The application became active again.
inline void nudge() { Reporter::shared().nudge(); }
// The quit path's session marks.
inline void quitRequested() { Reporter::shared().quitRequested(); }
inline void cleanExit() { Reporter::shared().cleanExit(); }

}  // namespace ambrelle::ReportingSeam
