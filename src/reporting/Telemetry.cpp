// The analytics client: allow-lists, property cleaning, the usage log and the capture POST.
#include "reporting/Telemetry.hpp"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>

#include "platform/AtomicFile.hpp"
#include "platform/Bundle.hpp"
#include "platform/Defaults.hpp"
#include "platform/Env.hpp"
#include "platform/Http.hpp"
#include "reporting/Machine.hpp"
#include "reporting/TextBits.hpp"
#include "setup/AppInfo.hpp"
#include "studio/Paths.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace ambrelle::Telemetry {

std::function<bool()> isEnabled = [] { return false; };  // nothing leaves before start-up gives the choice
std::function<std::string()> edition = [] { return std::string("free"); };
std::optional<std::string> lastSessionCause;

const std::set<std::string> events = {"mac_launch", "mac_setup", "mac_engine", "mac_update", "mac_crash",
                                      "version_rollback"};
const std::set<std::string> steps = {"plan", "install", "models", "studio", "check"};
const std::set<std::string> outcomes = {"started", "ok", "failed", "exited", "found", "installed", "crashed"};

namespace {
std::mutex onceMu;
// Holds the event|onceKey pairs this process has already let through; onceMu guards it because
// events come from any thread.
std::set<std::string> once;

using reporting::trimmed;
using reporting::utf8Prefix;
}  // namespace

bool disabledByEnvironment() {
    return platform::Env::is("AMBRELLE_APP_TEST", "1") || platform::Env::is("AMBRELLE_ANALYTICS_DISABLED", "1");
}

// The variable, when set, settles the answer by itself: 0 means no even if the marker file exists.
// The marker, by default in the home folder, is looked at only without it.
bool isTestRig() {
    if (auto v = platform::Env::get("AMBRELLE_TEST_RIG")) return *v == "1";
    fs::path marker = platform::Env::nonEmpty("AMBRELLE_TEST_RIG_MARKER")
                          .value_or((fs::path(platform::Env::home()) / ".ambrelle-test-rig").string());
    std::error_code ec;
    return fs::exists(marker, ec);
}

// A value of only blanks counts as unset and falls back to the bundle property. If that is empty
// too, send() logs the event without posting it.
std::string key() {
    auto k = trimmed(platform::Env::get("AMBRELLE_ANALYTICS_KEY").value_or(""));
    return k.empty() ? platform::Bundle::property("analyticsKey") : k;
}

// Slashes at both ends are stripped because send() appends a path that starts with one: "//a/b/"
// becomes "a/b". With no host the address in send() has no scheme, fails the URI check and is not
// posted.
std::string host() {
    auto h = trimmed(platform::Env::get("AMBRELLE_ANALYTICS_HOST").value_or(""));
    if (h.empty()) h = platform::Bundle::property("analyticsHost");
    auto b = h.find_first_not_of('/');
    if (b == std::string::npos) return "";
    return h.substr(b, h.find_last_not_of('/') - b + 1);
}

fs::path logFile() { return Paths::home() / "state" / "mac-usage-log.jsonl"; }

