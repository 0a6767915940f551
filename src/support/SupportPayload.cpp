#include "support/SupportPayload.hpp"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <numeric>

#include "platform/Crypto.hpp"

namespace ambrelle {

namespace {

std::vector<gunichar> scalars(const std::string& s) {
    std::vector<gunichar> out;
    gchar* valid = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
    for (const gchar* p = valid; *p; p = g_utf8_next_char(p)) out.push_back(g_utf8_get_char(p));
    g_free(valid);
    return out;
}

std::string utf8(const std::vector<gunichar>& cs, size_t from, size_t to) {
    std::string out;
    char buf[8];
    for (size_t i = from; i < to; ++i) out.append(buf, static_cast<size_t>(g_unichar_to_utf8(cs[i], buf)));
    return out;
}

}  // namespace

namespace SupportPayload {

std::string json(const nlohmann::json& body) {
    try {
        return body.dump();
    } catch (const nlohmann::json::exception&) {
        return "{}";
    }
}

std::string text(const std::string& userText) {
    auto cs = scalars(userText);
    size_t from = 0, to = cs.size();
    while (from < to && g_unichar_isspace(cs[from])) ++from;
    while (to > from && g_unichar_isspace(cs[to - 1])) --to;
    return utf8(cs, from, std::min(to, from + maxBodyChars));
}

nlohmann::json diagnostics(const nlohmann::json& diagnostics, const std::optional<std::string>& code) {
    nlohmann::json body{{"diagnostics", diagnostics}};
    if (code) body["code"] = *code;
    return body;
}

}  // namespace SupportPayload

namespace SupportBudget {

std::vector<long long> shares(const std::vector<long long>& sizes, long long total) {
    std::vector<long long> out = sizes;
    std::vector<size_t> order(sizes.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sizes[a] < sizes[b]; });
    long long room = total;
    long long n = static_cast<long long>(sizes.size());
    for (size_t i = 0; i < order.size(); ++i) {
        const long long even = room / n;
        if (sizes[order[i]] <= even) {
            room -= sizes[order[i]];
            --n;
            continue;
        }
        for (size_t j = i; j < order.size(); ++j) out[order[j]] = even;
        break;
    }
    return out;
}

}  // namespace SupportBudget

namespace SupportSubmission {

std::string fingerprint(const nlohmann::json& body) { return platform::Crypto::sha256Hex(SupportPayload::json(body)); }

std::string newID() {
    gchar* id = g_uuid_string_random();
    std::string out = id;
    g_free(id);
    return out;
}

}  // namespace SupportSubmission

namespace SupportStatus {

std::optional<std::vector<long long>> numbers(const std::string& version) {
    auto cs = scalars(version);
    auto blank = [](gunichar c) { return c == '\t' || g_unichar_type(c) == G_UNICODE_SPACE_SEPARATOR; };
    size_t from = 0, to = cs.size();
    while (from < to && blank(cs[from])) ++from;
    while (to > from && blank(cs[to - 1])) --to;
    if (from < to && (cs[from] == 'v' || cs[from] == 'V')) ++from;
    size_t end = from;
    while (end < to) {
        const auto type = g_unichar_type(cs[end]);
        const bool numeric = type == G_UNICODE_DECIMAL_NUMBER || type == G_UNICODE_LETTER_NUMBER ||
                             type == G_UNICODE_OTHER_NUMBER;
        if (!numeric && cs[end] != '.') break;
        ++end;
    }
    std::vector<long long> out;
    const std::string run = utf8(cs, from, end);
    size_t start = 0;
    while (start <= run.size()) {
        size_t dot = run.find('.', start);
        if (dot == std::string::npos) dot = run.size();
        const std::string piece = run.substr(start, dot - start);
        long long value = 0;
        auto res = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        if (!piece.empty() && res.ec == std::errc() && res.ptr == piece.data() + piece.size()) out.push_back(value);
        start = dot + 1;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

bool needsUpdate(const std::optional<std::string>& running, const std::optional<std::string>& fixedIn) {
    auto fix = fixedIn ? numbers(*fixedIn) : std::nullopt;
    if (!fix) return false;
    auto run = running ? numbers(*running) : std::nullopt;
    if (!run) return true;
    const size_t n = std::max(fix->size(), run->size());
    for (size_t i = 0; i < n; ++i) {
        const long long a = i < run->size() ? (*run)[i] : 0, b = i < fix->size() ? (*fix)[i] : 0;
        if (a != b) return a < b;
    }
    return false;
}

}  // namespace SupportStatus

}  // namespace ambrelle
