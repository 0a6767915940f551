#pragma once
// Where the application updater, the update coordinator and their automation ops join the
// application (called through app/UpdatesSeam.hpp and the start-up wiring).
#include <functional>
#include <optional>
#include <string>

namespace ambrelle {
class Automation;
}

namespace ambrelle::AppUpdates {

struct Shell {
    std::function<void()> quit;            // the one quit path, without asking again
    std::function<void()> cleanUpForQuit;  // what the quit path runs before the process ends
};

void start(Shell shell);
void checkForUpdates();
void setAutomatic(bool on);
bool automatic();
bool savedAutomatic();
bool beta();
void setBeta(bool on);
void updateAll(bool fromStudio, bool checkAppOnly);
bool needsApp();
void noteStudioLoaded();
std::optional<std::string> target();
void recordLandedUpdate(const std::string& kind, const std::string& version);
// The reply to a quit request; reply(true) lets it go on.
void terminationReply(std::function<void(bool)> reply);
// update, update_all, update_status, update_background.
void registerOps(Automation& a);

}  // namespace ambrelle::AppUpdates