// Accepts lower-case hex only, so installID() lowers the text before asking.
bool isUUID(const std::string& t) {
    if (t.size() != 36) return false;
    for (size_t i = 0; i < t.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        char c = t[i];
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Prefers the id in the panel settings file, then the one in Defaults, then makes a new one and
// stores it for later calls. A value that is not a UUID is skipped like a missing one, and so is a
// settings file that does not parse.
std::string installID() {
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    // Events are sent from any thread: the first sends of a fresh install must agree on one id.
    static std::mutex mu;
    std::lock_guard lk(mu);
    std::string text;
    if (platform::readFile(Paths::home() / "state" / "panel_settings.json", text)) {
        auto j = json::parse(text, nullptr, false);
        if (j.is_object() && j.contains("analytics_install_id") && j["analytics_install_id"].is_string())
            if (auto id = lower(j["analytics_install_id"].get<std::string>()); isUUID(id)) return id;
    }
    auto& d = platform::Defaults::standard();
    if (auto stored = d.string("telemetryInstallID"))
        if (auto id = lower(*stored); isUUID(id)) return id;
    auto id = Machine::newUUID();
    d.set("telemetryInstallID", id);
    return id;
}

// Names are compared in lower case, so Path and PATH are dropped along with path. Null, arrays,
// nested objects and non-finite numbers are left out too. Anything but an object gives an empty
// object.
json clean(const json& props) {
    static const std::set<std::string> deny = {"prompt", "path", "paths", "file",    "filename", "email", "user",
                                               "key",    "token", "home", "command", "env",      "text"};
    json out = json::object();
    if (!props.is_object()) return out;
    for (auto& [k, v] : props.items()) {
        if (k.starts_with("$")) continue;
        std::string lower = k;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (deny.contains(lower)) continue;
        if (v.is_boolean() || v.is_number_integer()) out[k] = v;
        else if (v.is_number_float() && std::isfinite(v.get<double>())) out[k] = v;
        else if (v.is_string()) out[k] = utf8Prefix(v.get<std::string>(), 120);
    }
    return out;
}

json body(const std::string& event, const json& props, const std::string& id) {
    return {{"api_key", key()}, {"event", event}, {"distinct_id", id}, {"properties", props},
            {"timestamp", Machine::isoNow()}};
}

// The order matters: allow-list and consent first, then the once-key, the local log and last the
// post. An event that stops for want of a key or a valid address has still been logged.
void send(const std::string& event, const json& props, const std::optional<std::string>& onceKey) {
    if (!events.contains(event)) return;
    if (disabledByEnvironment() || !isEnabled || !isEnabled()) return;
    // Checked after consent, so an event held back by the opt-out does not use up its once-key.
    if (onceKey) {
        std::lock_guard lk(onceMu);
        if (!once.insert(event + "|" + *onceKey).second) return;
    }
    json p = clean(props);
    // These are added after clean(), which would strip the $ name, and so that a caller's property
    // cannot replace them.
    p["distribution"] = "mac-app";
    p["edition"] = edition ? edition() : "";
    p["app_version"] = AppInfo::version();
    p["app_build"] = AppInfo::build();
    p["os_version"] = osVersion();
    p["chip_family"] = chipFamily();
    p["ram_gb"] = Machine::ramGB();
    p["$process_person_profile"] = false;
    if (isTestRig()) p["test_rig"] = true;
    std::string record;
    try {
        record = body(event, p, installID()).dump();
    } catch (const json::exception&) {
        return;  // text that is not UTF-8
    }
    appendLog(record);
    std::string k = key();
    if (k.empty()) return;
    std::string url = host() + "/i/v0/e/";
    if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) return;
    platform::Http::Request r;
    r.method = "POST";
    r.url = url;
    r.body = record;
    r.contentType = "application/json";
    r.headers["User-Agent"] = "ambrelle-mac-analytics";
    r.timeoutSeconds = 3;
    r.useProxy = !Machine::isLoopback(url);
    // The thread owns a copy of the request and may outlive this call. The result is not looked at
    // and a failed post is not repeated.
    std::thread([r] { platform::Http::send(r); }).detach();
}

void appendLog(const std::string& record) {
    auto j = json::parse(record, nullptr, false);
    if (!j.is_object()) return;
    // The record is the one that gets posted, so the key has to come out before the line reaches
    // the disk.
    j.erase("api_key");
    std::string line = j.dump() + "\n";  // objects keep their keys sorted
    auto file = logFile();
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    // The limit is tested before the write, so the last line may carry the file past it; after
    // that new lines are dropped for as long as the file stays that large. A missing file sets ec
    // and is created below.
    if (!ec && size > static_cast<std::uintmax_t>(logMaxBytes)) return;
    fs::create_directories(file.parent_path(), ec);
    // One append per line: a log, not a state file, so it grows in place.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    [[maybe_unused]] auto n = ::write(fd, line.data(), line.size());
    ::close(fd);
}

void resetOnceForTesting() {
    std::lock_guard lk(onceMu);
    once.clear();
}

}  // namespace ambrelle::Telemetry
