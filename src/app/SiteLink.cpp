/*
 * Builds tagged links to the site. split() checks the text and cuts it into path, query and
 * fragment; make() drops tags already in the query, adds its own and joins the pieces behind
 * origin(). url() wraps make() and falls back to plainer links, so its callers always get some
 * address. No state is kept: the origin is read from the bundle at each use.
 */
#include "app/SiteLink.hpp"

#include <algorithm>
#include <vector>

#include "platform/Bundle.hpp"

namespace ambrelle::SiteLink {

namespace {

constexpr std::string_view kDefaultOrigin = "https://ambrelle.app";

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The characters a URL may carry as they are (RFC 3986), with %-escapes well formed.
bool isUrlText(std::string_view s) {
    constexpr std::string_view allowed = "-._~:/?#@!$&'()*+,;=";
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // isalnum follows the C locale and may accept bytes above 127 as letters; the second test
        // holds the rule to ASCII.
        if (std::isalnum(c) && c < 0x80) continue;
        if (c == '%') {
            // An escape needs two hex digits after the percent sign: "%41" passes, while "%4" at
            // the end of the text is refused before anything is read past it.
            if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
            i += 2;
            continue;
        }
        if (allowed.find(static_cast<char>(c)) == std::string_view::npos) return false;
    }
    return true;
}

struct Parts {
    std::string path, fragment;
    // "/p?" yields an empty query and "/p" none; make() finds no items in either.
    std::optional<std::string> query;
};

// Splits "/p?q#f"; none when it is not URL text or has a second "#".
std::optional<Parts> split(std::string_view text) {
    if (!isUrlText(text)) return std::nullopt;
    Parts p;
    // The fragment is cut off first because a "?" behind "#" belongs to it: "/p#a?b" has the
    // fragment "#a?b" and no query. The fragment keeps its "#", while the query loses its "?".
    size_t hash = text.find('#');
    if (hash != std::string_view::npos) {
        if (text.find('#', hash + 1) != std::string_view::npos) return std::nullopt;
        p.fragment = std::string(text.substr(hash));
        text = text.substr(0, hash);
    }
    size_t q = text.find('?');
    if (q != std::string_view::npos) {
        p.query = std::string(text.substr(q + 1));
        text = text.substr(0, q);
    }
    p.path = std::string(text);
    return p;
}

std::string percentDecoded(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && isHex(s[i + 1]) && isHex(s[i + 2])) {
            // Both characters were checked as hex digits, so stoi cannot throw here, and the
            // largest value, FF, fits one byte.
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool isTagKey(std::string_view item) {
    // The name is decoded before the comparison, so "utm%5Fsource=x" is recognised as a tag too.
    // An item without "=" is compared whole.
    std::string name = percentDecoded(item.substr(0, item.find('=')));
    return std::find(tagKeys.begin(), tagKeys.end(), name) != tagKeys.end();
}

bool validOrigin(const std::string& o) { return !o.empty() && isUrlText(o) && o.find("://") != std::string::npos; }

}  // namespace

std::string origin() {
    // Trailing slashes go because paths bring their own. A value of nothing but slashes ends up
    // empty and gives way to the default.
    std::string o = platform::Bundle::property("siteOrigin", std::string(kDefaultOrigin));
    while (!o.empty() && o.back() == '/') o.pop_back();
    return validOrigin(o) ? o : std::string(kDefaultOrigin);
}

bool isName(std::string_view text) {
    if (text.empty()) return false;
    size_t start = 0;
    for (;;) {
        size_t dash = text.find('-', start);
        // An empty piece means a hyphen at the start, at the end or next to another. For "a-" the
        // next start equals the length, where substr still returns an empty view instead of
        // throwing.
        std::string_view piece = text.substr(start, dash == std::string_view::npos ? text.npos : dash - start);
        if (piece.empty()) return false;
        for (char c : piece)
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
        if (dash == std::string_view::npos) return true;
        start = dash + 1;
    }
}

std::optional<std::string> make(const std::string& path, const std::string& campaign,
                                const std::optional<std::string>& content) {
    if (!path.starts_with("/")) return std::nullopt;
    // A new campaign must be added to the list in the header first; until then url() returns its
    // links untagged.
    if (std::find(campaigns.begin(), campaigns.end(), campaign) == campaigns.end()) return std::nullopt;
    if (!isName(campaign) || (content && !isName(*content))) return std::nullopt;
    auto parts = split(path);
    if (!parts) return std::nullopt;

    std::vector<std::string> items;
    if (parts->query && !parts->query->empty()) {
        std::string_view q = *parts->query;
        for (;;) {
            size_t amp = q.find('&');
            std::string_view item = q.substr(0, amp);
            // Other items keep their order and spelling: "a=1&utm_source=x&b=2" leaves "a=1" and
            // "b=2".
            if (!isTagKey(item)) items.emplace_back(item);
            if (amp == std::string_view::npos) break;
            q.remove_prefix(amp + 1);
        }
    }
    items.push_back("utm_source=" + std::string(source));
    items.push_back("utm_medium=" + std::string(medium));
    // No escaping is needed, since campaign and content have passed isName() and hold just
    // letters, digits and hyphens.
    items.push_back("utm_campaign=" + campaign);
    if (content) items.push_back("utm_content=" + *content);

    // The path "/docs?a=1#top" with campaign "docs" becomes the origin plus
    // "/docs?a=1&utm_source=app&utm_medium=mac-app&utm_campaign=docs#top". The fragment must come
    // last, or the tags would become part of it.
    std::string out = origin() + parts->path + "?";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? "&" : "") + items[i];
    return out + parts->fragment;
}

std::string url(const std::string& path, const std::string& campaign, const std::optional<std::string>& content) {
    if (auto tagged = make(path, campaign, content)) return *tagged;
    // Text that is no URL is dropped altogether. A sound path that make() refused, for example
    // over its campaign, still leads to its page, without tags.
    if (!split(path)) return origin();
    // A path that does not start the URL's path, query or fragment would join the host name
    // ("@other.host", ":8080", "docs") and lead somewhere else.
    if (!path.empty() && path[0] != '/' && path[0] != '?' && path[0] != '#') return origin() + "/" + path;
    return origin() + path;
}

}  // namespace ambrelle::SiteLink
