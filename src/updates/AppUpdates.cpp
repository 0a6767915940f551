#include "updates/AppUpdates.hpp"

#include "automation/Automation.hpp"
#include "platform/Defaults.hpp"
#include "studio/StudioBridge.hpp"
#include "updates/NoticeCenter.hpp"
#include "updates/UpdateAll.hpp"
#include "updates/UpdatePreferences.hpp"
#include "updates/Updater.hpp"

namespace ambrelle::AppUpdates {

void start(Shell shell) {
    auto& u = Updater::shared();
    u.hooks.quit = std::move(shell.quit);
    u.hooks.cleanUpForQuit = std::move(shell.cleanUpForQuit);
    u.hooks.stopRender = [] { StudioBridge::shared().stop(); };
    u.start();
}

void checkForUpdates() { Updater::shared().checkForUpdates(); }
void setAutomatic(bool on) { Updater::shared().setUpdateAutomatically(on); }
bool automatic() { return UpdatePreferences::automatic(); }
bool savedAutomatic() { return UpdatePreferences::saved(); }
bool beta() { return Updater::shared().beta(); }
void setBeta(bool on) { Updater::shared().setBeta(on); }
void updateAll(bool fromStudio, bool checkAppOnly) { UpdateAll::shared().startUpdate(fromStudio, checkAppOnly); }
bool needsApp() { return UpdateAll::shared().isNeedsApp(); }
void noteStudioLoaded() { UpdateAll::shared().noteStudioLoaded(); }
std::optional<std::string> target() { return UpdateAll::shared().target.get(); }
void recordLandedUpdate(const std::string& kind, const std::string& version) {
    UpdateAll::shared().recordLandedUpdate(kind, version);
}
void terminationReply(std::function<void(bool)> reply) { Updater::shared().terminationReply(std::move(reply)); }

void registerOps(Automation& a) {
    a.registerOp("update", [](const nlohmann::json&, Automation::Reply r) {
        Updater::shared().checkForUpdates();
        r(Automation::ok());
    });
    a.registerOp("update_all", [](const nlohmann::json&, Automation::Reply r) {
        Updater::shared().checkForUpdates();
        r(Automation::ok());
    });
    a.registerOp("update_background", [](const nlohmann::json&, Automation::Reply r) {
        Updater::shared().checkInBackground();
        r(Automation::ok());
    });
    a.registerOp("update_status", [](const nlohmann::json&, Automation::Reply r) {
        r({{"ok", true},
           {"updater", Updater::shared().status()},
           {"notice", NoticeCenter::shared().status()},
           {"update_all", UpdateAll::shared().status()}});
    });
}

}  // namespace ambrelle::AppUpdates
