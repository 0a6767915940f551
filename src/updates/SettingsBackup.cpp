/*
 * Each backup carries its bookkeeping in its file name: both version strings, cut down to a few
 * character classes, and the time in seconds. A successful copy is followed at once by pruning of
 * the same folder, which reads the seconds back from the names and deletes from the oldest end. No
 * index or state is kept between calls, so the name format written by one half must stay readable
 * by the other.
 */
#include "updates/SettingsBackup.hpp"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

namespace ambrelle::SettingsBackup {

namespace fs = std::filesystem;

namespace {

// Letters, numbers (Unicode) and "." only.
std::string clean(const std::string& s) {
    std::string out;
    const char* p = s.c_str();
    const char* end = p + s.size();
    while (p < end) {
        gunichar c = g_utf8_get_char_validated(p, end - p);
        // -1 marks a malformed sequence and -2 one cut off by the end of the string. Skipping a
        // single byte lets decoding pick up again at the next valid character.
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            ++p;
            continue;
        }
        const char* next = g_utf8_next_char(p);
        // Separators are dropped too, so "1.4-beta/2" becomes "1.4beta2" and cannot add a path
        // level to the file name.
        if (c == '.' || g_unichar_isalnum(c)) out.append(p, next);
        p = next;
    }
    return out;
}

// The seconds at the end of "settings-…-<seconds>.json"; none for other names.
std::optional<std::int64_t> stamp(const std::string& name) {
    if (name.rfind("settings-", 0) != 0 || name.size() < 6 || name.substr(name.size() - 5) != ".json")
        return std::nullopt;
    const std::string stem = name.substr(0, name.size() - 5);
    // The last dash counts, since the name holds several: "settings-1.2-to-1.3-1700.json" gives
    // 1700.
    const auto dash = stem.rfind('-');
    if (dash == std::string::npos) return std::nullopt;
    std::int64_t n = 0;
    auto r = std::from_chars(stem.data() + dash + 1, stem.data() + stem.size(), n);
    // The digits must reach the end of the stem; "17x" or nothing after the dash yields none.
    if (r.ec != std::errc() || r.ptr != stem.data() + stem.size()) return std::nullopt;
    return n;
}

}  // namespace

std::optional<fs::path> backUp(const fs::path& home, const std::string& from, const std::string& to,
                               std::int64_t nowSeconds) {
    std::error_code ec;
    const fs::path source = home / "state" / "panel_settings.json";
    if (!fs::exists(source, ec)) return std::nullopt;
    const fs::path folder = home / "backups";
    fs::create_directories(folder, ec);
    const fs::path target =
        folder / ("settings-" + clean(from) + "-to-" + clean(to) + "-" + std::to_string(nowSeconds) + ".json");
    // With skip_existing, a target that is already there makes copy_file return false without an
    // error. A second call for the same versions within one second therefore returns none and
    // leaves the first copy untouched.
    if (!fs::copy_file(source, target, fs::copy_options::skip_existing, ec) || ec) return std::nullopt;
    prune(folder, target);
    return target;
}

void prune(const fs::path& folder, const fs::path& justWritten, size_t keep) {
    struct Entry {
        std::int64_t stamp;
        std::string name;
    };
    std::vector<Entry> all;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("settings-", 0) != 0) continue;
        // Names without a readable stamp count as oldest, so a stray file never pushes out a backup.
        all.push_back({stamp(name).value_or(-1), name});
    }
    if (ec) return;  // a listing error: delete nothing
    std::sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) {
        return a.stamp != b.stamp ? a.stamp < b.stamp : a.name < b.name;
    });
    if (all.size() <= keep) return;
    const std::string fresh = justWritten.filename().string();
    size_t extra = all.size() - keep;
    for (const auto& e : all) {
        if (extra == 0) break;
        // The fresh file is passed over without lowering extra, so the next oldest goes instead.
        if (e.name == fresh) continue;
        fs::remove(folder / e.name, ec);
        // Counted even when the removal failed, so a file that cannot be deleted does not cost a
        // newer backup its place.
        --extra;
    }
}

}  // namespace ambrelle::SettingsBackup
