/*
 * Gathers the byte sizes expected of model files into one table, keyed three ways: by path inside
 * the store, by repository key plus path, and by blob name. loadSizeTable drives it and reads its
 * sources in falling order of trust: sizes declared by the caller, marker files found in the
 * store, then two JSON files in the code folder that findCodeDir picks. Since put keeps the first
 * value for a key, that reading order decides which source wins. Exact sizes and lower bounds are
 * held in separate maps, so a file may have both.
 */
#include "setup/ModelSizes.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>

#include "platform/AtomicFile.hpp"

namespace ambrelle::ModelStore {

namespace {

using json = nlohmann::json;

// An empty folder or "." stands for the store's root, where a name is already the full key. With
// folder "a/b" the name "c.bin" becomes "a/b/c.bin".
std::string join(const std::string& name, const std::string& folder) {
    if (folder.empty() || folder == ".") return name;
    return folder + "/" + name;
}

// emplace leaves an existing key as it is, so an earlier source is never overruled by a later one.
// Assigning instead would turn the precedence round.
void put(std::map<std::string, std::int64_t>& m, const std::string& key, std::int64_t v) { m.emplace(key, v); }

// An unreadable file gives a null value and malformed text a discarded one, as parsing runs with
// exceptions off. Both fail is_object(), so callers need just that one test.
json readJson(const fs::path& p) {
    std::string text;
    if (!platform::readFile(p, text)) return json();
    return json::parse(text, nullptr, false);
}

// A JSON number as a byte count: integers as they are, other numbers cut to a whole number.
std::optional<std::int64_t> count(const json& v) {
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(u);
    }
    if (v.is_number_float()) {
        double d = v.get<double>();
        // The negated form also turns away NaN, for which both comparisons are false. The bounds
        // lie just inside the 64-bit range, so the cast below cannot overflow.
        if (!(d > -9.2e18 && d < 9.2e18)) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

// Accepts an optional sign and then digits to the very end. "", "+", "12a" and a number too large
// for 64 bits give nothing.
std::optional<std::int64_t> decimal(const std::string& s) {
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    if (i == s.size()) return std::nullopt;
    // from_chars takes a minus sign of its own, so without this check "+-5" would pass as a
    // number.
    for (size_t k = i; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9') return std::nullopt;
    std::int64_t v = 0;
    auto r = std::from_chars(s.data() + i, s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return neg ? -v : v;
}

// Names in a marker are relative to the folder the marker lies in. A line "42", tab, "c.bin" in
// "a/.ambrelle_complete" sets 42 for "a/c.bin".
void readMarkers(SizeTable& t, const fs::path& movedRoot, const std::vector<Entry>& entries) {
    for (const auto& e : entries) {
        if (e.kind != Kind::file) continue;
        const auto slash = e.rel.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : e.rel.substr(0, slash);
        const std::string name = slash == std::string::npos ? e.rel : e.rel.substr(slash + 1);
        if (name == "ambrelle_quant_manifest.json") {
            json j = readJson(movedRoot / e.rel);
            if (!j.is_object() || !j.contains("files") || !j["files"].is_object()) continue;
            for (auto& [file, v] : j["files"].items()) {
                if (!v.is_object() || !v.contains("bytes")) continue;
                auto n = count(v["bytes"]);
                if (n && *n > 0) put(t.exactByRel, join(file, folder), *n);
            }
        } else if (name == ".ambrelle_complete") {
            std::string text;
            if (!platform::readFile(movedRoot / e.rel, text)) continue;
            size_t i = 0;
            while (i < text.size()) {
                size_t j = text.find('\n', i);
                // A last line without a newline ends at the end of the text; i then moves past the
                // size and the loop stops.
                if (j == std::string::npos) j = text.size();
                std::string line = text.substr(i, j - i);
                i = j + 1;
                if (line.empty()) continue;
                // Only the first tab separates size from name, so a name may hold further tabs.
                auto tab = line.find('\t');
                if (tab == std::string::npos) continue;
                auto n = decimal(line.substr(0, tab));
                if (!n || *n < 1) continue;
                put(t.exactByRel, join(line.substr(tab + 1), folder), *n);
            }
        }
    }
}

void readRequired(SizeTable& t, const fs::path& code) {
    json j = readJson(code / "required_files.json");
    if (!j.is_object()) return;
    // The lower bound for listed files when the description gives no numeric one.
    std::int64_t min = 1024;
    if (j.contains("min_size_bytes"))
        if (auto n = count(j["min_size_bytes"])) min = *n;
    if (!j.contains("repos") || !j["repos"].is_array()) return;
    for (auto& repo : j["repos"]) {
        if (!repo.is_object()) continue;
        std::string localDir = repo.contains("local_dir") && repo["local_dir"].is_string()
                                   ? repo["local_dir"].get<std::string>()
                                   : "";
        // Cuts the 11 characters of the prefix so that keys match paths relative to the store:
        // "mlx_models/x" becomes "x".
        if (localDir.rfind("mlx_models/", 0) == 0) localDir = localDir.substr(11);
        // Stays unset without a repository id; the repository then adds entries by store path
        // only.
        std::optional<std::string> key;
        if (repo.contains("repo_id") && repo["repo_id"].is_string() && !repo["repo_id"].get<std::string>().empty())
            key = repoKey(repo["repo_id"].get<std::string>());
        if (repo.contains("file_sizes") && repo["file_sizes"].is_object()) {
            for (auto& [name, v] : repo["file_sizes"].items()) {
                auto n = count(v);
                if (!n || *n <= 0) continue;
                if (!localDir.empty()) put(t.exactByRel, localDir + "/" + name, *n);
                if (key) put(t.exactByRepoPath, *key + "/" + name, *n);
            }
        }
        // Records one lower bound for every name in the given list, under each key the repository
        // has.
        auto mins = [&](const char* member, std::int64_t value) {
            if (!repo.contains(member) || !repo[member].is_array()) return;
            for (auto& f : repo[member]) {
                if (!f.is_string()) continue;
                const std::string name = f.get<std::string>();
                if (!localDir.empty()) put(t.minByRel, localDir + "/" + name, value);
                if (key) put(t.minByRepoPath, *key + "/" + name, value);
            }
        };
        // Runs before the sidecars, so a name in both lists keeps this bound. A sidecar merely has
        // to be non-empty.
        mins("files", min);
        mins("sidecars", 1);
    }
}

// Here "repos" is an object keyed by repository id, not an array. Path and blob are taken
// independently, so an entry with just one of them still counts.
void readMirror(SizeTable& t, const fs::path& code) {
    json j = readJson(code / "scripts" / "hf_mirror_catalog.json");
    if (!j.is_object() || !j.contains("repos") || !j["repos"].is_object()) return;
    for (auto& [id, repo] : j["repos"].items()) {
        if (!repo.is_object() || !repo.contains("files") || !repo["files"].is_array()) continue;
        const std::string key = repoKey(id);
        for (auto& f : repo["files"]) {
            if (!f.is_object() || !f.contains("size")) continue;
            auto n = count(f["size"]);
            if (!n || *n <= 0) continue;
            if (f.contains("path") && f["path"].is_string() && !f["path"].get<std::string>().empty())
                put(t.exactByRepoPath, key + "/" + f["path"].get<std::string>(), *n);
            if (f.contains("blob") && f["blob"].is_string() && !f["blob"].get<std::string>().empty())
                put(t.exactByBlob, f["blob"].get<std::string>(), *n);
        }
    }
}

// The error-code form makes an unreachable folder count as one without the file, not as an
// exception.
bool hasRequired(const fs::path& dir) {
    std::error_code ec;
    return fs::exists(dir / "required_files.json", ec);
}

}  // namespace

std::string repoKey(const std::string& repoId) {
    std::string out = "models--";
    for (char c : repoId) {
        if (c == '/') out += "--";
        else out += c;
    }
    return out;
}

// Tries the explicit folder, then app/current, then the other folders in app from newest to
// oldest. An explicit folder lacking required_files.json is passed over, not treated as an error.
std::optional<fs::path> findCodeDir(const fs::path& home, const std::optional<fs::path>& explicitDir) {
    if (explicitDir && hasRequired(*explicitDir)) return explicitDir;
    const fs::path current = home / "app" / "current";
    if (hasRequired(current)) return current;
    std::error_code ec;
    fs::directory_iterator it(home / "app", ec), end;
    if (ec) return std::nullopt;
    struct Child {
        fs::path path;
        std::optional<fs::file_time_type> date;
    };
    std::vector<Child> children;
    for (; it != end; it.increment(ec)) {
        // A listing that breaks off still leaves the children found so far to choose from.
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (!name.empty() && name[0] == '.') continue;
        std::error_code tec;
        auto date = fs::last_write_time(it->path(), tec);
        children.push_back({it->path(), tec ? std::nullopt : std::optional(date)});
    }
    // The listing's own order is kept for equal dates; sort names first so that order is stable.
    std::sort(children.begin(), children.end(), [](const Child& a, const Child& b) { return a.path < b.path; });
    // Newest first, undated last. Two undated children must compare as equal, which is why a
    // missing date on the left answers false before the right is looked at.
    std::stable_sort(children.begin(), children.end(), [](const Child& a, const Child& b) {
        if (!a.date) return false;
        if (!b.date) return true;
        return *a.date > *b.date;
    });
    for (auto& c : children)
        if (hasRequired(c.path)) return c.path;
    return std::nullopt;
}

SizeTable loadSizeTable(const fs::path& movedRoot, const std::vector<Entry>& entries, const fs::path& home,
                        const std::optional<fs::path>& code, const std::map<std::string, std::int64_t>& declaredSizes) {
    SizeTable t;
    try {
        for (auto& [k, v] : declaredSizes)
            if (v > 0) put(t.exactByRel, k, v);
        readMarkers(t, movedRoot, entries);
        auto dir = findCodeDir(home, code);
        // Without a code folder the table still holds the declared and marker sizes.
        if (!dir) return t;
        readRequired(t, *dir);
        readMirror(t, *dir);
    } catch (...) {
        // What was gathered before the failure stays.
    }
    return t;
}

}  // namespace ambrelle::ModelStore
