#pragma once
// What the Pinokio offer and review reach outside the central model, and the counting rule of
// the quiet plan run.
#include <functional>
#include <string>

namespace ambrelle {

struct PinokioHooks {
    // The setup runner's plan and install lane holds a job.
    std::function<bool()> setupLaneBusy;
    // A quiet run of the setup script in mode "plan" (plan environment, models not deferred).
    // `done` gets the success flag; a superseded run calls neither handler.
    std::function<void(std::function<void(const std::string& line)> sink, std::function<void(bool ok)> done)>
        runCountingPlan;
    // Stops the background models lane, then the studio; each `then` runs on the main thread.
    std::function<void(std::function<void()> then)> stopModelsLane;
    std::function<void(std::function<void()> then)> stopStudio;
    std::function<void()> resetRenderMonitor;
    // The setup flow's visible plan run.
    std::function<void()> runPlan;
};

namespace PinokioOffer {

// A plan line naming a model that Pinokio holds and this application would import or link:
// "@@plan item model:<name> <download> <disk> import|link ...", blanks collapsed.
bool countsModel(const std::string& line);

}  // namespace PinokioOffer

}  // namespace ambrelle
