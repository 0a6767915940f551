/*
 * Appends each measured duration as a line of JSON to a log file. record() builds the line from
 * the key, the rounded seconds, the current time and the app version, then passes it to a writer
 * that opens and closes the file on each call. A file that cannot be opened or written is passed
 * over without a report.
 */
#include "setup/Timing.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "app/Fmt.hpp"
#include "platform/Bundle.hpp"
#include "setup/ModelsManager.hpp"
#include "studio/Paths.hpp"

namespace ambrelle::Timing {

namespace {

std::string appVersion() { return platform::Bundle::property("CFBundleShortVersionString", "0"); }

void appendOnce(const std::string& text, const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    // O_APPEND puts each write at the current end of the file, so earlier lines are kept.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // write() may take fewer bytes than asked, so the loop goes on with the rest.
        p += n;
        left -= static_cast<size_t>(n);
    }
    ::close(fd);
}

}  // namespace

std::filesystem::path file() { return Paths::logs() / "timings.jsonl"; }

std::string line(const std::string& key, double seconds, const std::string& at, const std::string& app) {
    // NaN and infinity have no whole-number value to round to, so they are logged as 0.
    const long long s = std::isfinite(seconds) ? std::llround(seconds) : 0;
    // Keys in a fixed order, so the line is built by hand; the values go through the encoder.
    return "{\"key\":" + nlohmann::json(key).dump() + ",\"s\":" + std::to_string(s) +
           ",\"at\":" + nlohmann::json(at).dump() + ",\"app\":" + nlohmann::json(app).dump() + "}";
}

void record(const std::string& key, double seconds) {
    appendOnce(line(key, seconds, Fmt::isoNowUTC(), appVersion()) + "\n", file());
}

}  // namespace ambrelle::Timing
