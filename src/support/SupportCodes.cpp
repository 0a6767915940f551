/*
 * Brings support codes, whether typed or carried in a link, to one spelling, or to none when they
 * don't fit. Text from a link goes through URL parsing, a query search and unescaping before it
 * meets the same checks as typed text. Nothing is kept between calls, and failure is an empty
 * optional.
 */
#include "support/SupportCodes.hpp"

#include <glib.h>

#include <cstring>

namespace ambrelle::SupportCodes {

namespace {

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(g_ascii_tolower(c));
    return s;
}

}  // namespace

// Whitespace goes and letters are uppercased before the prefix is judged, so "s-abcd 2345" and
// "sabcd2345" both give "S-ABCD2345". Without the hyphen after S the text must be exactly nine
// bytes, so "SABCD-2345" is refused.
std::optional<std::string> normalize(const std::string& text) {
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    gchar* upper = g_utf8_strup(valid, -1);
    g_free(valid);
    std::string s;
    for (const gchar* p = upper; *p; p = g_utf8_next_char(p))
        if (!g_unichar_isspace(g_utf8_get_char(p))) s.append(p, static_cast<size_t>(g_utf8_next_char(p) - p));
    g_free(upper);

    if (s.rfind("S-", 0) == 0) s.erase(0, 2);
    else if (s.size() == 9 && s[0] == 'S') s.erase(0, 1);
    else return std::nullopt;
    std::string rest;
    for (char c : s)
        if (c != '-') rest.push_back(c);
    if (rest.size() != 8) return std::nullopt;
    for (char c : rest)
        if (!std::strchr(alphabet, c) || c == '\0') return std::nullopt;
    return "S-" + rest;
}

std::optional<std::string> code(const std::string& url) {
    // The query stays percent-encoded here, so an escaped & inside a value can't split it below.
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED_QUERY, nullptr);
    if (!uri) return std::nullopt;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    std::string path = lower(g_uri_get_path(uri) ? g_uri_get_path(uri) : "");
    const char* query = g_uri_get_query(uri);
    std::string q = query ? query : "";
    const bool shape = scheme && lower(scheme) == "ambrelle" && host && lower(host) == "support";
    g_uri_unref(uri);
    while (!path.empty() && path.front() == '/') path.erase(0, 1);
    while (!path.empty() && path.back() == '/') path.pop_back();
    if (!shape || path != "diagnostics") return std::nullopt;

    // The first item named code decides the result, even when its value is invalid; names that
    // fail to unescape are passed over.
    size_t start = 0;
    while (start <= q.size() && !q.empty()) {
        size_t end = q.find('&', start);
        if (end == std::string::npos) end = q.size();
        std::string item = q.substr(start, end - start);
        size_t eq = item.find('=');
        gchar* name = g_uri_unescape_string(item.substr(0, eq).c_str(), nullptr);
        const bool isCode = name && std::strcmp(name, "code") == 0;
        g_free(name);
        if (isCode) {
            if (eq == std::string::npos) return std::nullopt;
            gchar* value = g_uri_unescape_string(item.substr(eq + 1).c_str(), nullptr);
            if (!value) return std::nullopt;
            std::string v = value;
            g_free(value);
            return normalize(v);
        }
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace ambrelle::SupportCodes
