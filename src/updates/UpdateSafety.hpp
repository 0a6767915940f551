#pragma once
// Readings of the studio's /status object: does a render run, may the studio be restarted now,
// are its deferred downloads running. Pure; any thread.
#include <nlohmann/json.hpp>

namespace ambrelle::UpdateSafety {

bool rendering(const nlohmann::json& status);
bool busy(const nlohmann::json& status, bool ignoringWaitingQueue = false);
bool deferredDownloading(const nlohmann::json& status);
// The recursive activity test of one lane value; nullptr is absent.
bool active(const nlohmann::json* value);
// For "h3", the object without its stale "external_build" entry; every other value unchanged.
nlohmann::json withoutStaleMarkers(const std::string& key, const nlohmann::json& value);

}  // namespace ambrelle::UpdateSafety
