/*
 * Keeps named stores, each a JSON object in memory backed by its own file. A store is loaded when
 * first asked for and lives as long as the process, so references to it stay valid. Typed getters
 * take a copy through value() and convert it outside the lock; changes rewrite the whole file.
 * Where both locks are held, the suites lock is taken before the store's.
 */
#include "platform/Defaults.hpp"

#include <map>
#include <memory>

#include "platform/AtomicFile.hpp"
#include "platform/Env.hpp"
#include "platform/Log.hpp"

namespace ambrelle::platform {

namespace {

// Characters outside the listed set become underscores, so "a/b c" gives a_b_c.json and a name
// cannot lead into another folder.
std::string suiteFile(const std::string& name) {
    std::string out;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '_' || c == '-';
        out += ok ? c : '_';
    }
    if (out.empty() || out == "." || out == "..") out = "_";
    return out + ".json";
}

std::mutex g_suitesMu;
// Built at first use, so it is ready even during static initialisation. Callers hold g_suitesMu.
std::map<std::string, std::unique_ptr<Defaults>>& suites() {
    static std::map<std::string, std::unique_ptr<Defaults>> s;
    return s;
}

}  // namespace

Defaults::Defaults(std::filesystem::path file) : file_(std::move(file)) { reload(); }

std::filesystem::path Defaults::directory() { return std::filesystem::path(Env::xdgConfigHome()) / "Ambrelle"; }

Defaults& Defaults::standard() { return suite(""); }

Defaults& Defaults::suite(const std::string& name) {
    std::lock_guard lk(g_suitesMu);
    // A new name gets an empty slot, filled below. The pointer keeps each store at a fixed address
    // as the map grows.
    auto& slot = suites()[name];
    if (!slot) slot = std::make_unique<Defaults>(directory() / (name.empty() ? "defaults.json" : suiteFile(name)));
    return *slot;
}

void Defaults::reloadAllForTesting() {
    std::lock_guard lk(g_suitesMu);
    // Stores are repointed, not replaced, so references handed out earlier stay valid and see the
    // new directory.
    for (auto& [name, d] : suites()) d->repoint(directory() / (name.empty() ? "defaults.json" : suiteFile(name)));
}

void Defaults::repoint(std::filesystem::path file) {
    {
        // The scope ends before reload(), which locks mu_ itself.
        std::lock_guard lk(mu_);
        file_ = std::move(file);
    }
    reload();
}

void Defaults::reload() {
    std::lock_guard lk(mu_);
    // Emptied first, so no old keys outlive a missing or malformed file. A file that cannot be
    // read is passed over silently; a malformed one is logged.
    data_ = nlohmann::json::object();
    std::string text;
    if (!readFile(file_, text)) return;
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_object()) data_ = std::move(parsed);
    else systemLog("defaults: ignoring unreadable " + file_.string());
}

std::filesystem::path Defaults::file() const {
    std::lock_guard lk(mu_);
    return file_;
}

bool Defaults::has(const std::string& key) const {
    std::lock_guard lk(mu_);
    return data_.contains(key);
}

std::optional<nlohmann::json> Defaults::value(const std::string& key) const {
    std::lock_guard lk(mu_);
    auto it = data_.find(key);
    if (it == data_.end()) return std::nullopt;
    return *it;
}

bool Defaults::boolValue(const std::string& key, bool fallback) const {
    auto v = value(key);
    if (!v) return fallback;
    if (v->is_boolean()) return v->get<bool>();
    // Any number but zero is true, 0.5 included.
    if (v->is_number()) return v->get<double>() != 0;
    if (v->is_string()) {
        auto s = v->get<std::string>();
        // Only these exact spellings count; "True" gives the fallback.
        if (s == "YES" || s == "yes" || s == "true" || s == "TRUE" || s == "1") return true;
        if (s == "NO" || s == "no" || s == "false" || s == "FALSE" || s == "0") return false;
    }
    return fallback;
}

long long Defaults::integerValue(const std::string& key, long long fallback) const {
    auto v = value(key);
    if (!v) return fallback;
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    if (v->is_number_integer()) return v->get<long long>();
    // Drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
    if (v->is_number()) return static_cast<long long>(v->get<double>());
    if (v->is_string()) {
        try {
            // Leading digits are enough, so "42px" gives 42; "px" or a number out of range throws
            // and ends in the fallback.
            return std::stoll(v->get<std::string>());
        } catch (...) {
        }
    }
    return fallback;
}

double Defaults::doubleValue(const std::string& key, double fallback) const {
    auto v = value(key);
    if (!v) return fallback;
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    if (v->is_number()) return v->get<double>();
    if (v->is_string()) {
        try {
            return std::stod(v->get<std::string>());
        } catch (...) {
        }
    }
    return fallback;
}

std::optional<std::string> Defaults::string(const std::string& key) const {
    auto v = value(key);
    if (!v) return std::nullopt;
    if (v->is_string()) return v->get<std::string>();
    // Gives the JSON text, such as "true" or "3"; null, arrays and objects give none.
    if (v->is_number() || v->is_boolean()) return v->dump();
    return std::nullopt;
}

bool Defaults::set(const std::string& key, const nlohmann::json& value) {
    std::lock_guard lk(mu_);
    // Memory changes before the file does: on false the new value is still what getters return,
    // but it was not saved.
    data_[key] = value;
    return persistLocked();
}

bool Defaults::remove(const std::string& key) {
    std::lock_guard lk(mu_);
    // An absent key counts as success and leaves the file unwritten.
    if (!data_.contains(key)) return true;
    data_.erase(key);
    return persistLocked();
}

// The caller must hold mu_, as data_ and file_ are read here without locking.
bool Defaults::persistLocked() {
    std::error_code ec;
    // The error is not checked because a folder that could not be made also fails the write below,
    // which is logged.
    std::filesystem::create_directories(file_.parent_path(), ec);
    std::string err;
    if (!writeJsonAtomically(file_, data_, 0600, &err)) {
        systemLog("defaults: " + err);
        return false;
    }
    return true;
}

}  // namespace ambrelle::platform
