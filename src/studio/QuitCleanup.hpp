#pragma once
// The one clean-up every way out of the application ends in: stops the studio and the setup jobs
// within a bound, and marks the quit and the clean exit for the session bookkeeping.
#include <functional>

namespace ambrelle {

class PanelProcess;

namespace QuitCleanup {

// What the clean-up calls; start-up installs them (the problem-report sender, the setup runner and
// the central model's studio process). Missing hooks are skipped.
struct Hooks {
    std::function<void()> quitRequested;
    std::function<void()> stopSetupJobs;  // returns once the setup lanes have stopped
    std::function<void()> cleanExit;
    std::function<PanelProcess*()> panel;
    double waitSeconds = 6;  // how long the studio stop may go on after the setup lanes stopped
};

void install(Hooks hooks);
// Main thread. Runs once; later calls return at once.
void run();
bool done();
// Tests: allow another run.
void resetForTesting();

}  // namespace QuitCleanup
}  // namespace ambrelle
