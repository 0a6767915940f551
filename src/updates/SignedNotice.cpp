/*
 * Turns a notice body into a Notice, or into nothing as soon as one rule fails. The size limit and
 * the signature check come before the JSON parser, so no unsigned bytes are parsed. After that the
 * id, text, version range, expiry, action and link are checked in turn. The helpers keep no state,
 * and the clock and app version come from the caller; the shorter accept only adds the link hosts
 * from the bundle.
 */
#include "updates/SignedNotice.hpp"

#include <glib.h>

#include <nlohmann/json.hpp>

#include "platform/Bundle.hpp"
#include "updates/RemoteChannel.hpp"

namespace ambrelle::SignedNotice {

using nlohmann::json;

namespace {

// Accepts 1 to 64 ASCII characters. The ranges are spelled out so that the result does not depend
// on the locale.
bool idOk(const std::string& id) {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                  c == '-';
        if (!ok) return false;
    }
    return true;
}

// Trims Unicode white space at both ends; none for text that is not UTF-8.
std::optional<std::string> trimmed(const std::string& s) {
    // The GLib calls below step through the bytes without checking them, so validation has to come
    // first. With a length given it also refuses embedded NUL bytes, which lets textOk stop at the
    // first NUL.
    if (!g_utf8_validate(s.data(), gssize(s.size()), nullptr)) return std::nullopt;
    const char* b = s.data();
    const char* e = s.data() + s.size();
    while (b < e && g_unichar_isspace(g_utf8_get_char(b))) b = g_utf8_next_char(b);
    // Walks back one whole character at a time. Text of white space alone ends up empty here and
    // is then refused by textOk, which wants at least one character.
    while (e > b) {
        const char* prev = g_utf8_find_prev_char(b, e);
        if (!prev || !g_unichar_isspace(g_utf8_get_char(prev))) break;
        e = prev;
    }
    return std::string(b, e);
}

// User-perceived characters, close enough for a length bound: marks and emoji modifiers extend
// the character before them, and two regional indicators make one flag.
bool textOk(const std::string& t) {
    size_t count = 0;
    bool pendingFlag = false;
    for (const char* p = t.c_str(); *p; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        GUnicodeType type = g_unichar_type(c);
        // Line breaks and tabs are control characters, so a notice is a single line. The format
        // class includes the zero-width joiner, so emoji built with it are refused as well.
        if (type == G_UNICODE_CONTROL || type == G_UNICODE_FORMAT) return false;
        if (g_unichar_ismark(c) || (c >= 0x1F3FB && c <= 0x1F3FF)) continue;
        if (c >= 0x1F1E6 && c <= 0x1F1FF) {
            // The first indicator of a pair is counted and the second is not: four in a row count
            // as two flags.
            if (pendingFlag) {
                pendingFlag = false;
                continue;
            }
            pendingFlag = true;
        } else {
            pendingFlag = false;
        }
        ++count;
    }
    return count >= 1 && count <= 400;
}

// "https://host[:port]/..." with the host exactly as written.
std::optional<std::string> httpsHost(const std::string& url) {
    if (url.rfind("https://", 0) != 0) return std::nullopt;
    if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) return std::nullopt;
    std::string authority = url.substr(8, url.find_first_of("/?#", 8) - 8);
    // User information before the last "@" and a port are cut off, so "name@host:443" is judged as
    // "host".
    if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
    std::string host = authority.substr(0, authority.find(':'));
    if (host.empty()) return std::nullopt;
    return host;
}

}  // namespace

LinkHosts bundledLinkHosts() {
    return {platform::Bundle::property("noticeLinkDomain"), platform::Bundle::property("noticeSourceHost")};
}

