#pragma once
// Links to the maker's site, tagged with the place in the application they come from.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace ambrelle::SiteLink {

// Scheme and host without a trailing slash; the bundle property "siteOrigin".
std::string origin();
inline constexpr std::string_view source = "app";
inline constexpr std::string_view medium = "mac-app";
inline constexpr std::array<std::string_view, 12> campaigns = {
    "docs", "download", "support", "whats-new", "remote", "changelog",
    "star", "home", "website", "benchmarks", "acceptable-use", "privacy"};
inline constexpr std::array<std::string_view, 4> tagKeys = {"utm_source", "utm_medium", "utm_campaign",
                                                            "utm_content"};

// The tagged link, or none when the path, campaign or content is not acceptable.
std::optional<std::string> make(const std::string& path, const std::string& campaign,
                                const std::optional<std::string>& content = std::nullopt);
// Never fails: the tagged link, else the untagged link, else the origin.
std::string url(const std::string& path, const std::string& campaign,
                const std::optional<std::string>& content = std::nullopt);
// Lower-case letters and digits in groups joined by single hyphens.
bool isName(std::string_view text);

}  // namespace ambrelle::SiteLink
