/*
 * Checks the text of a problem report: how private details are scrubbed out, how the summary,
 * install record, log tails and crash report are joined, and which crash file is picked. The scrub
 * cases mostly pass home and user name directly, while the text and crash tests create a Home
 * first, so that the reporter looks in a temporary folder. Files are then written under it and the
 * result is compared with exact text or with the size limits.
 */
#include <gtest/gtest.h>

#include <chrono>

#include <glib.h>

#include "reporting/Reporter.hpp"
#include "support/Files.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle;
using ambrelle::test::ScopedEnv;
using ambrelle::test::TempDir;
using ambrelle::test::writeFile;
namespace fs = std::filesystem;

namespace {
// Forty characters is just long enough to be replaced as a long token; substr(1) makes the 39 that
// stay.
const std::string hex40 = "0123456789abcdef0123456789abcdef01234567";
const std::string promptGone = "[a line mentioning a prompt was removed]";

std::string lines(int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + (i < to ? "\n" : "");
    return s;
}

// The folder is declared first because both variables take their paths from it, and it is removed
// only after they are restored.
struct Home {
    TempDir dir;
    ScopedEnv app{"AMBRELLE_HOME", (dir / "app").string()};
    ScopedEnv user{"HOME", (dir / "user").string()};
    fs::path logs() const { return dir / "app/logs"; }
    fs::path crashes() const { return dir / "app/crashes"; }
};
}  // namespace

TEST(ReportScrub, RemovesWhatIdentifiesTheUser) {
    const std::string home = "/home/ada", user = "ada";
    // Each row pins one rule or its limit. The glued UUID has 12+1+4+1+4+1+4+1+12 = 40 characters,
    // so hyphens count towards a long run. After "sk_", the eleven characters of the last row are
    // too few for a token.
    struct Case {
        const char* what;
        std::string in, want;
    } cases[] = {
        {"home path, rest kept", "open /home/ada/models/x.bin failed", "open ~/models/x.bin failed"},
        {"user name, also inside words", "ada said adamant", "<user> said <user>mant"},
        {"prompt line, any case, longer words", "Prompt: a cat\nok\nthe PROMPTS were\nend",
         promptGone + "\nok\n" + promptGone + "\nend"},
        {"prompt line with CRLF keeps the break", "a\r\nmy prompt\r\nb", "a\r\n" + promptGone + "\r\nb"},
        {"e-mail", "mail me at Jane.Doe+x@mail.example.co.uk today", "mail me at <email> today"},
        {"at sign without a domain", "user@localhost and @x.io", "user@localhost and @x.io"},
        {"uppercase UUID", "id 3F2504E0-4F89-11D3-9A0C-0305E82C3301 done", "id <id> done"},
        {"UUID glued to a word stays for the long-run rule", "abcd3f2504e0-4f89-11d3-9a0c-0305e82c3301",
         "<long token>"},
        {"40-character digest", "sha " + hex40 + ".", "sha <long token>."},
        {"39-character digest stays", "sha " + hex40.substr(1), "sha " + hex40.substr(1)},
        {"model hub token", "HF hf_abcdefghijklMNOP here", "HF <token> here"},
        {"payment secret", "key=sk_live_0123456789ab", "key=<token>"},
        {"source-hosting tokens", "ghp_0123456789abcdef gho_0123456789abcdef", "<token> <token>"},
        {"prefix inside a word is no token", "task_0123456789abcdef", "task_0123456789abcdef"},
        {"too short after the prefix", "sk_0123456789a", "sk_0123456789a"},
    };
    for (auto& c : cases) EXPECT_EQ(Reporter::scrub(c.in, home, user), c.want) << c.what;
}

TEST(ReportScrub, ShortNamesAndARootHomeAreLeftAlone) {
    // A two-letter name would damage ordinary words such as "alma", so it stays, while the
    // three-letter "bob" is replaced. A home of "/" must not turn every slash into "~".
    EXPECT_EQ(Reporter::scrub("al and alma at /x", "/home/al", "al"), "al and alma at /x");
    EXPECT_EQ(Reporter::scrub("bob at /x/y", "/", "bob"), "<user> at /x/y");
}

TEST(ReportScrub, DefaultsToThisUsersHome) {
    TempDir dir;
    ScopedEnv home("HOME", dir.path().string());
    EXPECT_EQ(Reporter::scrub(dir.path().string() + "/logs"), "~/logs");
}

