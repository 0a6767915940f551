/*
 * Connects the render monitor with the notifier, the Dock tile and the keep-awake hold by filling
 * their callbacks with lambdas that look up the shared objects. A change of badge permission
 * travels from the notifier through the monitor's redrawDock(), while the tile reads the
 * permission straight from the notifier.
 */
#include "studio/RenderWatch.hpp"

#include "studio/DockState.hpp"
#include "studio/RenderMonitor.hpp"
#include "studio/RenderNotifier.hpp"

namespace ambrelle::RenderWatch {

namespace {
KeepAwake& awake() {
    static KeepAwake a;  // lives as long as the monitor: nothing is released on destruction
    return a;
}
}  // namespace

void install() {
    auto& monitor = RenderMonitor::shared();
    auto& notifier = RenderNotifier::shared();
    auto& tile = DockTile::shared();
    monitor.outlets.announce = [](const std::vector<FinishedJob>& jobs, bool enabled) {
        RenderNotifier::shared().announce(jobs, enabled);
    };
    monitor.outlets.showDock = [](const std::optional<RenderSnapshot>& s) {
        DockTile::shared().apply(DockState::from(s));
    };
    monitor.outlets.redrawDock = [] { DockTile::shared().redraw(); };
    monitor.outlets.holdAwake = [] {
        // hold() is followed by a query because the monitor expects false when the assertion was
        // not taken.
        awake().hold();
        return awake().held();
    };
    monitor.outlets.releaseAwake = [] { awake().release(); };
    tile.badgesAllowed = [] { return RenderNotifier::shared().badgesAllowed; };
    notifier.hooks.redrawDock = [] { RenderMonitor::shared().redrawDock(); };
}

}  // namespace ambrelle::RenderWatch
