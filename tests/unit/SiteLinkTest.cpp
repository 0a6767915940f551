/*
 * Checks how a site path, a campaign and an optional content name become a tagged link. make
 * returns that link or nothing; url returns the same link, or an untagged one where make refuses.
 * Both run on the same rows, so they can't drift apart unnoticed.
 */
#include <gtest/gtest.h>

#include "app/SiteLink.hpp"

using namespace ambrelle;

namespace {
const std::string tags = "utm_source=app&utm_medium=mac-app";
}

TEST(SiteLink, TagsPathsWithTheirCampaignAndContent) {
    const std::string o = SiteLink::origin();
    ASSERT_FALSE(o.ends_with("/"));
    // The last row shows the merge: utm_ parameters already in the path are dropped, even
    // utm%5Fmedium with its escaped underscore, v and lang keep their order, the new tags follow,
    // and the fragment goes last.
    struct Case {
        const char* path;
        const char* campaign;
        std::optional<std::string> content;
        std::string want;
    } cases[] = {
        {"/docs/", "docs", "help-menu", o + "/docs/?" + tags + "&utm_campaign=docs&utm_content=help-menu"},
        {"/", "website", std::nullopt, o + "/?" + tags + "&utm_campaign=website"},
        {"/privacy/#support", "privacy", "panel", o + "/privacy/?" + tags + "&utm_campaign=privacy&utm_content=panel#support"},
        {"/changes?v=2&utm_source=x&utm%5Fmedium=y&utm_content=z&lang=de#top", "whats-new", std::nullopt,
         o + "/changes?v=2&lang=de&" + tags + "&utm_campaign=whats-new#top"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(SiteLink::make(c.path, c.campaign, c.content), c.want) << c.path;
        EXPECT_EQ(SiteLink::url(c.path, c.campaign, c.content), c.want) << c.path;
    }
}

TEST(SiteLink, RefusedArgumentsGiveTheUntaggedLink) {
    const std::string o = SiteLink::origin();
    // The fallback has to stay on the origin: a path without a leading slash gets one, so
    // @evil.example/x stays a path instead of turning the origin into user info before another
    // host. A path that isn't URL text gives the bare origin.
    struct Case {
        const char* what;
        const char* path;
        const char* campaign;
        std::optional<std::string> content;
        std::string url;
    } cases[] = {
        {"campaign not allowed", "/docs/", "newsletter", std::nullopt, o + "/docs/"},
        {"upper-case campaign", "/docs/", "Docs", std::nullopt, o + "/docs/"},
        {"upper-case content", "/docs/", "docs", "Help", o + "/docs/"},
        {"content with a doubled hyphen", "/docs/", "docs", "a--b", o + "/docs/"},
        {"no leading slash", "docs", "docs", std::nullopt, o + "/docs"},
        {"path that would name another host", "@evil.example/x", "docs", std::nullopt, o + "/@evil.example/x"},
        {"not URL text", "/a b", "docs", std::nullopt, o},
    };
    for (auto& c : cases) {
        EXPECT_EQ(SiteLink::make(c.path, c.campaign, c.content), std::nullopt) << c.what;
        EXPECT_EQ(SiteLink::url(c.path, c.campaign, c.content), c.url) << c.what;
    }
}

TEST(SiteLink, Names) {
    // Hyphens may only separate non-empty runs of lower-case letters and digits.
    for (const char* yes : {"whats-new", "v2", "a-b-c", "0"}) EXPECT_TRUE(SiteLink::isName(yes)) << yes;
    for (const char* no : {"", "a--b", "-a", "a-", "A", "a_b", "a b", "é"}) EXPECT_FALSE(SiteLink::isName(no)) << no;
    for (auto c : SiteLink::campaigns) EXPECT_TRUE(SiteLink::isName(c)) << c;
}