TEST(ReportText, NothingOnDiskGivesTheSummaryAlone) {
    Home h;
    // A crash report is asked for, but with no file to show even its heading is left out.
    EXPECT_EQ(Reporter::buildText("it broke", true), "summary: it broke");
}

TEST(ReportText, SectionsInOrderWithTails) {
    Home h;
    writeFile(h.dir / "app/install.json", "{\"code_label\":\"1.2\"}");
    writeFile(h.logs() / "setup.log", lines(1, 10));
    writeFile(h.logs() / "models.log", lines(1, 1000));
    // An empty log still gets its heading, which accounts for the three line breaks after it in
    // the expected text.
    writeFile(h.logs() / "panel.log", "");
    // The first line alone is longer than tailBytes, so the tail starts in the middle of it. That
    // fragment is dropped and only "last" remains.
    std::string big;
    while (big.size() <= Reporter::tailBytes + 10) big += "0123456789";
    big += "\nlast";
    writeFile(h.logs() / "timings.jsonl", big);
    writeFile(h.crashes() / "Ambrelle-1.ips", "crashed");

    // From 1000 lines the last 300 are kept, so models.log starts at 1000 - 300 + 1 = 701.
    std::string want = "summary: s\n\n--- install.json\n{\"code_label\":\"1.2\"}\n\n"
                       "--- setup.log (last 300 lines)\n" + lines(1, 10) + "\n\n"
                       "--- models.log (last 300 lines)\n" + lines(701, 1000) + "\n\n"
                       "--- panel.log (last 300 lines)\n\n\n"
                       "--- timings.jsonl (last 300 lines)\nlast";
    EXPECT_EQ(Reporter::buildText("s", false), want);
    EXPECT_EQ(Reporter::buildText("s", true), want + "\n\n--- crash report\ncrashed");
}

TEST(ReportText, LongTextKeepsItsEndWithinTheCapInBytes) {
    // Plain text fills the cap exactly; two- to four-byte characters are never cut in half.
    for (std::string word : {"xy ", "\u00e9\u00fc ", "\u20ac\u20ac ", "\U0001F600 "}) {
        Home h;
        std::string line;
        while (line.size() < 1000) line += word;
        std::string log;
        // With the closing "the end" this makes exactly 300 lines of at least 1000 bytes, so the
        // line limit removes nothing and only the byte limits can shorten the log.
        for (int i = 0; i < 299; ++i) log += line + "\n";
        log += "the end";
        writeFile(h.logs() / "setup.log", log);
        writeFile(h.logs() / "models.log", log);
        writeFile(h.logs() / "panel.log", log);
        auto text = Reporter::buildText("s", false);
        EXPECT_LE(text.size(), Reporter::maxText) << word;
        // At most three bytes may be left unused: a cut that falls inside a four-byte character
        // has to skip up to three bytes of it.
        EXPECT_GT(text.size() + 4, Reporter::maxText) << word;
        EXPECT_TRUE(g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) << word;
        EXPECT_TRUE(text.ends_with("the end"));
    }
}

TEST(ReportText, InvalidBytesAreReplaced) {
    Home h;
    // The byte 0xFF never occurs in UTF-8. It becomes U+FFFD, which is EF BF BD in bytes.
    writeFile(h.logs() / "setup.log", "bad \xff byte");
    EXPECT_EQ(Reporter::buildText("s", false), "summary: s\n\n--- setup.log (last 300 lines)\nbad \xEF\xBF\xBD byte");
}

TEST(ReportCrashLog, NewestOfThisAppOnly) {
    Home h;
    auto put = [&](const std::string& name, const std::string& body, int minutesAgo) {
        writeFile(h.crashes() / name, body);
        fs::last_write_time(h.crashes() / name, fs::file_time_type::clock::now() - std::chrono::minutes(minutesAgo));
    };
    EXPECT_EQ(Reporter::latestCrashLog(), std::nullopt);
    put("Ambrelle-old.crash", "old", 30);
    put("Ambrelle-new.ips", "new", 10);
    // These three are newer than the expected file, so each would win by time if its extension,
    // letter case or app name were not checked.
    put("Ambrelle-newest.ips.txt", "other extension", 1);
    put("ambrelle-lower.ips", "lower case", 1);
    put("Other-app.ips", "another app", 1);
    EXPECT_EQ(Reporter::latestCrashLog(), "new");
}
