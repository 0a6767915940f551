/*
 * Maps command names onto calls of the central model and answers through the reply callback. The
 * operations hold the model by reference, so it must outlive the table they are registered in,
 * while the host's callbacks are shared and live as long as an operation or a pending quit holds
 * them. Where a command changes the shown section, the revealed items or the onboarding step, the
 * change is made first and the reply is read back from the model, so a rig sees what took effect.
 */
#include "automation/AutomationOps.hpp"

#include <algorithm>

#include "app/AppModel.hpp"
#include "automation/AutomationText.hpp"
#include "platform/MainLoop.hpp"
#include "reporting/ReportOps.hpp"

namespace ambrelle::AutomationOps {

using nlohmann::json;

// The modal is asked first because it covers whichever section lies below; the section keeps its
// value meanwhile and is reported again once the modal is cleared.
std::string shownSection(const AppModel& m) {
    if (auto modal = m.modal.get()) return AppModalValue::rawValue(*modal);
    return SectionValue::rawValue(m.section.get());
}

namespace {

const char* stepRaw(OnboardingStep s) {
    switch (s) {
        case OnboardingStep::welcome: return "welcome";
        case OnboardingStep::mac: return "mac";
        case OnboardingStep::plan: return "plan";
    }
    // Reached only by a value outside the enumerators; without a default label a compiler can
    // still warn when a new one is added.
    return "welcome";
}

void registerSetupOps(Automation& a, AppModel& m) {
    a.registerOp("install", [&m](const json& c, Automation::Reply r) {
        bool later = Automation::argBool(c, "models_later").value_or(false);
        m.runSetup(later, false);
        r(Automation::ok());
    });
    a.registerOp("pause", [&m](const json&, Automation::Reply r) {
        m.pauseSetup();
        r(Automation::ok());
    });
    a.registerOp("resume", [&m](const json&, Automation::Reply r) {
        m.resume();
        r(Automation::ok());
    });
    a.registerOp("restart", [&m](const json&, Automation::Reply r) {
        m.restartPanel();
        r(Automation::ok());
    });
    a.registerOp("onboard", [&m](const json& c, Automation::Reply r) {
        // A missing or unknown "to" matches no branch, so the command then only reports the
        // current step.
        auto to = Automation::argString(c, "to").value_or("");
        if (to == "mac") m.answerWelcome();
        else if (to == "plan") m.goToPlan();
        else if (to == "welcome") m.step.set(OnboardingStep::welcome);
        r({{"ok", true}, {"step", stepRaw(m.step.get())}});
    });
}

}  // namespace

void registerModelOps(Automation& a, AppModel& m, std::shared_ptr<AutomationHost> host) {
    a.registerOp("state", [&m, host](const json&, Automation::Reply r) {
        // Made as an explicit array, and the results as an explicit object, so that an empty model
        // gives [] and {}; a default json would read null.
        json steps = json::array();
        for (const auto& s : m.steps.get()) steps.push_back(AutomationText::step(s));
        json results = json::object();
        for (const auto& [k, v] : m.results.get()) results[k] = v;
        r({{"phase", AutomationText::phase(m.phase.get())},
           {"port", m.port.get()},
           {"section", shownSection(m)},
           {"window_id", host->mainWindowNumber ? host->mainWindowNumber() : -1},
           {"windows", host->windowTexts ? host->windowTexts() : std::vector<std::string>{}},
           {"edition", m.runningEdition.get()},
           {"bytes", AutomationText::bytes(m.bytes.get())},
           {"results", results},
           {"open_instead", m.studioToOpenInstead().value_or("")},
           {"steps", steps}});
    });

    a.registerOp("section", [&m](const json& c, Automation::Reply r) {
        auto value = Automation::argString(c, "value").value_or("");
        // Modal names are tried before section names. Opening a modal leaves the section as it is;
        // choosing a section must also clear the modal, or shownSection would go on naming the
        // modal.
        if (auto modal = AppModalValue::fromRaw(value)) {
            m.modal.set(*modal);
        } else if (auto section = SectionValue::fromRaw(value)) {
            m.section.set(*section);
            m.modal.set(std::nullopt);
        }
        r({{"ok", true}, {"section", shownSection(m)}});
    });

    a.registerOp("reveal", [&m](const json& c, Automation::Reply r) {
        // Each call flips the item, so sending the same value twice restores the start; without a
        // value the command only lists what is open.
        if (auto v = Automation::argString(c, "value")) m.toggleReveal(*v);
        const auto& open = m.planReveal.get();  // a set: already sorted
        r({{"ok", true}, {"open", std::vector<std::string>(open.begin(), open.end())}});
    });

    a.registerOp("about", [&m](const json&, Automation::Reply r) {
        bool set = static_cast<bool>(m.openWindowAction);
        if (set) m.openWindowAction("about");
        r({{"ok", set}});
    });

    a.registerOp("about_window", [&m](const json&, Automation::Reply r) {
        if (m.openWindowAction) m.openWindowAction("about");
        r(Automation::ok());
    });

    a.registerOp("quit", [host](const json&, Automation::Reply r) {
        // The reply is on disk before the application begins to end.
        r(Automation::ok());
        // The timer's copy of host keeps the callbacks alive until it fires.
        platform::MainLoop::shared().after(0.3, [host] {
            if (host->terminate) host->terminate();
        });
    });

    registerSetupOps(a, m);
    ReportOps::registerAll(a, m);
}

}  // namespace ambrelle::AutomationOps
