#pragma once
// The services a model move stops, asks or restarts, named in one place.
#include <filesystem>
#include <functional>

#include "app/AppModel.hpp"
#include "setup/Bootstrapper.hpp"
#include "studio/Paths.hpp"
#include "studio/RenderMonitor.hpp"

namespace ambrelle::storeseams {

inline std::filesystem::path home() { return Paths::home(); }

// A job runs in the setup runner's main lane.
inline bool mainLaneBusy() { return Bootstrapper::mainLaneBusy(); }

// No job runs in the models lane.
inline bool modelsLaneIdle() {
    std::lock_guard lock(Bootstrapper::stateLock());
    return Bootstrapper::models == nullptr;
}

inline void stopH3(std::function<void()> then) { Bootstrapper::stopH3(std::move(then)); }
inline void stopModelsLane(AppModel& m, std::function<void()> then) { m.models.stopForMove(std::move(then)); }
inline void stopStudio(AppModel& m, std::function<void()> then) { m.panel.stop(std::move(then)); }
inline void resetRenderMonitor() { RenderMonitor::shared().reset(); }
inline void runSetup(AppModel& m, bool modelsLater, bool restartingStudio) { m.runSetup(modelsLater, restartingStudio); }
inline void runPlan(AppModel& m, bool quiet) { m.runPlan(quiet); }
inline void launchPanel(AppModel& m) { m.launchPanel(); }

}  // namespace ambrelle::storeseams
