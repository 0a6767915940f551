#pragma once
// Calls from the model moves into services other subsystems own. Each reaches the real service
// once it exists and until then does the least its contract allows (nothing, or calls back at once).
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/AppModel.hpp"
#include "setup/ModelStore.hpp"

#if __has_include("setup/Bootstrapper.hpp")
#include "setup/Bootstrapper.hpp"
#define AMBRELLE_STORE_HAVE_BOOTSTRAPPER 1
#endif
#if __has_include("studio/Paths.hpp")
#include "studio/Paths.hpp"
#define AMBRELLE_STORE_HAVE_PATHS 1
#endif
#if __has_include("studio/RenderMonitor.hpp")
#include "studio/RenderMonitor.hpp"
#define AMBRELLE_STORE_HAVE_RENDER_MONITOR 1
#endif

namespace ambrelle::storeseams {

inline std::filesystem::path home() {
#ifdef AMBRELLE_STORE_HAVE_PATHS
    return Paths::home();
#else
    return ModelStore::defaultHome();
#endif
}

// A job runs in the setup runner's main lane.
template <int = 0>
bool mainLaneBusy() {
#ifdef AMBRELLE_STORE_HAVE_BOOTSTRAPPER
    if constexpr (requires { Bootstrapper::current != nullptr; }) return Bootstrapper::current != nullptr;
    else if constexpr (requires { Bootstrapper::current() != nullptr; }) return Bootstrapper::current() != nullptr;
    else return false;
#else
    return false;
#endif
}

// No job runs in the models lane.
template <int = 0>
bool modelsLaneIdle() {
#ifdef AMBRELLE_STORE_HAVE_BOOTSTRAPPER
    if constexpr (requires { Bootstrapper::models == nullptr; }) return Bootstrapper::models == nullptr;
    else return true;
#else
    return true;
#endif
}

template <int = 0>
void stopH3(std::function<void()> then) {
#ifdef AMBRELLE_STORE_HAVE_BOOTSTRAPPER
    if constexpr (requires { Bootstrapper::stopH3(then); }) {
        Bootstrapper::stopH3(std::move(then));
        return;
    }
#endif
    then();
}

template <class M = AppModel>
void stopModelsLane(M& m, std::function<void()> then) {
    if constexpr (requires { m.models.stopForMove(then); }) m.models.stopForMove(std::move(then));
    else then();
}

template <class M = AppModel>
void stopStudio(M& m, std::function<void()> then) {
    if constexpr (requires { m.panel.stop(then); }) m.panel.stop(std::move(then));
    else then();
}

inline void resetRenderMonitor() {
#ifdef AMBRELLE_STORE_HAVE_RENDER_MONITOR
    RenderMonitor::shared().reset();
#endif
}

template <class M = AppModel>
void runSetup(M& m, bool modelsLater, bool restartingStudio) {
    if constexpr (requires { m.runSetup(modelsLater, restartingStudio); }) m.runSetup(modelsLater, restartingStudio);
}

template <class M = AppModel>
void runPlan(M& m, bool quiet) {
    if constexpr (requires { m.runPlan(quiet); }) m.runPlan(quiet);
}

template <class M = AppModel>
void launchPanel(M& m) {
    if constexpr (requires { m.launchPanel(); }) m.launchPanel();
}

}  // namespace ambrelle::storeseams
