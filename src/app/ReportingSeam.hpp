#pragma once
// Where the reporting service joins the application: analytics events and automatic problem
// reports. Until that service is built these do nothing or give the neutral answer; it fills
// them in under these names.
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/Defaults.hpp"

namespace ambrelle::ReportingSeam {

// Telemetry: whether analytics may be sent and the running edition, asked at each event.
inline void installHooks(std::function<bool()> /*enabled*/, std::function<std::string()> /*edition*/) {}
inline void launched(bool /*firstInstall*/, bool /*secondCopy*/) {}
inline void step(const std::string& /*event*/, const std::string& /*step*/, const std::string& /*outcome*/,
                 const std::string& /*message*/, std::optional<double> /*seconds*/ = std::nullopt,
                 const nlohmann::json& /*extra*/ = nlohmann::json::object()) {}
// The variables the studio process needs to send its own analytics.
inline std::map<std::string, std::string> studioEnvironment() { return {}; }

// Reporter.
inline void reporterLaunched(bool /*secondCopy*/) {}
// Consent to automatic problem reports, off until given.
inline bool reportsEnabled() { return platform::Defaults::standard().boolValue("sendReports", false); }
inline void setReportsEnabled(bool on) { platform::Defaults::standard().set("sendReports", on); }
inline void autoReport(const std::string& /*kind*/, const std::string& /*summary*/, bool /*includeCrashLog*/) {}

}  // namespace ambrelle::ReportingSeam
