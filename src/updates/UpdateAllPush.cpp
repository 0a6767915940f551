// The update state pushed into the studio page as window.ambrAppUpdate.
#include "app/AppModel.hpp"
#include "studio/StudioPage.hpp"
#include "updates/UpdateAll.hpp"
#include "updates/UpdatePreferences.hpp"

namespace ambrelle {

using SK = UpdateAll::SurfaceState::Kind;
using nlohmann::ordered_json;

// The object is assigned before the event is sent, so a listener already reads the new state. The
// web view is used only when evaluate is not set.
void UpdateAll::push() {
    const std::string script =
        "window.ambrAppUpdate=" + pushPayload() + ";window.dispatchEvent(new Event('ambr-app-update'));";
    if (evaluate) return evaluate(script);
    AppModel::shared().webView().evaluate(script);
}

std::string UpdateAll::pushPayload() const {
    // When the pending list runs empty, for instance just after an install, the remembered parts
    // keep the page able to name the update.
    const auto& list = structuredParts.get().empty() ? activeParts_ : structuredParts.get();
    ordered_json p = ordered_json::object();
    p["caps"] = {"updateAll", "automaticUpdates", "updateStates", "versionSwitch"};
    p["automatic"] = UpdatePreferences::saved();
    p["automatic_paused"] = rollback.isActive();
    if (auto r = rollback.payload()) p["rolledBack"] = *r;
    else p["rolledBack"] = nullptr;
    const auto& s = state.get();
    p["state"] = s.wireName();
    ordered_json arr = ordered_json::array();
    for (const auto& part : list) arr.push_back({{"kind", part.kind}, {"version", part.version}});
    p["parts"] = arr;
    p["current"] = base(AppModel::shared().runningStudioVersion().value_or(""));
    p["behind"] = isBehind();
    // Without a target the first listed part supplies the version, and with no parts either it is
    // an empty string.
    p["target"] = target.get().value_or(list.empty() ? "" : list.front().version);
    p["what"] = sentence();
    // Left out when the progress is unknown, so the page can tell that from 0.
    if (s.is(SK::downloading) && s.fraction) p["progress"] = *s.fraction;
    if (s.is(SK::waiting)) p["reason"] = s.text.value_or("");
    if (s.is(SK::needsApp) && s.text && !s.text->empty()) p["need_app"] = *s.text;
    if (s.is(SK::failed)) p["message"] = s.text.value_or("");
    if (s.is(SK::done) && s.text && !s.text->empty()) p["message"] = *s.text;
    // dump() throws on text that is not valid UTF-8. The empty object keeps the script well
    // formed.
    try {
        return p.dump();
    } catch (...) {
        return "{}";
    }
}

std::string UpdateAll::sentence() const {
    const auto& ps = parts.get();
    if (ps.empty()) return "";
    std::string out = ps[0];
    // Two parts give "Studio 1.4.0 and the app 1.5.0"; a longer list would read "a, b and c".
    for (size_t i = 1; i < ps.size(); ++i) out += (i + 1 == ps.size() ? " and " : ", ") + ps[i];
    return out;
}

// fallback runs only when nothing is pending and no update is under way; otherwise reply runs and
// is counted.
void UpdateAll::upToDateReply(std::function<void()> reply, std::function<void()> fallback) {
    const auto k = state.get().kind;
    if (parts.get().empty() && !activeUpdateTask_ && k != SK::downloading && k != SK::waiting && k != SK::starting &&
        k != SK::switching)
        return fallback();
    ++testBehindShown;
    reply();
}

}  // namespace ambrelle
