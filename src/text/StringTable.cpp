/*
 * Finds, loads and shares the translation table for the user's language. The environment gives a
 * language tag, the tag gives one or two file names, and the first file that loads becomes the
 * table. It is kept in one process-wide slot behind a mutex and handed out as a shared pointer to
 * const, so readers need no lock and keep their table when another is installed.
 */
#include "text/StringTable.hpp"

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/AtomicFile.hpp"
#include "platform/Bundle.hpp"

namespace ambrelle::text {

namespace fs = std::filesystem;

namespace {

// loaded is separate from table because a null table is a valid result: it means the search was
// done and found nothing, and it isn't repeated.
struct Current {
    std::mutex mu;
    bool loaded = false;
    std::shared_ptr<const StringTable> table;
};

Current& state() {
    static Current c;
    return c;
}

// "de_DE.UTF-8@euro" -> {"de_DE", "de"}; nothing for the C locale or English.
std::vector<std::string> candidates(std::string tag) {
    if (auto at = tag.find('@'); at != std::string::npos) tag.erase(at);
    if (auto dot = tag.find('.'); dot != std::string::npos) tag.erase(dot);
    if (tag.empty() || tag == "C" || tag == "POSIX") return {};
    for (char c : tag)  // the tag names a file: letters, digits, "_" and "-" only
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return {};
    // "pt-BR" gives "pt-BR" and then "pt"; a bare "de" gives just one name. English needs no table
    // because the keys are already English.
    std::string lang = tag.substr(0, tag.find_first_of("_-"));
    if (lang == "en") return {};
    std::vector<std::string> out{tag};
    if (lang != tag) out.push_back(lang);
    return out;
}

}  // namespace

std::string StringTable::preferredLanguage() {
    if (const char* l = std::getenv("LANGUAGE"); l && *l) {
        std::string all = l;
        std::string first = all.substr(0, all.find(':'));
        // An empty first entry, as in ":fr", doesn't count, and the search moves on to the LC_
        // variables.
        if (!first.empty()) return first;
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* v = std::getenv(name); v && *v) return v;
    return {};
}

std::shared_ptr<const StringTable> StringTable::loadFor(const fs::path& dir, const std::string& tag) {
    // A file that is missing or doesn't parse only moves the search on, so a broken de_DE.json
    // still lets de.json be used.
    for (const auto& c : candidates(tag))
        if (auto t = load(dir / (c + ".json"))) return std::make_shared<const StringTable>(std::move(*t));
    return nullptr;
}

// A missing form falls back to "other": without a "zero" form, 0 reads like 2. The static empty
// string gives the reference something lasting to point to when "other" is missing too.
const std::string& StringTable::Plural::forCount(std::int64_t count) const {
    const char* category = count == 0 ? "zero" : count == 1 ? "one" : "other";
    static const std::string none;
    if (auto it = forms.find(category); it != forms.end()) return it->second;
    if (auto it = forms.find("other"); it != forms.end()) return it->second;
    return none;
}

std::optional<StringTable> StringTable::load(const fs::path& file) {
    std::string text;
    if (!platform::readFile(file, text)) return std::nullopt;
    // With exceptions off, bad JSON yields a discarded value, which is not an object and so fails
    // the next check.
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    StringTable t;
    for (auto& [key, value] : j.items()) {
        if (value.is_string()) {
            t.add(key, value.get<std::string>());
        } else if (value.is_object() && value.contains("other") && value["other"].is_string()) {
            Plural p;
            for (auto& [cat, form] : value.items())
                if (form.is_string()) p.forms[cat] = form.get<std::string>();
            t.addPlural(key, std::move(p));
        }
    }
    return t;
}

std::shared_ptr<const StringTable> StringTable::current() {
    auto& s = state();
    std::lock_guard lk(s.mu);
    if (!s.loaded) {
        s.table = loadFor(platform::Bundle::resource("strings"), preferredLanguage());
        s.loaded = true;
    }
    return s.table;
}

// Setting loaded, even for a null table, keeps current() from replacing the choice with the
// bundle's table.
void StringTable::install(std::shared_ptr<const StringTable> table) {
    auto& s = state();
    std::lock_guard lk(s.mu);
    s.table = std::move(table);
    s.loaded = true;
}

std::optional<std::string> StringTable::find(const std::string& key) const {
    if (auto it = plain_.find(key); it != plain_.end()) return it->second;
    // The count 2 is just a way to ask for the "other" form. A plain entry under the same key
    // wins.
    if (auto it = plurals_.find(key); it != plurals_.end()) return it->second.forCount(2);
    return std::nullopt;
}

// The pointer refers into this table, so the caller must keep the table alive while using it.
const StringTable::Plural* StringTable::plural(const std::string& key) const {
    auto it = plurals_.find(key);
    return it == plurals_.end() ? nullptr : &it->second;
}

}  // namespace ambrelle::text
