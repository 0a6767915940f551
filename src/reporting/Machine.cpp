/*
 * Answers small questions about the host from uname, sysconf, /proc and the clock, and makes
 * random ids. The functions share no state and can be called in any order. Those that read
 * hardware or kernel facts fall back to zeros or an empty string when the system gives no answer.
 */
#include "reporting/Machine.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>

#include "platform/Crypto.hpp"

namespace ambrelle::Machine {

long long ramGB() {
    long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || size <= 0) return 0;
    // Multiplies as unsigned 64-bit and shifts by 30 for whole GiB: 4194304 pages of 4096 bytes
    // give 16.
    return static_cast<long long>((static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(size)) >> 30);
}

std::string kernelVersion(int parts) {
    utsname u{};
    int n[3] = {0, 0, 0};
    // Parts the release lacks stay 0, so "6.8-rc1" asked for three parts gives "6.8.0".
    if (::uname(&u) == 0) std::sscanf(u.release, "%d.%d.%d", &n[0], &n[1], &n[2]);
    std::string out = std::to_string(n[0]);
    for (int p = 1; p < parts && p < 3; ++p) out += "." + std::to_string(n[p]);
    return out;
}

std::string cpuBrand() {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("model name")) continue;
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        auto v = line.substr(colon + 1);
        v.erase(0, v.find_first_not_of(" \t"));
        return v;
    }
    return "";
}

std::string arch() {
    utsname u{};
    return ::uname(&u) == 0 ? u.machine : "";
}

std::string newUUID() {
    auto b = platform::Crypto::randomBytes(16);
    // Marks the UUID as version 4 here and sets the standard variant bits in byte 8: 0xff becomes
    // 0x4f here and 0xbf there.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
    char s[37];
    std::snprintf(s, sizeof s, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return s;
}

double wallNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string isoNow() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char s[32];
    std::strftime(s, sizeof s, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return s;
}

bool isLoopback(const std::string& url) {
    for (const char* p : {"http://127.", "https://127.", "http://localhost", "https://localhost", "http://[::1]",
                          "https://[::1]"})
        if (url.starts_with(p)) return true;
    return false;
}

}  // namespace ambrelle::Machine
