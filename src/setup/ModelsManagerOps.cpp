/*
 * Answers automation operations by name: registerAll binds each name to a handler, and handle
 * matches that name against its branches and acts on the AppModel. Each branch of handle replies
 * once, either before it returns or, for a fresh offer check, from a callback that runs when the
 * check is done. The name list in registerAll and the branches in handle must stay in step, since
 * a name with no branch ends in the "unknown op" failure.
 */
#include "setup/ModelsManagerOps.hpp"

#include "platform/Defaults.hpp"

namespace ambrelle::ModelsManagerOps {

using nlohmann::json;

namespace {

json offer(const AppModel& m) {
    // With no offer the field is a JSON null rather than absent, so a client can read "offer" from
    // each reply that carries it.
    const auto& o = m.pinokioOffer.get();
    return o ? json(*o) : json(nullptr);
}

}  // namespace

json models(AppModel& m) {
    const auto& b = m.models.bytes.get();
    // Pairs of string and value make this a JSON object. The byte counts become one string with
    // the rate cut to a whole number: 5 done of 10 at 2.7 gives "5/10 rate=2".
    return {
        {"state", m.models.state.get().description()},
        {"bytes", std::to_string(b.done) + "/" + std::to_string(b.total) + " rate=" +
                      std::to_string(static_cast<long long>(b.rate))},
        {"missing", m.models.missing.get()},
        {"first_clip", m.firstClip.state.get().description()},
    };
}

void handle(AppModel& m, const std::string& op, const json& c, Automation::Reply reply) {
    if (op == "models") return reply(models(m));
    if (op == "models_pause") {
        m.models.pause();
        return reply(Automation::ok());
    }
    if (op == "models_start") {
        m.models.start();
        return reply(Automation::ok());
    }
    if (op == "first_clip") {
        m.firstClip.make();
        return reply(Automation::ok());
    }
    if (op == "pinokio") {
        // "value" is optional: without it the stored choice stays as it is and the plan still
        // runs.
        if (auto v = Automation::argBool(c, "value")) m.setUsePinokio(*v);
        m.runPlan(false);
        return reply(Automation::ok());
    }
    if (op == "pinokio_offer") {
        const std::string answer = Automation::argString(c, "answer").value_or("");
        if (answer == "use" || answer == "later") {
            if (answer == "use") m.acceptPinokioOffer();
            else m.declinePinokioOffer();
            return reply({{"ok", true}, {"offer", offer(m)}});
        }
        // The stored key goes first, so the check below does not start from an answer kept
        // earlier. The reply is copied into the callback because handle returns before the check
        // has to be over.
        platform::Defaults::standard().remove(AppModel::pinokioOfferKey);
        m.checkPinokioOffer(true, [&m, reply](bool) { reply({{"ok", true}, {"offer", offer(m)}}); });
        return;
    }
    if (op == "pinokio_items") {
        const auto items = Automation::argStrings(c, "items").value_or(std::vector<std::string>{});
        m.setPinokioItems({items.begin(), items.end()});
        const std::string mode = Automation::argString(c, "mode").value_or("auto");
        if (mode != "auto" && mode != "clone") return reply(Automation::failure(itemsRefusal));
        m.replan();
        // Read back from the model after the replan, so the reply shows what the model holds, not
        // what the command asked for.
        const auto chosen = m.pinokioItems();
        return reply({{"ok", true}, {"items", std::vector<std::string>(chosen.begin(), chosen.end())}});
    }
    if (op == "open_installed_studio") {
        // Taken before the call, so the reply names the studio that was on offer when the command
        // came in.
        const std::string offered = m.studioToOpenInstead().value_or("");
        m.openInstalledStudio();
        return reply({{"ok", !offered.empty()}, {"offered", offered}});
    }
    reply(Automation::failure("unknown op"));
}

void registerAll(Automation& automation, AppModel& model) {
    for (const char* op : {"models", "models_pause", "models_start", "first_clip", "pinokio", "pinokio_offer",
                           "pinokio_items", "open_installed_studio"}) {
        // The handler owns a copy of its name but only refers to the model, which must outlive the
        // registered handlers.
        automation.registerOp(op, [&model, name = std::string(op)](const json& c, Automation::Reply reply) {
            handle(model, name, c, std::move(reply));
        });
    }
}

}  // namespace ambrelle::ModelsManagerOps