// Splits a dotted version into one to four whole numbers, each with an optional sign: "1.4.0"
// gives {1, 4, 0}. An empty piece, as in "1..2" or "1.", makes the whole version unreadable.
std::optional<std::vector<long long>> parts(std::string_view s) {
    std::vector<long long> out;
    size_t start = 0;
    while (true) {
        size_t dot = s.find('.', start);
        std::string_view piece = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        size_t i = 0;
        bool negative = false;
        if (!piece.empty() && (piece[0] == '+' || piece[0] == '-')) {
            negative = piece[0] == '-';
            i = 1;
        }
        // At most 18 digits, which always fit in a long long, so the sum below cannot overflow.
        if (i == piece.size() || piece.size() - i > 18) return std::nullopt;
        long long n = 0;
        for (; i < piece.size(); ++i) {
            if (piece[i] < '0' || piece[i] > '9') return std::nullopt;
            n = n * 10 + (piece[i] - '0');
        }
        out.push_back(negative ? -n : n);
        if (out.size() > 4) return std::nullopt;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return out;
}

int compare(const std::vector<long long>& a, const std::vector<long long>& b) {
    // Missing places count as 0, so {1, 2} equals {1, 2, 0}. Places compare as numbers, which puts
    // {1, 10} after {1, 9}.
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        long long x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

std::optional<Notice> accept(std::string_view body, std::string_view signature, std::string_view publicKey,
                             const std::string& appVersion, double now, const LinkHosts& hosts) {
    if (body.size() > maxBytes) return std::nullopt;
    if (!RemoteChannel::isValid(signature, body, publicKey)) return std::nullopt;
    // The false turns exceptions off; broken JSON comes back as a discarded value instead.
    auto j = json::parse(body.begin(), body.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    // A missing key and a value that is not a string both read as none.
    auto str = [&](const char* key) -> std::optional<std::string> {
        auto it = j.find(key);
        if (it == j.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    Notice n;
    auto id = str("id");
    if (!id || !idOk(*id)) return std::nullopt;
    n.id = *id;
    auto text = str("text");
    if (!text) return std::nullopt;
    auto t = trimmed(*text);
    if (!t || !textOk(*t)) return std::nullopt;
    n.text = *t;
    auto app = parts(appVersion);
    if (!app) return std::nullopt;
    // Both bounds are inclusive and optional: app version 1.4 passes a minimum of 1.4.0 and a
    // maximum of 1.4. A bound that cannot be read refuses the notice rather than being ignored.
    if (auto min = str("min_version")) {
        auto p = parts(*min);
        if (!p || compare(*app, *p) < 0) return std::nullopt;
    }
    if (auto max = str("max_version")) {
        auto p = parts(*max);
        if (!p || compare(*app, *p) > 0) return std::nullopt;
    }
    if (auto expires = str("expires_at")) {
        // No default time zone is passed, so a time without its own zone or offset is refused.
        GDateTime* d = g_date_time_new_from_iso8601(expires->c_str(), nullptr);
        if (!d) return std::nullopt;
        const double at = double(g_date_time_to_unix(d)) + g_date_time_get_microsecond(d) / 1e6;
        g_date_time_unref(d);
        // At the exact expiry moment the notice is already over.
        if (!(now < at)) return std::nullopt;
    }
    n.action = str("action").value_or("update");
    if (n.action != "update" && n.action != "link" && n.action != "none") return std::nullopt;
    // Checked whatever the action is, so a link to another host also refuses an "update" or "none"
    // notice.
    if (auto link = str("link")) {
        auto host = httpsHost(*link);
        if (!host) return std::nullopt;
        const std::string& d = hosts.domain;
        // The dot in the compared tail keeps look-alikes out: for domain "site.test",
        // "docs.site.test" matches, while "mysite.test" ends in "ysite.test" and does not.
        const bool onSite = !d.empty() && (*host == d || (host->size() > d.size() + 1 &&
                                                          host->compare(host->size() - d.size() - 1, std::string::npos,
                                                                        "." + d) == 0));
        const bool onSource = !hosts.sourceHost.empty() && *host == hosts.sourceHost;
        if (!onSite && !onSource) return std::nullopt;
        n.link = *link;
    }
    // The text still gets through when there is nothing to open.
    if (n.action == "link" && !n.link) n.action = "none";
    return n;
}

std::optional<Notice> accept(std::string_view body, std::string_view signature, std::string_view publicKey,
                             const std::string& appVersion, double now) {
    return accept(body, signature, publicKey, appVersion, now, bundledLinkHosts());
}

}  // namespace ambrelle::SignedNotice
