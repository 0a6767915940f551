#pragma once
// The bundle's string table for the user's language: resources/strings/<lang>.json, an object
// from English text to its translation. A plural entry is an object of forms by category
// ("zero", "one", "other"); "other" is required. With no table every lookup misses and the
// English text is shown.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace ambrelle::text {

class StringTable {
public:
    struct Plural {
        std::map<std::string, std::string> forms;
        const std::string& forCount(std::int64_t count) const;
    };

    // Parses one table file; none when it is missing or not a JSON object.
    static std::optional<StringTable> load(const std::filesystem::path& file);
    // The table of the user's preferred language (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), found
    // once in the bundle's strings/ folder; none for English or when no table is shipped.
    static std::shared_ptr<const StringTable> current();
    // The first table in `dir` for a language tag such as "de_DE.UTF-8" (de_DE.json, then de.json);
    // none for English, the C locale or when no file fits.
    static std::shared_ptr<const StringTable> loadFor(const std::filesystem::path& dir, const std::string& tag);
    // LANGUAGE (its first entry), else LC_ALL, LC_MESSAGES, LANG.
    static std::string preferredLanguage();
    // Replaces the current table (tests; a language switch). nullptr means no table.
    static void install(std::shared_ptr<const StringTable> table);

    // A plain entry, or the "other" form of a plural entry.
    std::optional<std::string> find(const std::string& key) const;
    const Plural* plural(const std::string& key) const;

    void add(std::string key, std::string value) { plain_[std::move(key)] = std::move(value); }
    void addPlural(std::string key, Plural forms) { plurals_[std::move(key)] = std::move(forms); }

private:
    std::map<std::string, std::string> plain_;
    std::map<std::string, Plural> plurals_;
};

}  // namespace ambrelle::text
