/*
 * Assembles the diagnostics document. The system facts go in first, then the checked studio
 * values, which may replace some of them; the log's errors and a single job fill in where the
 * studio gave no list, and the size limit is applied last. Free text from the studio, the log or a
 * job is scrubbed on its way in, and job objects lose their prompt fields at any depth. lastJob is
 * a separate step that picks and trims one job from a status answer, in a form build accepts.
 */
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <regex>
#include <set>

#include "support/SupportDiagnostics.hpp"

namespace ambrelle::SupportDiagnostics {

using nlohmann::json;

namespace {

const std::set<std::string>& screens() {
    static const std::set<std::string> s = {"video",    "image",  "music",  "audio",   "storyboard",
                                            "editor",   "characters", "train", "settings", "models",
                                            "setup",    "support", "menu",  "unknown"};
    return s;
}

const std::set<std::string>& promptKeys() {
    static const std::set<std::string> s = {"prompt",     "negative_prompt", "shots",           "lyrics",
                                            "captions",   "caption",         "text",            "dialogue",
                                            "script",     "voice_text",      "enhanced_prompt", "speech_text",
                                            "speech_ref_text", "music_lyrics", "music_style"};
    return s;
}

std::string lowered(const std::string& s) {
    gchar* l = g_utf8_strdown(s.c_str(), static_cast<gssize>(s.size()));
    std::string out = l ? l : s;
    g_free(l);
    return out;
}

// The first `n` characters.
std::string prefix(const std::string& s, long n) {
    // Text that isn't valid UTF-8 can't be counted in characters, so it is cut at n bytes instead.
    if (!g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) return s.substr(0, static_cast<size_t>(n));
    if (g_utf8_strlen(s.c_str(), static_cast<gssize>(s.size())) <= n) return s;
    const char* end = g_utf8_offset_to_pointer(s.c_str(), n);
    return s.substr(0, static_cast<size_t>(end - s.c_str()));
}

// An empty array passes, and one element of another type rejects the whole array. merge relies on
// this to read the elements without checking their type again.
bool arrayOf(const json& j, bool (json::*is)() const noexcept) {
    return j.is_array() && std::all_of(j.begin(), j.end(), [&](const json& e) { return (e.*is)(); });
}

}  // namespace

std::string screen(const std::optional<std::string>& name) {
    std::string s = lowered(name.value_or(""));
    const auto first = s.find_first_not_of(" \t");
    // Trims spaces and tabs so that "  Video " matches "video"; blank or absent names end up as
    // "unknown".
    s = first == std::string::npos ? "" : s.substr(first, s.find_last_not_of(" \t") - first + 1);
    return screens().count(s) ? s : "unknown";
}

json unwrapStudio(const json& studio) {
    if (studio.is_object()) {
        auto it = studio.find("diagnostics");
        if (it != studio.end() && it->is_object()) return *it;
    }
    return studio;
}

// Builds the copy key by key, so a value type not handled here, such as an array or null, is
// dropped. Nested objects go through the same filter:
// {"Prompt":"x","params":{"steps":20,"tags":["a"]}} becomes {"params":{"steps":20}}. Anything but
// an object gives an empty object.
json scrubJob(const json& job, const std::string& home, const std::string& user) {
    json out = json::object();
    if (!job.is_object()) return out;
    for (const auto& [key, value] : job.items()) {
        if (promptKeys().count(lowered(key))) continue;
        if (value.is_string()) out[key] = scrub(value.get<std::string>(), false, home, user);
        else if (value.is_boolean()) out[key] = value;
        else if (value.is_number()) out[key] = tidy(value);
        else if (value.is_object()) out[key] = scrubJob(value, home, user);
    }
    return out;
}

// Each key is checked on its own: a missing or mistyped value leaves what the document already
// holds. An accepted list is written even when it is empty, and build then skips its own fallback
// for that key.
void merge(const json& studioAnswer, json& doc, const std::function<std::string(const std::string&)>& clean,
           const std::string& home, const std::string& user) {
    const json studio = unwrapStudio(studioAnswer);
    if (!studio.is_object()) return;
    static const std::regex uuid4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    // The pointers lead into the local studio copy, so they stay valid until merge returns.
    auto at = [&](const char* key) -> const json* {
        auto it = studio.find(key);
        return it == studio.end() ? nullptr : &*it;
    };
    // Copied without scrubbing, as the pattern admits nothing but a lowercase version 4 UUID.
    if (const json* v = at("install_id"); v && v->is_string() && std::regex_match(v->get<std::string>(), uuid4))
        doc["install_id"] = *v;
    if (const json* v = at("panel_version"); v && v->is_string() && !v->get<std::string>().empty())
        doc["panel_version"] = prefix(clean(v->get<std::string>()), 40);
    if (const json* v = at("memory_refusals"); v && v->is_number()) {
        // The clamp comes before the cast because converting a double outside the range of int is
        // undefined. 2.9 becomes 2, -3 becomes 0 and 12 becomes 10; a value that isn't finite
        // becomes 0.
        const double d = v->get<double>();
        doc["memory_refusals"] = std::isfinite(d) ? static_cast<int>(std::clamp(std::trunc(d), 0.0, 10.0)) : 0;
    }
    if (const json* v = at("models"); v && arrayOf(*v, &json::is_object)) {
        json models = json::array();
        // Looks at the first 40 entries; one without a usable name is skipped but still counts
        // toward the 40.
        for (size_t i = 0; i < v->size() && i < 40; ++i) {
            const json& m = (*v)[i];
            auto name = m.find("name");
            if (name == m.end() || !name->is_string() || name->get<std::string>().empty()) continue;
            json out{{"name", prefix(clean(name->get<std::string>()), 80)}};
            if (auto gb = m.find("gb"); gb != m.end() && gb->is_number()) out["gb"] = tidy(*gb);
            if (auto p = m.find("partial"); p != m.end() && p->is_boolean()) out["partial"] = *p;
            models.push_back(std::move(out));
        }
        doc["models"] = std::move(models);
    }
    if (const json* v = at("jobs"); v && arrayOf(*v, &json::is_object)) {
        json jobs = json::array();
        for (size_t i = 0; i < v->size() && i < 10; ++i) jobs.push_back(scrubJob((*v)[i], home, user));
        doc["jobs"] = std::move(jobs);
    }
    if (const json* v = at("recent_errors"); v && arrayOf(*v, &json::is_string)) {
        json lines = json::array();
        // Keeps the last 30: with 35 lines it starts at index 5. Scrubbing comes before the cut
        // because half an address might no longer match the scrub.
        for (size_t i = v->size() > 30 ? v->size() - 30 : 0; i < v->size(); ++i)
            lines.push_back(cut(clean((*v)[i].get<std::string>())));
        doc["recent_errors"] = std::move(lines);
    }
}

// Falls back to the first entry when none looks failed. A single non-object in the history means
// no job at all.
std::optional<json> lastJob(const json& status) {
    if (!status.is_object()) return std::nullopt;
    auto h = status.find("history");
    if (h == status.end() || !h->is_array() || h->empty()) return std::nullopt;
    if (!std::all_of(h->begin(), h->end(), [](const json& e) { return e.is_object(); })) return std::nullopt;

    auto textOf = [](const json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); };
    const json* chosen = &h->front();
    for (const json& entry : *h) {
        // The state key counts just when status is absent. "Failed" and "load_error" both match
        // after lowercasing, and a non-empty error text marks the entry whatever its status says.
        std::string word;
        if (auto s = entry.find("status"); s != entry.end()) word = textOf(*s);
        else if (auto st = entry.find("state"); st != entry.end()) word = textOf(*st);
        word = lowered(word);
        auto err = entry.find("error");
        const bool errorText = err != entry.end() && err->is_string() && !err->get<std::string>().empty();
        if (word.find("fail") != std::string::npos || word.find("error") != std::string::npos || errorText) {
            chosen = &entry;
            break;
        }
    }
    static const char* keys[] = {"id",    "type",  "kind",  "mode",   "model",   "engine", "tier",
                                 "quality", "status", "state", "error", "error_kind", "phase", "elapsed",
                                 "seconds", "width", "height", "frames", "steps",  "params"};
    // Strings leave here unscrubbed; build passes the job through scrubJob before it enters the
    // document.
    json out = json::object();
    for (const char* key : keys) {
        auto it = chosen->find(key);
        if (it == chosen->end()) continue;
        if (it->is_string()) out[key] = prefix(it->get<std::string>(), 600);
        else if (it->is_number() || it->is_boolean()) out[key] = *it;
        else if (it->is_object()) {
            json kept = json::object();
            for (const auto& [k, v] : it->items())
                if (!v.is_array()) kept[k] = v;
            out[key] = std::move(kept);
        }
    }
    if (out.empty()) return std::nullopt;
    return out;
}

