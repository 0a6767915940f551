/*
 * Collects facts about the machine from uname, sysconf, /proc and /sys and joins them with the app
 * details the caller passes in. currentSystem fills the record through the small readers above it.
 * A fact that cannot be read becomes an empty string, a zero, a fallback text or no value, so one
 * failed source does not stop the rest.
 */
#include "support/SupportSystem.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "platform/Volumes.hpp"

namespace ambrelle::SupportDiagnostics {

namespace {

std::string trimmed(std::string s) {
    const char* ws = " \t\r\n";
    // A blank string is emptied here; the next erase then gets npos + 1, which wraps to 0 and
    // erases nothing.
    s.erase(0, s.find_first_not_of(ws) == std::string::npos ? s.size() : s.find_first_not_of(ws));
    s.erase(s.find_last_not_of(ws) + 1);
    return s;
}

std::string osVersion() {
    utsname u{};
    if (::uname(&u) != 0) return "Linux";
    std::smatch m;
    const std::string release = u.release;
    // Takes up to three leading numbers and fills the absent ones with 0, so release "6.8-rc1"
    // becomes "6.8.0" after the system name.
    static const std::regex numbers(R"(^(\d+)(?:\.(\d+))?(?:\.(\d+))?)");
    if (!std::regex_search(release, m, numbers)) return std::string(u.sysname);
    auto part = [&](int i) { return m[i].matched ? m[i].str() : std::string("0"); };
    return std::string(u.sysname) + " " + part(1) + "." + part(2) + "." + part(3);
}

}  // namespace

std::string cpuBrand() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        // The first line with either prefix and a colon wins, so later cores are not read.
        if (line.rfind("model name", 0) == 0 || line.rfind("Model", 0) == 0) {
            auto colon = line.find(':');
            if (colon != std::string::npos) return trimmed(line.substr(colon + 1));
        }
    }
    return "";
}

std::string hardwareModel() {
    std::ifstream in("/sys/devices/virtual/dmi/id/product_name");
    std::string line;
    // If the file cannot be opened, line stays empty and so does the result.
    std::getline(in, line);
    return trimmed(line);
}

std::string architecture() {
    utsname u{};
    if (::uname(&u) != 0) return "";
    const std::string m = u.machine;
    return m == "aarch64" ? "arm64" : m;
}

std::optional<int> freeGB(const std::filesystem::path& folder) {
    std::error_code ec;
    // The error_code overload keeps a failed lookup from throwing; it counts as a folder that does
    // not exist.
    if (!std::filesystem::exists(folder, ec)) return std::nullopt;
    auto f = platform::Volumes::facts(folder);
    if (!f.ok) return std::nullopt;
    // Rounds down: 1,999,999,999 free bytes give 1.
    return static_cast<int>(f.free / 1000000000LL);
}

SupportSystem currentSystem(const std::string& appVersion, std::optional<std::string> panelVersion,
                            std::optional<std::string> engine, const std::string& edition,
                            const std::filesystem::path& home, const std::string& modelsOn,
                            std::optional<int> modelsFreeGB) {
    SupportSystem s;
    s.appVersion = appVersion;
    s.panelVersion = std::move(panelVersion);
    s.engine = std::move(engine);
    s.edition = edition;
    s.os = osVersion();
    s.chip = cpuBrand();
    if (s.chip.empty()) s.chip = "Apple Silicon";
    s.macModel = hardwareModel();
    const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
    // Widened to long long before multiplying, then cut to whole units of 2^30 bytes: 4,194,304
    // pages of 4,096 bytes give 16. sysconf returns -1 when it has no answer, which ends as 0.
    s.ramGB = pages > 0 && page > 0 ? static_cast<int>((static_cast<long long>(pages) * page) >> 30) : 0;
    s.gpuCores = std::nullopt;  // no GPU core count is published on this platform
    // A path ending in a slash has an empty file name, and its parent is the same folder:
    // "/data/app/" must first become "/data/app" for the parent below to be "/data".
    std::filesystem::path h = home;
    while (h.has_relative_path() && h.filename().empty()) h = h.parent_path();
    s.diskFreeGB = freeGB(h.parent_path());
    s.modelsOn = modelsOn;
    s.modelsFreeGB = modelsFreeGB;
    return s;
}

}  // namespace ambrelle::SupportDiagnostics
