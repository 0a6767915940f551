/*
 * Turns model state and command data into short texts for replies, and settles where captures
 * without a path go and how often a film takes a frame. The text functions depend on their
 * arguments alone. The private folder is the one shared state: it is made at the first request and
 * stays the same for the process.
 */
#include "automation/AutomationText.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <mutex>

#include "platform/Env.hpp"

namespace ambrelle::AutomationText {

std::string phase(const Phase& p) {
    using K = Phase::Kind;
    switch (p.kind()) {
        case K::running: return "running " + p.url();
        case K::plan: {
            const PlanData& d = *p.planData();
            return "plan " + d.verdict + " download=" + std::to_string(d.downloadTotal()) +
                   " need=" + std::to_string(d.need) + " free=" + std::to_string(d.free);
        }
        case K::linksMissing:
        case K::failed: return p.name() + "(" + p.text() + ")";
        default: return p.name();
    }
}

std::string bytes(const ByteProgress& b) {
    // An infinite or undefined rate is shown as 0, because converting it to an integer has no
    // defined result; 1234.9 becomes 1234.
    double r = std::isfinite(b.rate) ? std::trunc(b.rate) : 0;
    return b.id + " " + std::to_string(b.done) + "/" + std::to_string(b.total) +
           " rate=" + std::to_string(static_cast<long long>(r));
}

std::string step(const SetupStep& s) { return s.id + " " + s.state + " " + s.message; }

std::string window(long long number, const std::string& title) { return std::to_string(number) + " " + title; }

std::string list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += '"';
        for (char c : items[i]) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "]";
}

std::string keys(bool ctrl, bool alt, bool shift, bool cmd, const std::string& key) {
    std::string out;
    if (ctrl) out += "ctrl+";
    if (alt) out += "alt+";
    if (shift) out += "shift+";
    if (cmd) out += "cmd+";
    return out + (key == "\r" || key == "\n" ? "enter" : key);
}

std::string filmFrameName(long long millis, long long pid) {
    return std::to_string(millis) + "-" + std::to_string(pid) + ".png";
}

}  // namespace ambrelle::AutomationText

namespace ambrelle::AutomationPaths {

namespace {
bool usableBase(const std::string& dir) {
    struct stat st {};
    return !dir.empty() && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(dir.c_str(), W_OK) == 0;
}
}  // namespace

std::filesystem::path privateFolder() {
    static std::once_flag once;
    static std::filesystem::path folder;
    // The flag is spent even when no folder could be made, so later calls return the same empty
    // path and do not try again.
    std::call_once(once, [] {
        std::string base;
        for (const char* var : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
            auto v = platform::Env::nonEmpty(var);
            if (v && usableBase(*v)) {
                base = *v;
                break;
            }
        }
        if (base.empty()) base = "/tmp";
        // mkdtemp makes the folder 0700 under a name nobody can guess beforehand.
        std::string templ = base + "/ambrelle-automation-XXXXXX";
        // mkdtemp writes the final name over the XXXXXX in templ itself, hence the writable
        // buffer.
        if (::mkdtemp(templ.data())) folder = templ;
    });
    return folder;
}

double filmInterval(std::optional<double> every) {
    double e = every.value_or(0.5);
    // NaN compares false with everything, so the finite test is needed besides the lower bound; an
    // infinite interval also becomes 0.05.
    if (!std::isfinite(e) || e < 0.05) e = 0.05;
    return e;
}

}  // namespace ambrelle::AutomationPaths
