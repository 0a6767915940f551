#pragma once
// Where the updates service joins the application: the app updater, update-all, the notice
// centre, version rollback, the studio release channel and the update preference. Until that
// service is built these do nothing or give the neutral answer; it fills them in under these names.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Defaults.hpp"

namespace ambrelle::UpdatesSeam {

// Updater.
inline void start() {}
inline void checkForUpdates() {}
// Saves the automatic-updates preference.
inline void setAutomatic(bool on) { platform::Defaults::standard().set("automaticUpdates", on); }
// The effective automatic-updates switch: the stored choice, on by default.
inline bool automatic() { return platform::Defaults::standard().boolValue("automaticUpdates", true); }
// The saved preference, also while a pinned rollback pauses automatic updates.
inline bool savedAutomatic() { return platform::Defaults::standard().boolValue("automaticUpdates", true); }
inline bool beta() { return platform::Defaults::standard().boolValue("betaUpdates", false); }
inline void setBeta(bool on) { platform::Defaults::standard().set("betaUpdates", on); }

// NoticeCenter (src/updates/ChannelSeam.cpp).
void noticesStart();

// VersionRollback.
inline void rollbackInstall() {}
inline void rollbackRequest(const std::string& /*tag*/) {}

// UpdateAll.
inline void updateAll(bool /*fromStudio*/, bool /*checkAppOnly*/) {}
inline bool needsApp() { return false; }
inline void noteStudioLoaded() {}
// The highest version waiting among the update lanes.
inline std::optional<std::string> target() { return std::nullopt; }
inline void recordLandedUpdate(const std::string& /*kind*/, const std::string& /*version*/) {}

// Dot-separated numbers after a leading "v"; true when a is newer than b.
inline bool newer(const std::string& a, const std::string& b) {
    auto parts = [](std::string s) {
        if (!s.empty() && s[0] == 'v') s.erase(0, 1);
        std::vector<long> out;
        size_t i = 0;
        while (i <= s.size()) {
            size_t j = s.find('.', i);
            if (j == std::string::npos) j = s.size();
            try {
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
        long p = i < x.size() ? x[i] : 0, q = i < y.size() ? y[i] : 0;
        if (p != q) return p > q;
    }
    return false;
}

// RemoteChannelCoordinator (src/updates/ChannelSeam.cpp).
void channelStudioRunning();
// After a failed start or install: true when the channel took over (it restarts things itself).
bool channelFallbackAfterFailure();
// The channel file setup runs must use, if any.
std::optional<std::string> channelFile();
// Refreshes the channel now (not at the user's request); done runs when it is over.
void channelRefresh(std::function<void()> done);

}  // namespace ambrelle::UpdatesSeam
