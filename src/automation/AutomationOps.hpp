#pragma once
// The operations of the automation interface that read and drive the central model. The windows
// are not known here: the toolkit side hands in what the replies need of them.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "automation/Automation.hpp"

namespace ambrelle {

class AppModel;

struct AutomationHost {
    // The number of the window the commands act on, or -1.
    std::function<long long()> mainWindowNumber;
    // "<number> <title>" of every application window.
    std::function<std::vector<std::string>()> windowTexts;
    // Ends the application the way the user's Quit does.
    std::function<void()> terminate;
};

namespace AutomationOps {

// The shown section: the raw value of the modal when one is up, else "Studio" or "Setup".
std::string shownSection(const AppModel& m);

// Registers state, section, reveal, about, about_window, quit, install, pause, resume, restart
// and onboard (open_installed_studio is among the model lane's ops).
void registerModelOps(Automation& a, AppModel& m, std::shared_ptr<AutomationHost> host);

}  // namespace AutomationOps

}  // namespace ambrelle
