/*
 * Turns English keys into the user's language through the current string table, and falls back to
 * the English when there is no entry. LF() and LP() translate first and fill in afterwards, so a
 * translation may reorder its arguments by position.
 */
#include "text/Lookup.hpp"

#include "text/Format.hpp"
#include "text/StringTable.hpp"

namespace ambrelle {

std::string localizedString(const std::string& key, const std::string& fallback) {
    auto table = text::StringTable::current();
    if (!table) return fallback;
    if (auto v = table->find(key)) return *v;
    return fallback;
}

std::string L(const std::string& key) { return localizedString(key, key); }

std::string LF(const std::string& format, const std::vector<std::string>& args) {
    std::vector<text::FormatArg> a(args.begin(), args.end());
    return text::format(L(format), a);
}

std::string LP(const std::string& other, std::int64_t count, const std::string& one) {
    const std::string missing(kMissingText);
    // Holding the shared pointer keeps the plural entry alive if another table is installed
    // meanwhile.
    auto table = text::StringTable::current();
    std::string found = missing;
    if (table)
        if (auto v = table->find(other)) found = *v;
    text::FormatArg arg{count};
    if (found != missing) {
        // A plural entry picks its form by the count; the number follows the user's locale.
        if (auto p = table->plural(other)) found = p->forCount(count);
        return text::format(found, {&arg, 1}, true);
    }
    // English fallback: 1 picks the singular, and the number is printed without grouping.
    return text::format(count == 1 ? one : other, {&arg, 1});
}

}  // namespace ambrelle
