/*
 * Connects the setup flow's replaceable functions to the parts that do the work: reporting,
 * updates, the model store, the instance lock and the model. Callers go through the one table from
 * shared(), so replacing an entry there changes what later calls do.
 */
#include "setup/SetupServices.hpp"

#include "app/AppModel.hpp"
#include "app/ReportingSeam.hpp"
#include "app/UpdatesSeam.hpp"
#include "setup/ModelLinks.hpp"
#include "setup/ModelStore.hpp"
#include "studio/InstanceLock.hpp"

namespace ambrelle {

namespace {

SetupServices defaults() {
    SetupServices s;
    s.telemetryStep = [](const std::string& e, const std::string& st, const std::string& o, const std::string& m,
                         std::optional<double> sec, const nlohmann::json& x) { ReportingSeam::step(e, st, o, m, sec, x); };
    s.autoReport = [](const std::string& k, const std::string& sum, bool c) { ReportingSeam::autoReport(k, sum, c); };
    s.activeChannelFile = [] { return UpdatesSeam::channelFile(); };
    s.automaticUpdates = [] { return UpdatesSeam::automatic(); };
    s.refreshChannel = [](std::function<void()> done) { UpdatesSeam::channelRefresh(std::move(done)); };
    s.fallbackAfterFailure = [] { return UpdatesSeam::channelFallbackAfterFailure(); };
    s.modelsDriveMissing = [] { return ModelStore::location().kind == ModelStore::Location::Kind::missing; };
    // Only the number of unrepaired links is passed on.
    s.repairMovedLinks = [] { return static_cast<int>(ModelStore::repairMovedLinks().unrepaired.size()); };
    s.acquireInstanceLock = [] { return InstanceLock::acquire(); };
    // The model comes in with each call, so the table holds no reference to one.
    s.launchPanel = [](AppModel& m) { m.launchPanel(); };
    return s;
}

}  // namespace

SetupServices& SetupServices::shared() {
    static SetupServices s = defaults();
    return s;
}

// Assigns into the same object, so references from shared() stay valid while replaced entries are
// lost.
void SetupServices::reset() { shared() = defaults(); }

}  // namespace ambrelle
