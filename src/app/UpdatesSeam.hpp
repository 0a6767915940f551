#pragma once
// Where the updates service joins the application: the app updater, update-all, the notice
// centre, version rollback, the studio release channel and the update preference. Until that
// service is built these do nothing or give the neutral answer; it fills them in under these names.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Defaults.hpp"
#include "updates/AppUpdates.hpp"
#include "updates/VersionRules.hpp"

namespace ambrelle::UpdatesSeam {

// Updater.
inline void start(AppUpdates::Shell shell) { AppUpdates::start(std::move(shell)); }
inline void checkForUpdates() { AppUpdates::checkForUpdates(); }
// The reply to a quit request while a render may run.
inline void terminationReply(std::function<void(bool)> reply) { AppUpdates::terminationReply(std::move(reply)); }
// Saves the automatic-updates preference.
inline void setAutomatic(bool on) { AppUpdates::setAutomatic(on); }
// The effective automatic-updates switch: the stored choice, on by default.
inline bool automatic() { return AppUpdates::automatic(); }
// The saved preference, also while a pinned rollback pauses automatic updates.
inline bool savedAutomatic() { return AppUpdates::savedAutomatic(); }
inline bool beta() { return AppUpdates::beta(); }
inline void setBeta(bool on) { AppUpdates::setBeta(on); }

// NoticeCenter (src/updates/ChannelSeam.cpp).
void noticesStart();

// VersionRollback (src/updates/ChannelSeam.cpp): joined to the update preference, the release
// channel and the update coordinator once at launch; the studio page's version switch.
void rollbackInstall();
void rollbackRequest(const std::string& tag);

// UpdateAll.
inline void updateAll(bool fromStudio, bool checkAppOnly) { AppUpdates::updateAll(fromStudio, checkAppOnly); }
inline bool needsApp() { return AppUpdates::needsApp(); }
inline void noteStudioLoaded() { AppUpdates::noteStudioLoaded(); }
// The highest version waiting among the update lanes.
inline std::optional<std::string> target() { return AppUpdates::target(); }
inline void recordLandedUpdate(const std::string& kind, const std::string& version) {
    AppUpdates::recordLandedUpdate(kind, version);
}

// True when version a is newer than version b (the update lanes' rule).
inline bool newer(const std::string& a, const std::string& b) { return VersionRules::newer(a, b); }

// RemoteChannelCoordinator (src/updates/ChannelSeam.cpp).
void channelStudioRunning();
// After a failed start or install: true when the channel took over (it restarts things itself).
bool channelFallbackAfterFailure();
// The channel file setup runs must use, if any.
std::optional<std::string> channelFile();
// Refreshes the channel now (not at the user's request); done runs when it is over.
void channelRefresh(std::function<void()> done);

}  // namespace ambrelle::UpdatesSeam
