#include <gtest/gtest.h>

#include "studio/NavPolicy.hpp"

using namespace ambrelle;
using D = NavPolicy::Decision;

namespace {
std::string show(const D& d) {
    switch (d.kind) {
    case D::Kind::allow: return "allow";
    case D::Kind::download: return "download";
    case D::Kind::cancel: return d.openExternally ? "cancel+open" : "cancel";
    }
    return "?";
}
}  // namespace

TEST(NavPolicy, OnlyPlainHttpOnTheLoopbackAddressAndTheStudiosPortIsTheStudio) {
    struct Case {
        const char* url;
        int port;
        bool studio;
    } cases[] = {
        {"http://127.0.0.1:8930/", 8930, true},
        {"HTTP://127.0.0.1:8930/status?x=1#a", 8930, true},
        {"http://127.0.0.1:8930", 8930, true},
        {"http://127.0.0.1:8930/", 0, false},
        {"http://127.0.0.1:8931/", 8930, false},
        {"http://127.0.0.1/", 8930, false},
        {"http://127.0.0.1:/", 8930, false},
        {"http://localhost:8930/", 8930, false},
        {"http://[::1]:8930/", 8930, false},
        {"https://127.0.0.1:8930/", 8930, false},
        {"ws://127.0.0.1:8930/", 8930, false},
        {"http://127.0.0.1.evil.example:8930/", 8930, false},
        {"http://evil.example@127.0.0.1:8930/", 8930, true},  // the user part names no host
        {"http://127.0.0.1:8930@evil.example/", 8930, false},
        {"http://127.0.0.1:08930/", 8930, true},
        {"http://127.0.0.1:99999/", 8930, false},
        {"127.0.0.1:8930", 8930, false},
    };
    for (const auto& c : cases) EXPECT_EQ(NavPolicy::isStudio(c.url, c.port), c.studio) << c.url << " port " << c.port;
}

TEST(NavPolicy, NavigationDecisions) {
    const int port = 8930;
    struct Case {
        const char* url;
        int port;
        bool download, link, main;
        const char* want;
    } cases[] = {
        {"http://127.0.0.1:8930/", port, false, false, true, "allow"},
        {"http://127.0.0.1:8930/outputs/a.mp4", port, true, true, true, "download"},
        {"http://127.0.0.1:8930/frame.html", port, false, false, false, "allow"},
        // No studio yet: a click opens the address in the browser, a script's navigation is refused.
        {"http://127.0.0.1:8930/", 0, false, true, true, "cancel+open"},
        {"http://127.0.0.1:8930/", 0, false, false, true, "cancel"},
        {"http://127.0.0.1/", port, false, true, true, "cancel+open"},
        {"http://localhost:8930/", port, false, true, true, "cancel+open"},
        {"https://127.0.0.1:8930/", port, false, true, true, "cancel+open"},
        {"about:blank", port, false, false, false, "allow"},
        {"ABOUT:blank", port, false, false, true, "allow"},
        {"blob:http://127.0.0.1:8930/uuid", port, true, false, true, "download"},
        {"data:text/plain,hi", port, true, true, true, "download"},
        {"Data:text/plain,hi", port, false, false, false, "allow"},
        {"https://example.com/a.zip", port, true, true, true, "cancel"},
        {"https://example.com/", port, false, true, true, "cancel+open"},
        {"HTTPS://example.com/", port, false, true, true, "cancel+open"},
        {"https://example.com/", port, false, false, true, "cancel"},
        {"https://example.com/", port, false, true, false, "cancel"},
        {"mailto:help@example.com", port, false, true, true, "cancel+open"},
        {"MailTo:help@example.com", port, false, true, true, "cancel+open"},
        {"mailto:help@example.com", port, false, true, false, "cancel"},
        {"file:///etc/passwd", port, false, true, true, "cancel"},
        {"ftp://example.com/", port, false, true, true, "cancel"},
        {"javascript:alert(1)", port, false, true, true, "cancel"},
        {"no-scheme-here", port, false, true, true, "cancel"},
        {"", port, false, true, true, "cancel"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(show(NavPolicy::navigation(c.url, c.port, c.download, c.link, c.main)), c.want)
            << c.url << " port " << c.port << " download " << c.download << " link " << c.link << " main " << c.main;
}

TEST(NavPolicy, NewWindowsNeverDownloadAndNeverShowInPageSchemes) {
    struct Case {
        const char* url;
        const char* want;
    } cases[] = {
        {"http://127.0.0.1:8930/agents/connect", "allow"},
        {"https://example.com/", "cancel+open"},
        {"mailto:help@example.com", "cancel+open"},
        {"data:text/html,<p>x</p>", "cancel"},
        {"about:blank", "cancel"},
        {"blob:http://127.0.0.1:8930/uuid", "cancel"},
        {"file:///tmp/x", "cancel"},
        {"http://127.0.0.1:8931/", "cancel+open"},
    };
    for (const auto& c : cases) EXPECT_EQ(show(NavPolicy::newWindow(c.url, 8930)), c.want) << c.url;
}

TEST(NavPolicy, TheTwoHalvesOnTheirOwn) {
    EXPECT_TRUE(NavPolicy::isLocal("http://127.0.0.1:8930/", 8930));
    EXPECT_TRUE(NavPolicy::isLocal("blob:x", 0));
    EXPECT_FALSE(NavPolicy::isLocal("http://127.0.0.1:8930/", 0));
    EXPECT_FALSE(NavPolicy::isLocal("https://example.com/", 8930));
    EXPECT_TRUE(NavPolicy::mayOpenExternally("Https://example.com/"));
    EXPECT_FALSE(NavPolicy::mayOpenExternally("about:blank"));
    EXPECT_FALSE(NavPolicy::mayOpenExternally("file:///"));
}
