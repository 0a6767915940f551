#include "app/AppModel.hpp"
#include "platform/MainLoop.hpp"
#include "setup/Bootstrapper.hpp"
#include "studio/RenderMonitor.hpp"
#include "studio/StudioPage.hpp"

namespace ambrelle {

// Runs while the model is being made, after the lane and the first clip exist.
bool AppModel::wireBackground() {
    // Views observe only the central model: the lane's and the clip's changes are its changes.
    bag.push_back(models.willChange.connect([this] { willChange.emit(); }));
    bag.push_back(firstClip.willChange.connect([this] { willChange.emit(); }));

    models.hooks.offerFirstClip = [this] { firstClip.offerIfDue(); };
    firstClip.hooks.port = [this] { return port.get(); };
    firstClip.hooks.showStudio = [this] { section.set(Section::studio); };

    models.extraEnv = [this] { return laneEnv(); };
    models.hooks.hideStudioFirstRunCard = [this] { hideStudioFirstRunCard(); };
    firstClip.hooks.hideStudioFirstRunCard = [this] { hideStudioFirstRunCard(); };
    firstClip.hooks.runScript =
        FirstClip::pageRunner([this](const std::string& script, std::function<void(std::optional<std::string>)> done) {
            webView().evaluate(script, std::move(done));
        });

    pinokioHooks.resetRenderMonitor = [] { RenderMonitor::shared().reset(); };
    pinokioHooks.runPlan = [this] { runPlan(false); };
    pinokioHooks.stopStudio = [this](std::function<void()> then) { panel.stop(std::move(then)); };
    pinokioHooks.setupLaneBusy = [] { return Bootstrapper::mainLaneBusy(); };
    // Quiet: its lines reach only the counter, never the model; the runner still logs them.
    pinokioHooks.runCountingPlan = [this](std::function<void(const std::string&)> sink, std::function<void(bool)> done) {
        Bootstrapper::run("plan", setupEnv(false, true), std::move(sink),
                          [done = std::move(done)](bool ok, const std::string&) { done(ok); });
    };
    pinokioHooks.stopModelsLane = [](std::function<void()> then) {
        Bootstrapper::stopModels([then = std::move(then)] { platform::MainLoop::shared().post(then); });
    };
    return true;
}

}  // namespace ambrelle
