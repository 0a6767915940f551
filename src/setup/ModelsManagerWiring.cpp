#include "app/AppModel.hpp"
#include "studio/RenderMonitor.hpp"

namespace ambrelle {

// Runs while the model is being made, after the lane and the first clip exist.
bool AppModel::wireBackground() {
    // Views observe only the central model: the lane's and the clip's changes are its changes.
    bag.push_back(models.willChange.connect([this] { willChange.emit(); }));
    bag.push_back(firstClip.willChange.connect([this] { willChange.emit(); }));

    models.hooks.offerFirstClip = [this] { firstClip.offerIfDue(); };
    firstClip.hooks.port = [this] { return port.get(); };
    firstClip.hooks.showStudio = [this] { section.set(Section::studio); };

    pinokioHooks.resetRenderMonitor = [] { RenderMonitor::shared().reset(); };
    return true;
}

}  // namespace ambrelle
