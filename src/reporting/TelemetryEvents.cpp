// The launch, step and update events, and the coarse buckets their properties are made of.
#include <algorithm>
#include <array>
#include <string_view>

#include "platform/Defaults.hpp"
#include "platform/Env.hpp"
#include "reporting/Machine.hpp"
#include "reporting/Reporter.hpp"
#include "reporting/Telemetry.hpp"
#include "setup/AppInfo.hpp"

using nlohmann::json;

namespace ambrelle::Telemetry {

namespace {
std::string lowered(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}
}  // namespace

// Sends mac_update and mac_crash where they apply, then mac_launch. It reads the previous session
// through SessionEnd::last(), so it must run before SessionEnd::arm() rewrites that record.
void launched(bool firstInstall, bool secondCopy) {
    auto& d = platform::Defaults::standard();
    json props = {{"first_launch", firstInstall}};
    if (secondCopy) props["second_copy"] = true;
    const std::string running = AppInfo::version();
    auto previous = d.string("telemetryLastAppVersion");
    if (previous && !previous->empty() && *previous != running) {
        props["previous_app_version"] = *previous;
        send("mac_update",
             {{"stage", "installed"}, {"outcome", "ok"}, {"from_version", *previous}, {"to_version", running}});
    }
    d.set("telemetryLastAppVersion", running);
    lastSessionCause.reset();
    // For a second copy the open flag may belong to the copy still running, which would read as a
    // killed session, so the record is not consulted.
    if (!secondCopy) {
        auto last = SessionEnd::last(d);
        lastSessionCause = last.cause;
        if (last.cause == "crash_report" || last.cause == "killed") {
            json crash = {{"outcome", "crashed"}, {"cause", *last.cause}};
            if (!last.version.empty()) crash["died_version"] = last.version;
            send("mac_crash", crash);
        } else if (last.cause == "restart") {
            // A machine restart is not sent as mac_crash; it travels as a property of the launch
            // event.
            props["last_session"] = "restart";
        }
    }
    send("mac_launch", props);
}

// Unknown step or outcome names are dropped here, while the event name is checked later by send().
// The message is used only for failed and exited, as an error class and a redacted signature.
void step(const std::string& event, const std::string& stepName, const std::string& outcome,
          const std::optional<std::string>& message, std::optional<double> seconds, const json& extra) {
    if (!steps.contains(stepName) || !outcomes.contains(outcome)) return;
    json props = {{"step", stepName}, {"outcome", outcome}};
    if (outcome == "failed" || outcome == "exited") {
        std::string m = message.value_or("");
        props["error_class"] = errorClass(m);
        if (auto sig = redact(m); !sig.empty()) props["error_signature"] = sig;
    }
    if (seconds) props["seconds_bucket"] = secondsBucket(*seconds);
    // Copied last, so an extra property replaces a built-in one of the same name; send() still
    // cleans the result.
    if (extra.is_object())
        for (auto& [k, v] : extra.items()) props[k] = v;
    std::optional<std::string> once;
    // A started or ok step goes out once per launch for each event, with a key such as
    // "models|ok". The other outcomes carry no once-key and are sent each time.
    if (outcome == "started" || outcome == "ok") once = stepName + "|" + outcome;
    send(event, props, once);
}

// The version is the once-key, so repeated checks that find the same version send one event per
// launch.
void updateFound(const std::string& version) {
    send("mac_update", {{"stage", "check"}, {"outcome", "found"}, {"to_version", version}}, version);
}

void updateFailed(const std::string& domain, long long code) {
    auto& d = platform::Defaults::standard();
    const std::string k = "telemetryUpdateFailed." + domain + "." + std::to_string(code);
    // The stamp is kept per domain and code, so the same failure is held back for 21600 seconds,
    // six hours, while a different code goes out at once.
    if (d.has(k) && Machine::wallNow() - d.doubleValue(k) < 21600) return;
    // send() tests this again, but without the test here an opted-out run would write a stamp that
    // holds back the first event after opting in.
    if (disabledByEnvironment() || !isEnabled || !isEnabled()) return;
    d.set(k, Machine::wallNow());
    send("mac_update", {{"stage", "check"}, {"outcome", "failed"}, {"error_domain", domain}, {"error_code", code}});
}

// Returns the first standalone M-number with its optional tier: "Apple M2 Max" gives "M2 Max". The
// M in "AMD" is passed over because a letter stands before it. An empty brand gives "unknown", and
// one without a match "non-apple-silicon".
std::string chipFamily(const std::optional<std::string>& brand) {
    std::string b = brand ? *brand : Machine::cpuBrand();
    // \bM[0-9]+( (Pro|Max|Ultra))?\b
    auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (size_t i = 0; i < b.size(); ++i) {
        if (b[i] != 'M' || (i > 0 && word(b[i - 1]))) continue;
        size_t p = i + 1;
        while (p < b.size() && std::isdigit(static_cast<unsigned char>(b[p]))) ++p;
        if (p == i + 1) continue;
        size_t end = p;
        // A tier must end at a word boundary: "M1 Processor" gives "M1", since the letter after "
        // Pro" belongs to a longer word.
        for (std::string_view tier : {" Pro", " Max", " Ultra"})
            if (b.compare(p, tier.size(), tier) == 0 && (p + tier.size() >= b.size() || !word(b[p + tier.size()]))) {
                end = p + tier.size();
                break;
            }
        if (end < b.size() && word(b[end])) continue;
        return b.substr(i, end - i);
    }
    return b.empty() ? "unknown" : "non-apple-silicon";
}

std::string osVersion() { return Machine::kernelVersion(2); }

// Upper bounds are exclusive: 30 gives "30s-2m" and 5400 gives ">90m".
std::string secondsBucket(double s) {
    if (s < 30) return "<30s";
    if (s < 120) return "30s-2m";
    if (s < 600) return "2-10m";
    if (s < 1800) return "10-30m";
    if (s < 5400) return "30-90m";
    return ">90m";
}

std::string errorClass(const std::string& message) {
    // A marker is found as a substring, or as a whole word when it would sit inside common words
    // ("port" in import, report, support).
    struct Marker {
        const char* text;
        bool word = false;
        Marker(const char* t, bool w = false) : text(t), word(w) {}
    };
    struct Class {
        const char* name;
        std::vector<Marker> markers;
    };
    // The first class with a matching marker wins, so the order is part of the result: "connection
    // timed out" is network, not timeout. Markers must be lower case, because the message is
    // lowered before the search.
    static const std::vector<Class> classes = {
        {"disk_full", {"disk_full", "no space", "disk full", "disk is full", "enospc", "not enough space"}},
        {"permission", {"permission", "denied", "not permitted", "eacces", "eperm", "read-only"}},
        {"network", {"network", "connection", "could not resolve", "dns", "offline", "unreachable", "ssl", "certificate"}},
        {"timeout", {"timeout", "timed out"}},
        {"port_busy", {"port_busy", "address already in use", "eaddrinuse", {"port", true}, {"ports", true}}},
        {"download_failed", {"download_failed", "download"}},
        {"model_corrupt", {"model_corrupt", "corrupt", "checksum", "hash mismatch"}},
        {"venv_broken", {"venv_broken", "venv", "virtualenv", "python", "pip "}},
        {"studio_missing", {"studio_missing", "could not find the installed studio", "not installed"}},
        {"stopped", {"stopped", "cancelled", "canceled"}},
        {"studio_exit", {"studio_exit", "exited", "exit status", "exit code"}},
    };
    auto m = lowered(message);
    auto letter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    auto found = [&](const Marker& k) {
        std::string_view t = k.text;
        // The search goes on after a hit inside a longer word: in "import: port 80" the first
        // "port" is refused and the second accepted.
        for (size_t at = m.find(t); at != std::string::npos; at = m.find(t, at + 1)) {
            if (!k.word) return true;
            bool before = at > 0 && letter(m[at - 1]), after = at + t.size() < m.size() && letter(m[at + t.size()]);
            if (!before && !after) return true;
        }
        return false;
    };
    for (auto& c : classes)
        for (auto& marker : c.markers)
            if (found(marker)) return c.name;
    return message.empty() ? "unknown" : "other";
}

std::string redact(const std::string& message) {
    // The report scrubber first (home, user name, e-mail, ids, tokens), then any word naming a path.
    std::string s = Reporter::scrub(message), out;
    for (size_t i = 0; i < s.size();) {
        size_t end = s.find_first_of(" \t\r\n", i);
        if (end == std::string::npos) end = s.size();
        std::string word = s.substr(i, end - i);
        // One slash anywhere is enough, so "and/or" is replaced just like "/tmp/x".
        out += word.find('/') != std::string::npos ? "<path>" : word;
        // Separators are copied as they are, since the loop below splits on the newlines.
        if (end < s.size()) out += s[end];
        i = end + 1;
    }
    size_t i = 0;
    while (i <= out.size()) {
        size_t end = out.find('\n', i);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(i, end - i);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The first line that does not mention a prompt is the result; if every line does, the
        // result is empty.
        if (lowered(line).find("prompt") == std::string::npos) {
            size_t cut = 0, n = 0;
            while (cut < line.size()) {
                // Counts characters, not bytes: UTF-8 continuation bytes are skipped in the count,
                // so the cut falls before the 121st character and not inside one.
                if ((static_cast<unsigned char>(line[cut]) & 0xC0) != 0x80 && n++ == 120) break;
                ++cut;
            }
            return line.substr(0, cut);
        }
        i = end + 1;
    }
    return "";
}

// Passes on the app's own install id, so that the studio can use the same one.
std::map<std::string, std::string> studioEnvironment() {
    std::map<std::string, std::string> env = {{"AMBRELLE_ANALYTICS_INSTALL_ID", installID()},
                                              {"AMBRELLE_APP_BUILD", AppInfo::build()}};
    // The studio honours the same opt-out and test-rig switches as the app.
    for (const char* name : {"AMBRELLE_ANALYTICS_DISABLED", "AMBRELLE_TEST_RIG"})
        if (auto v = platform::Env::nonEmpty(name)) env[name] = *v;
    return env;
}

}  // namespace ambrelle::Telemetry
