/*
 * Checks that report links are mail addresses whose subject survives encoding, by comparing the
 * exact link and by decoding it again.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include "reporting/ReportLinks.hpp"

using namespace ambrelle;

namespace {
std::string subjectOf(const std::string& link) {
    auto q = link.find("?subject=");
    // Skips the 9 characters of "?subject=". GLib returns null for a malformed escape, which
    // becomes an empty string here.
    gchar* raw = g_uri_unescape_string(link.substr(q + 9).c_str(), nullptr);
    std::string out = raw ? raw : "";
    g_free(raw);
    return out;
}
}  // namespace

TEST(ReportLinks, MailToTheSupportAddress) {
    EXPECT_EQ(ReportLinks::bugReport(), "mailto:support@ambrelle.app?subject=Bug%20report:%20");
    EXPECT_EQ(subjectOf(ReportLinks::bugReport()), "Bug report: ");
    struct Case {
        const char* title;
        const char* encoded;
    } cases[] = {
        {"a&b=c", "a%26b%3Dc"},
        {"crash&cc=someone@example.org", "crash%26cc%3Dsomeone@example.org"},
        {"C++ & more", "C%2B%2B%20%26%20more"},
        {"50% off #1", "50%25%20off%20%231"},
        {"über?", "%C3%BCber?"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(ReportLinks::newReport(c.title), std::string("mailto:support@ambrelle.app?subject=") + c.encoded);
        EXPECT_EQ(subjectOf(ReportLinks::newReport(c.title)), c.title);
    }
}
