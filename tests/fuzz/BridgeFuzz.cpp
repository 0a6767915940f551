// Messages from the studio's page, as the web-process extension relays them: the bridge's
// dispatch, and what a status message feeds (the render state, the launcher tile and the texts
// of finish notifications).
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/AppModel.hpp"
#include "studio/DockState.hpp"
#include "studio/RenderMonitor.hpp"
#include "studio/RenderNotifier.hpp"
#include "studio/StudioBridge.hpp"
#include "studio/StudioPage.hpp"

namespace {

struct Rig {
    ambrelle::StudioBridge bridge;
    ambrelle::RenderMonitor monitor;
    ambrelle::NullStudioPage page;

    Rig() {
        auto& o = bridge.outlets;
        o.status = [this](const nlohmann::json& s) { monitor.ingest(s, true); };
        o.checkUpdate = [] {};
        o.setAutomaticUpdates = [](bool) {};
        o.updateAll = [] {};
        o.versionSwitch = [](const std::string&) {};
        o.openSupport = [](std::optional<std::string>, std::string) {};
        o.startRemote = [] {};
        o.modelsDrive = [](const std::string& path) { return std::pair<bool, std::string>{false, path}; };
        o.modelStorage = [] {};
        o.drag = [](const std::string&, std::optional<std::string>, ambrelle::StudioPage&) {};
        monitor.outlets.announce = [](const std::vector<ambrelle::FinishedJob>& jobs, bool) {
            for (const auto& job : jobs) {
                ambrelle::NotifyCopy::title(job);
                ambrelle::NotifyCopy::body(job);
            }
        };
        monitor.outlets.showDock = [](const std::optional<ambrelle::RenderSnapshot>& s) {
            auto dock = ambrelle::DockState::from(s);
            (void)dock;
        };
        auto& model = ambrelle::AppModel::shared();
        model.port.set(8930);
        model.portGeneration = model.panel.generation();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig rig;
    // An empty history first, so every finished job the message lists is announced.
    rig.monitor.reset();
    rig.monitor.ingest({{"history", nlohmann::json::array()}}, false);
    const std::string body(reinterpret_cast<const char*>(data), size);
    rig.bridge.receive(true, "http://127.0.0.1:8930/", body, rig.page);
    return 0;
}
