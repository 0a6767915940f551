/*
 * Answers the automation operations that report on the model store, move it, stop a move, settle a
 * missing drive and open the settings. registerAll binds each operation name to handle, which
 * picks the branch by that name and sends back one JSON reply. A move is planned first and started
 * only if the plan allows it. The handlers hold the AppModel by reference, so it must outlive
 * them.
 */
#include "setup/ModelStoreOps.hpp"

#include "automation/AutomationText.hpp"
#include "setup/ModelStore.hpp"
#include "studio/Paths.hpp"

namespace ambrelle::ModelStoreOps {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// An empty optional becomes JSON null, so the key stays in the reply.
json optionalText(const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); }

// A plan that found a problem still answers `ok` true; callers must read `plan` to learn whether a
// move can go ahead.
json planReply(const MovePlan& plan) {
    switch (plan.kind) {
        case MovePlan::Kind::problem: return {{"ok", true}, {"plan", "problem"}, {"message", plan.text}};
        case MovePlan::Kind::confirm:
            return {{"ok", true}, {"plan", "confirm"}, {"title", plan.title}, {"body", plan.body}, {"bytes", plan.size}};
        case MovePlan::Kind::now: break;
    }
    return {{"ok", true}, {"plan", "now"}};
}

}  // namespace

json storage(AppModel& m) {
    const fs::path home = Paths::home();
    json out = {
        {"ok", true},
        {"location", ModelStore::location(home).description()},
        {"drive", ModelStore::currentName(home)},
        {"phase", AutomationText::phase(m.phase.get())},
        {"blocked", optionalText(m.moveBlocked())},
        {"notice", optionalText(m.notice.get())},
        {"unrepaired_links", m.unrepairedModelLinks.get()},
    };
    // `move` and the `plan_` members appear only while there is such data, so a caller has to test
    // for them.
    if (const auto& mv = m.move.get()) out["move"] = {{"drive", mv->drive}, {"done", mv->done}, {"total", mv->total}};
    if (const PlanData* plan = m.phase.get().planData()) {
        out["plan_free"] = plan->free;
        out["plan_models_free"] = plan->modelsFree;
        out["plan_verdict"] = plan->verdict;
    }
    return out;
}

void handle(AppModel& m, const std::string& op, const json& c, Automation::Reply reply,
            const OpenSettings& openSettings) {
    if (op == "storage") return reply(storage(m));
    if (op == "storage_move") {
        // Without a path (or with an empty one) the models go back to this computer.
        std::optional<fs::path> to;
        // A relative path is resolved against the working directory; if that fails, the path is
        // used as given.
        if (auto p = Automation::argString(c, "path"); p && !p->empty()) {
            std::error_code ec;
            fs::path abs = fs::absolute(*p, ec);
            to = fs::path(ModelStore::standardized(ec ? fs::path(*p) : abs));
        }
        const MovePlan plan = m.planMove(to);
        const bool confirm = Automation::argBool(c, "confirm").value_or(false);
        // A plan that needs confirming starts nothing without `confirm`. The reply describes the
        // plan, so a confirmed call starts the move and still answers `confirm`.
        if (plan.kind == MovePlan::Kind::now || (plan.kind == MovePlan::Kind::confirm && confirm)) m.startMove(to);
        return reply(planReply(plan));
    }
    if (op == "storage_stop") {
        m.stopMove();
        return reply(Automation::ok());
    }
    if (op == "drive_missing") {
        // A missing or unknown answer runs setup again.
        const std::string answer = Automation::argString(c, "answer").value_or("");
        if (answer == "download") m.downloadInsteadOfLinks();
        else if (answer == "open") m.openWithoutModels();
        else m.runSetup(false, false);
        return reply(Automation::ok());
    }
    if (op == "settings") {
        const std::string via = openSettings ? openSettings() : "none";
        return reply({{"ok", true}, {"via", via}});
    }
    reply(Automation::failure("unknown op"));
}

void registerAll(Automation& automation, AppModel& model, OpenSettings openSettings) {
    // One shared callback serves all the handlers, while each handler owns a copy of its operation
    // name.
    auto open = std::make_shared<OpenSettings>(std::move(openSettings));
    for (const char* op : {"storage", "storage_move", "storage_stop", "drive_missing", "settings"}) {
        automation.registerOp(op, [&model, open, name = std::string(op)](const json& c, Automation::Reply reply) {
            handle(model, name, c, std::move(reply), *open);
        });
    }
}

}  // namespace ambrelle::ModelStoreOps
