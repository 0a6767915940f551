#pragma once
// The signed notice file: its format and every rule that lets a notice through. Pure functions.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ambrelle::SignedNotice {

inline constexpr size_t maxBytes = 4096;

struct Notice {
    std::string id;
    std::string text;    // trimmed
    std::string action;  // "update", "link" or "none"
    std::optional<std::string> link;
    bool operator==(const Notice&) const = default;
};

// Where a "link" may point: the maker's domain (and its subdomains) and one source-code host.
struct LinkHosts {
    std::string domain;
    std::string sourceHost;
};
// From the bundle's properties ("noticeLinkDomain", "noticeSourceHost").
LinkHosts bundledLinkHosts();

std::optional<std::vector<long long>> parts(std::string_view version);
int compare(const std::vector<long long>& a, const std::vector<long long>& b);
// `now` is seconds since 1970.
std::optional<Notice> accept(std::string_view body, std::string_view signature, std::string_view publicKey,
                             const std::string& appVersion, double now, const LinkHosts& hosts);
std::optional<Notice> accept(std::string_view body, std::string_view signature, std::string_view publicKey,
                             const std::string& appVersion, double now);

}  // namespace ambrelle::SignedNotice
