/*
 * Decides from a status object whether work is under way. busy() asks its sources in turn (render,
 * restart flag, lanes, app models, deferred downloads) and stops at the first that says yes. The
 * small lookup helpers treat a missing key or an unexpected type as no match, so an incomplete
 * status does not throw.
 */
#include "updates/UpdateSafety.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace ambrelle::UpdateSafety {

using nlohmann::json;

namespace {

constexpr std::array<const char*, 6> laneKeys{"music_install", "speech_install", "download", "h3", "h3_env", "engine_env"};
constexpr std::array<const char*, 3> flagKeys{"active", "running", "installing"};
constexpr std::array<const char*, 3> stateKeys{"state", "status", "prep_state"};
constexpr std::array<std::string_view, 7> activeWords{"running",  "starting",  "downloading", "building",
                                                      "installing", "repairing", "stopping"};
constexpr std::array<std::string_view, 3> deferredWords{"running", "starting", "downloading"};

const json* member(const json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

bool isTrue(const json* v) { return v && v->is_boolean() && v->get<bool>(); }

template <size_t N>
bool oneOf(const json* v, const std::array<std::string_view, N>& words) {
    if (!v || !v->is_string()) return false;
    // The type test above is needed, as get_ref throws when the value is not a string.
    const auto& s = v->get_ref<const std::string&>();
    return std::find(words.begin(), words.end(), s) != words.end();
}

}  // namespace

bool rendering(const json& status) {
    // Any value other than null counts, whatever its type.
    if (const json* cur = member(status, "current"); cur && !cur->is_null()) return true;
    if (const json* gpu = member(status, "gpu"); gpu && gpu->is_object()) {
        if (const json* b = member(*gpu, "busy")) return isTrue(b);
    }
    return false;
}

// Searches nested objects too, so {"a":{"state":"building"}} is active. Arrays are not entered.
bool active(const json* value) {
    if (!value || !value->is_object()) return false;
    for (const char* k : flagKeys)
        if (isTrue(member(*value, k))) return true;
    for (const char* k : stateKeys)
        if (oneOf(member(*value, k), activeWords)) return true;
    for (const auto& [k, v] : value->items())
        if (active(&v)) return true;
    return false;
}

json withoutStaleMarkers(const std::string& key, const json& value) {
    if (key != "h3" || !value.is_object()) return value;
    json copy = value;
    copy.erase("external_build");
    return copy;
}

bool busy(const json& status, bool ignoringWaitingQueue) {
    if (rendering(status)) return true;
    if (isTrue(member(status, "restart_busy"))) {
        const json* reason = member(status, "restart_busy_reason");
        bool queueReason = reason && reason->is_string() && reason->get_ref<const std::string&>() == "queue";
        // A restart blocked only by the queue may be passed over on request, but the lanes and
        // downloads below are still checked.
        if (!ignoringWaitingQueue || !queueReason) return true;
    }
    for (const char* k : laneKeys) {
        const json* lane = member(status, k);
        if (!lane) continue;
        // Without this an "h3" lane whose only active part is "external_build" would keep the
        // answer at busy.
        json cleaned = withoutStaleMarkers(k, *lane);
        if (active(&cleaned)) return true;
    }
    if (const json* am = member(status, "app_models"); am && am->is_object() && isTrue(member(*am, "active")))
        return true;
    return deferredDownloading(status);
}

// Uses the shorter word list, so a state such as "stopping" counts in a lane but not here.
bool deferredDownloading(const json& status) {
    const json* d = member(status, "deferred_downloads");
    return d && d->is_object() && oneOf(member(*d, "state"), deferredWords);
}

}  // namespace ambrelle::UpdateSafety
