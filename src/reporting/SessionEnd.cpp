/*
 * Works out how the previous session ended from a few values kept in Defaults. arm() opens a
 * session's record, quitAsked() and cleanExit() update it, and last() reads it back at a later
 * launch, together with the boot time and the crash folder. last() has to run before arm(), which
 * overwrites the values it reads.
 */
#include <time.h>

#include <chrono>
#include <cmath>

#include "platform/Defaults.hpp"
#include "platform/Env.hpp"
#include "reporting/CrashCapture.hpp"
#include "reporting/Telemetry.hpp"
#include "setup/AppInfo.hpp"

namespace fs = std::filesystem;

namespace ambrelle::Telemetry::SessionEnd {

namespace {
double seconds(const timespec& t) { return double(t.tv_sec) + double(t.tv_nsec) / 1e9; }
double nowSince1970() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}
}  // namespace

fs::path crashFolder() { return CrashCapture::folder(); }

void arm(platform::Defaults& d) {
    d.set(openKey, true);
    d.set(quitKey, false);
    d.set(versionKey, AppInfo::version());
    d.set(bootKey, bootTime());
    d.set(startedKey, nowSince1970());
}

void quitAsked(platform::Defaults& d) { d.set(quitKey, true); }
void cleanExit(platform::Defaults& d) { d.set(openKey, false); }

double bootTime() {
    // Wall clock minus the time since boot (suspend included).
    timespec real{}, boot{};
    if (::clock_gettime(CLOCK_REALTIME, &real) != 0 || ::clock_gettime(CLOCK_BOOTTIME, &boot) != 0) return 0;
    return seconds(real) - seconds(boot);
}

// A file counts when it was modified at or after the session's start. A start of 0, meaning none
// was recorded, matches nothing, and neither does a folder that cannot be opened.
bool crashReport(double since, const std::optional<fs::path>& dir) {
    if (!(since > 0)) return false;
    std::error_code ec;
    for (fs::directory_iterator it(dir.value_or(crashFolder()), ec), end; !ec && it != end; it.increment(ec)) {
        auto name = it->path().filename().string();
        auto ext = it->path().extension().string();
        if (!name.starts_with("Ambrelle") || (ext != ".ips" && ext != ".crash")) continue;
        std::error_code tec;
        auto when = fs::last_write_time(it->path(), tec);
        if (tec) continue;  // an unreadable date is older than every session
        auto sys = fs::file_time_type::clock::to_sys(when);
        if (since <= std::chrono::duration<double>(sys.time_since_epoch()).count()) return true;
    }
    return false;
}

std::optional<std::string> cause(bool open, bool quitAsked, double bootThen, double bootNow, bool crashReport) {
    if (!open) return std::nullopt;
    // Tested before the quit request, so a crash on the way out still counts.
    if (crashReport) return "crash_report";
    if (quitAsked) return std::nullopt;
    // Boot time is derived from the wall clock and can shift a little: 1000 then 1003 passes as
    // the same boot, 1000 then 1010 is a restart. A 0 on either side means unknown and falls
    // through to killed.
    if (bootThen > 0 && bootNow > 0 && std::fabs(bootNow - bootThen) > 5) return "restart";
    return "killed";
}

Last last(platform::Defaults& d, const std::optional<fs::path>& crashDir) {
    bool open = d.boolValue(openKey, false);
    bool quit = d.boolValue(quitKey, false);
    double bootThen = d.doubleValue(bootKey, 0);
    double bootNow = bootTime();
    bool crashed = open && crashReport(d.doubleValue(startedKey, 0), crashDir);
    return {cause(open, quit, bootThen, bootNow, crashed), d.string(versionKey).value_or("")};
}

}  // namespace ambrelle::Telemetry::SessionEnd
