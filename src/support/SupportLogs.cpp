/*
 * Collects the log text for the diagnostics document. readLog takes the tail of one log and
 * appends a line for each recent image run, giving up older log lines to make room. The run lines
 * come from a state file beside the logs folder and are left out when analytics is turned off,
 * while the log itself is still read. Their values are copied by allow-list, so unexpected content
 * in the state file doesn't reach the text.
 */
#include <algorithm>
#include <cmath>
#include <set>

#include "platform/Env.hpp"
#include "support/LogTail.hpp"
#include "support/SupportDiagnostics.hpp"
#include "platform/OutsideJson.hpp"

namespace ambrelle::SupportDiagnostics {

using nlohmann::json;

namespace {

constexpr long long logMaxBytes = 262144;
constexpr size_t runFileMax = 32768;
// Must stay below logLines, because readLog subtracts the number of run lines from it in unsigned
// arithmetic.
constexpr size_t contextRuns = 16;

// Text ending in a newline yields a last empty element, which counts as a line: "a\nb\n" gives
// "a", "b" and "".
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::string joined(const std::vector<std::string>& lines, size_t from = 0) {
    std::string out;
    for (size_t i = from; i < lines.size(); ++i) {
        if (i > from) out += '\n';
        out += lines[i];
    }
    return out;
}

// Letter case is ignored, but other spellings such as "on" or "1 " with a space don't count as
// off.
bool analyticsOff() {
    auto v = platform::Env::get("AMBRELLE_ANALYTICS_DISABLED");
    if (!v) return false;
    std::string s = *v;
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s == "1" || s == "true" || s == "yes";
}

}  // namespace

// Returns nothing for input that is too large, isn't a JSON array or holds a single non-object.
// Keys outside the tables below are never copied.
std::vector<std::string> imageContext(const std::string& bytes) {
    static const std::vector<std::pair<std::string, std::set<std::string>>> listed = {
        {"model",
         {"Qwen/Qwen-Image-Edit-2511", "Qwen/Qwen-Image-Edit-2509", "Runpod/FLUX.2-klein-4B-mflux-4bit", "qwen",
          "qwen-edit", "brindlewick/ideogram-4-fp8", "tovemarl/Z-Image-Turbo-mflux-4bit"}},
        {"preset",
         {"auto", "qwen_edit_lightning_inline", "qwen_edit_inline", "qwen_edit_high_inline", "flux2_klein_inline",
          "ideogram4_inline"}},
        {"phase", {"unknown", "download", "load", "render"}},
        {"outcome", {"unknown", "completed", "failed", "cancelled", "timeout"}},
    };
    static const std::vector<std::tuple<std::string, double, double>> ranged = {
        {"width", 1, 16384},
        {"height", 1, 16384},
        {"references", 0, 3},
        {"quantization", 0, 16},
        {"steps", 1, 1000},
        {"exit_status", -255, 255},
        {"admission_available_gib", 0, 4096},
        {"spawn_available_gib", 0, 4096},
        {"started_unix", 0, 4102444800.0},
    };
    static const std::set<std::string> excerpts = {
        "std::bad_alloc",      "out of memory",
        "failed to allocate",  "insufficient memory",
        "std::runtime_error",  "SIGABRT",
        "MTLCommandBufferErrorDomain", "command buffer execution failed",
        "libc++abi: terminating", "Abort trap"};

    if (bytes.size() > runFileMax) return {};
    json runs = platform::parseOutsideJson(bytes);
    if (runs.is_discarded() || !runs.is_array()) return {};
    if (!std::all_of(runs.begin(), runs.end(), [](const json& r) { return r.is_object(); })) return {};

    std::vector<std::string> out;
    // Keeps the last 16 runs: with 20 in the file it starts at index 4.
    const size_t first = runs.size() > contextRuns ? runs.size() - contextRuns : 0;
    for (size_t i = first; i < runs.size(); ++i) {
        const json& run = runs[i];
        json line = json::object();
        // A missing, mistyped or unlisted value becomes "unknown", so these keys are present in
        // every line.
        for (const auto& [key, allowed] : listed) {
            auto it = run.find(key);
            line[key] = it != run.end() && it->is_string() && allowed.count(it->get<std::string>())
                            ? *it
                            : json("unknown");
        }
        // Both bounds are inclusive. A width of 0 or 20000 becomes null, while an accepted number
        // is copied as it stands and keeps its integer or floating type.
        for (const auto& [key, lo, hi] : ranged) {
            auto it = run.find(key);
            bool ok = it != run.end() && it->is_number();
            if (ok) {
                const double d = it->get<double>();
                ok = std::isfinite(d) && d >= lo && d <= hi;
            }
            line[key] = ok ? *it : json(nullptr);
        }
        json kept = json::array();
        if (auto it = run.find("native_excerpt"); it != run.end() && it->is_array()) {
            // Counts entries looked at, not entries kept, so a listed text in ninth place is
            // ignored even if the first eight were refused.
            size_t n = 0;
            for (const auto& e : *it) {
                if (n++ >= 8) break;
                if (e.is_string() && excerpts.count(e.get<std::string>())) kept.push_back(e);
            }
        }
        line["native_excerpt"] = kept;
        std::string text;
        try {
            text = line.dump();
        } catch (const json::exception&) {
            continue;
        }
        std::string escaped;
        // Writes "Qwen/Qwen-Image-Edit-2511" as "Qwen\/Qwen-Image-Edit-2511"; JSON reads both as
        // the same string.
        for (char c : text) {
            if (c == '/') escaped += '\\';
            escaped += c;
        }
        out.push_back("[image-diagnostics] " + escaped);
    }
    return out;
}

std::vector<std::string> localImageContext(const std::filesystem::path& dir) {
    if (analyticsOff()) return {};
    // With a trailing slash the parent of "/x/logs/" would be "/x/logs" itself, so empty last
    // parts are stripped before the sibling state folder is worked out.
    std::filesystem::path d = dir;
    while (d.has_relative_path() && d.filename().empty()) d = d.parent_path();
    const auto state = d.parent_path() / "state";
    std::error_code ec;
    // Settings that exist but can't be read or parsed count as a refusal. A missing file, or one
    // without a boolean analytics_enabled, leaves the run lines on.
    if (std::filesystem::exists(state / "panel_settings.json", ec)) {
        auto text = LogTail::head(state / "panel_settings.json", logMaxBytes);
        if (!text) return {};
        json settings = platform::parseOutsideJson(*text);
        if (settings.is_discarded() || !settings.is_object()) return {};
        auto it = settings.find("analytics_enabled");
        if (it != settings.end() && it->is_boolean() && !it->get<bool>()) return {};
    }
    // Asks for one byte more than imageContext accepts, so that an oversized file can fail its
    // size check instead of passing as one that just fits.
    auto runs = LogTail::head(state / "image-diagnostics.json", static_cast<long long>(runFileMax) + 1);
    if (!runs) return {};
    return imageContext(*runs);
}

std::optional<std::string> readLog(const std::filesystem::path& dir) {
    const auto context = localImageContext(dir);
    auto text = LogTail::read(dir / "panel.log", logMaxBytes);
    // The setup log stands in just when the panel log gives no text; the two are never mixed.
    if (!text) text = LogTail::read(dir / "setup.log", logMaxBytes);
    if (!text) {
        if (context.empty()) return std::nullopt;
        return joined(context);
    }
    if (context.empty()) return text;
    auto lines = splitLines(*text);
    const size_t keep = static_cast<size_t>(logLines) - context.size();
    const size_t from = lines.size() > keep ? lines.size() - keep : 0;
    return joined(lines, from) + "\n" + joined(context);
}

}  // namespace ambrelle::SupportDiagnostics
