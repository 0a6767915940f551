#include "app/AppModel.hpp"
#include "studio/RenderMonitor.hpp"

namespace ambrelle {

namespace {

// Members of the central model that other parts add (the page, the setup flow, the studio
// process) are reached when they are there.
template <class M>
void wireNeighbours(M& m) {
    if constexpr (requires { m.laneEnv(); }) m.models.extraEnv = [&m] { return m.laneEnv(); };
    if constexpr (requires { m.hideStudioFirstRunCard(); }) {
        m.models.hooks.hideStudioFirstRunCard = [&m] { m.hideStudioFirstRunCard(); };
        m.firstClip.hooks.hideStudioFirstRunCard = [&m] { m.hideStudioFirstRunCard(); };
    }
    if constexpr (requires(std::function<void(std::optional<std::string>)> f) { m.webView().evaluate(std::string(), f); }) {
        m.firstClip.hooks.runScript =
            FirstClip::pageRunner([&m](const std::string& script, std::function<void(std::optional<std::string>)> done) {
                m.webView().evaluate(script, std::move(done));
            });
    }
    if constexpr (requires { m.runPlan(false); }) m.pinokioHooks.runPlan = [&m] { m.runPlan(false); };
    if constexpr (requires(std::function<void()> f) { m.panel.stop(f); })
        m.pinokioHooks.stopStudio = [&m](std::function<void()> then) { m.panel.stop(std::move(then)); };
}

}  // namespace

// Runs while the model is being made, after the lane and the first clip exist.
bool AppModel::wireBackground() {
    // Views observe only the central model: the lane's and the clip's changes are its changes.
    bag.push_back(models.willChange.connect([this] { willChange.emit(); }));
    bag.push_back(firstClip.willChange.connect([this] { willChange.emit(); }));

    models.hooks.offerFirstClip = [this] { firstClip.offerIfDue(); };
    firstClip.hooks.port = [this] { return port.get(); };
    firstClip.hooks.showStudio = [this] { section.set(Section::studio); };

    pinokioHooks.resetRenderMonitor = [] { RenderMonitor::shared().reset(); };
    wireNeighbours(*this);
    return true;
}

}  // namespace ambrelle
