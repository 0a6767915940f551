#include "app/AppModel.hpp"


#include "app/Fmt.hpp"
#include "platform/Defaults.hpp"
#include "platform/Env.hpp"
#include "text/Lookup.hpp"

namespace ambrelle {

AppModel& AppModel::shared() {
    static AppModel* model = new AppModel();  // lives for the whole process
    return *model;
}

AppModel::AppModel() = default;

std::string AppModel::plannedFreeSpace() const {
    const PlanData* plan = phase.get().planData();
    if (!plan) return L("Checking…");
    return Fmt::gb(plan->free);
}

std::vector<SetupStep> AppModel::visibleSetupSteps() const {
    std::vector<SetupStep> out;
    for (const auto& s : steps.get())
        if (!(s.id == "import" && s.state == "skip")) out.push_back(s);
    return out;
}

bool AppModel::isTestRun() { return platform::Env::is("AMBRELLE_APP_TEST", "1"); }

std::map<std::string, std::string> AppModel::env() { return platform::Env::all(); }

std::optional<bool> AppModel::analyticsChoice() const {
    if (isTestRun()) return false;
    if (platform::Env::is("AMBRELLE_ANALYTICS_DISABLED", "1")) return false;
    auto& d = platform::Defaults::standard();
    if (!d.has("analyticsEnabled")) return std::nullopt;
    return d.boolValue("analyticsEnabled");
}

void AppModel::setAnalyticsChoice(std::optional<bool> choice) {
    if (!choice) return;
    platform::Defaults::standard().set("analyticsEnabled", *choice);
}

void AppModel::toggleReveal(const std::string& id) {
    planReveal.modify([&](std::set<std::string>& s) {
        if (!s.erase(id)) s.insert(id);
    });
}

}  // namespace ambrelle
