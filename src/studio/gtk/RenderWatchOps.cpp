/*
 * Answers four automation commands that look at and exercise the render monitor, the tile,
 * notifications and drags. native, notify_test and dock_png work on shared objects in the process,
 * while drag_probe also runs a script in the page through the evaluator given to registerAll.
 * Replies can come late: notify_test waits on a timer and drag_probe on the page.
 */
#include "studio/gtk/RenderWatchOps.hpp"

#include <chrono>

#include "platform/MainLoop.hpp"
#include "studio/DockState.hpp"
#include "studio/OutputActions.hpp"
#include "studio/RenderMonitor.hpp"
#include "studio/RenderNotifier.hpp"
#include "studio/gtk/DockPlateView.hpp"

namespace ambrelle::RenderWatchOps {

using nlohmann::json;

// With no snapshot the render fields fall back to idle values: busy false, queued 0 and pct -1,
// which cannot be mistaken for a real 0 percent.
json native() {
    auto& m = RenderMonitor::shared();
    const auto& s = m.snapshot();
    const auto& tile = DockTile::shared();
    return json{{"busy", s ? s->busy : false},
                {"pct", s && s->pct ? *s->pct : -1.0},
                {"queued", s ? s->queued : 0},
                {"dock_badge", tile.badgeLabel().value_or("")},
                {"dock_plate", tile.hasContentView()},
                {"keeping_awake", m.keepingAwake.get()},
                {"page_feeds", m.pageFeeds()},
                {"native_reads", m.nativeReads()},
                {"poll_interval", m.pollInterval()},
                {"drags", OutputActions::shared().drags},
                {"notify_log", RenderNotifier::shared().log}};
}

void notifyTest(const json& command, Automation::Reply reply) {
    auto path = Automation::argString(command, "path");
    if (!path) {
        reply(json{{"error", "path"}});
        return;
    }
    const long long now = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    auto job = RenderNotifier::testJob(Automation::argString(command, "outcome").value_or(""), *path,
                                       Automation::argString(command, "prompt"), now);
    RenderNotifier::shared().announce({job}, true);
    // The log is read when the timer fires, not now, so lines added during the two seconds are
    // included.
    platform::MainLoop::shared().after(2.0, [reply] { reply(json{{"log", RenderNotifier::shared().log}}); });
}

void dockPng(const json& command, Automation::Reply reply) {
    const std::string path = Automation::argString(command, "path").value_or("/tmp/dock.png");
    const bool content = DockPlateView::writePng(path);
    reply(json{{"ok", true}, {"path", path}, {"content_view", content}});
}

// Dumping the selector as JSON quotes and escapes it for use as a script literal: a[title="x"]
// becomes "a[title=\"x\"]".
std::string dragProbeScript(const std::string& selector) {
    return "(function(){const el = document.querySelector(" + json(selector).dump() +
           "); if (!el) return 'none'; "
           "el.dispatchEvent(new DragEvent('dragstart', {bubbles: true, cancelable: true})); return 'sent';})()";
}

void dragProbe(const json& command, Automation::Reply reply, const Evaluate& evaluate) {
    const std::string selector =
        Automation::argString(command, "selector").value_or(".car-card[data-path] img.car-thumb");
    auto& actions = OutputActions::shared();
    // One pending probe at a time: a new one replaces the earlier.
    auto token = std::make_shared<int>(0);
    static std::weak_ptr<int> current;
    // Each call owns a token, and current refers to the latest. If probe A's 'none' arrives after
    // probe B was set, A's token no longer matches, so A replies with its error but leaves B's
    // probe in place.
    current = token;
    actions.probe = [reply, token](const json& report) { reply(report); };
    // With no evaluator the probe stays set, and a reply comes only if a later drag uses it.
    if (!evaluate) return;
    evaluate(dragProbeScript(selector), [reply, token](std::optional<std::string> answer) {
        if (!answer) return;  // the script failed: no reply
        if (*answer == "sent") return;  // the bridge's probe replies
        if (current.lock() == token) OutputActions::shared().probe = nullptr;
        reply(json{{"error", "no card"}});
    });
}

void registerAll(Automation& automation, Evaluate evaluate) {
    automation.registerOp("native", [](const json&, Automation::Reply reply) { reply(native()); });
    automation.registerOp("notify_test", notifyTest);
    automation.registerOp("dock_png", dockPng);
    automation.registerOp("drag_probe", [evaluate](const json& c, Automation::Reply reply) {
        dragProbe(c, std::move(reply), evaluate);
    });
}

}  // namespace ambrelle::RenderWatchOps