json build(const SupportSystem& system, const std::optional<std::string>& log, const std::optional<json>& job,
           const std::string& home, const std::string& user, const std::optional<std::string>& screenName,
           const std::optional<json>& studio) {
    json doc{{"schema", schema},
             {"app_version", system.appVersion},
             {"edition", system.edition},
             {"distribution", "mac-app"},
             {"os", system.os},
             {"arch", architecture()},
             {"mac_model", system.macModel},
             {"chip", system.chip},
             {"ram_gb", system.ramGB},
             {"include_prompt", false},
             {"screen", screen(screenName)}};
    if (system.panelVersion) doc["panel_version"] = *system.panelVersion;
    if (system.engine) doc["engine"] = *system.engine;
    if (system.gpuCores) doc["gpu_cores"] = *system.gpuCores;
    if (system.diskFreeGB) doc["disk_free_gb"] = *system.diskFreeGB;
    if (system.modelsOn != "mac") doc["models_on"] = system.modelsOn;
    if (system.modelsFreeGB && system.modelsOn == "drive") doc["models_free_gb"] = *system.modelsFreeGB;

    auto clean = [&](const std::string& t) { return scrub(t, false, home, user); };
    // Runs after the system facts so the studio's panel_version wins, and before the fallbacks,
    // which test whether it set recent_errors or jobs.
    if (studio) merge(*studio, doc, clean, home, user);
    if (!doc.contains("recent_errors") && log && !log->empty()) {
        json lines = json::array();
        for (const auto& line : recentErrors(*log)) lines.push_back(cut(clean(line)));
        if (!lines.empty()) doc["recent_errors"] = std::move(lines);
    }
    if (!doc.contains("jobs") && job) doc["job"] = scrubJob(*job, home, user);
    // Has to come last: a key added after fit would not be counted against the size limit.
    return fit(std::move(doc));
}

}  // namespace ambrelle::SupportDiagnostics
