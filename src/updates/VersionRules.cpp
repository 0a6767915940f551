/*
 * Reduces version strings to their leading numeric part and orders them number by number. newer
 * passes both strings through numbers, which calls base and reads the dot-separated fields as
 * decimal integers. Text after the numeric run has no say, so "1.2.0-beta" and "1.2.0" tie and
 * neither is newer.
 */
#include "updates/VersionRules.hpp"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

namespace ambrelle::VersionRules {

std::string base(const std::string& version) {
    size_t b = 0, e = version.size();
    while (b < e && (version[b] == ' ' || version[b] == '\t')) ++b;
    while (e > b && (version[e - 1] == ' ' || version[e - 1] == '\t')) --e;
    std::string s = version.substr(b, e - b);
    if (!s.empty() && s[0] == 'v') s.erase(0, 1);
    // Number characters in the Unicode sense, walked as UTF-8.
    const char* p = s.c_str();
    const char* end = p + s.size();
    const char* stop = p;
    // Advances by whole characters, so the cut never splits a UTF-8 sequence; invalid or truncated
    // bytes end the run just as a letter does.
    while (stop < end) {
        if (*stop == '.') {
            ++stop;
            continue;
        }
        gunichar c = g_utf8_get_char_validated(stop, end - stop);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) break;
        GUnicodeType t = g_unichar_type(c);
        if (t != G_UNICODE_DECIMAL_NUMBER && t != G_UNICODE_LETTER_NUMBER && t != G_UNICODE_OTHER_NUMBER) break;
        stop = g_utf8_next_char(stop);
    }
    return s.substr(0, stop - p);
}

namespace {

std::vector<std::int64_t> numbers(const std::string& v) {
    std::vector<std::int64_t> out;
    const std::string b = base(v);
    size_t i = 0;
    while (i <= b.size()) {
        size_t j = b.find('.', i);
        if (j == std::string::npos) j = b.size();
        // An empty field is skipped, not stored as 0: "1..2" gives {1, 2}.
        if (j > i) {
            std::int64_t n = 0;
            auto r = std::from_chars(b.data() + i, b.data() + j, n, 10);
            // A field counts only when from_chars consumes all of it and the value fits 64 bits.
            if (r.ec == std::errc() && r.ptr == b.data() + j) out.push_back(n);
        }
        i = j + 1;
    }
    return out;
}

}  // namespace

bool newer(const std::string& a, const std::string& b) {
    auto x = numbers(a), y = numbers(b);
    // Fields compare as numbers, not text, so 1.10 is newer than 1.9.
    for (size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
        std::int64_t p = i < x.size() ? x[i] : 0, q = i < y.size() ? y[i] : 0;
        if (p != q) return p > q;
    }
    return false;
}

}  // namespace ambrelle::VersionRules
