/*
 * Checks what happens to diagnostics before they leave the machine. Scrubbing replaces paths,
 * names, addresses, ids and tokens with placeholders and takes out lines that mention a prompt.
 * Error lines are picked from a log, long texts are cut by visible characters, and floats are
 * written short. At the end the whole document is made to fit a byte limit by dropping its parts
 * in a fixed order.
 */
#include <gtest/gtest.h>

#include "support/SupportDiagnostics.hpp"

using namespace ambrelle;
using nlohmann::json;
namespace D = SupportDiagnostics;

TEST(SupportRedaction, ScrubTable) {
    // The home folder and user name are passed in, so the rows do not depend on who runs the test.
    struct Case {
        std::string in, home, user, want;
    };
    // The whole line is replaced, whatever the case of the word; the lines before and after it
    // stay.
    const std::string removed = "[a line mentioning a prompt was removed]";
    // A path keeps its root and loses the rest, while a bare /tmp, a path under /opt and the path
    // inside a web address stay. Quoted paths run to the closing quote, spaces included. A home of
    // "/" is not replaced, nor is a user name as short as "ab", which would hit ordinary words. A
    // run of 45 letters counts as a token, one of 39 does not.
    const Case cases[] = {
        {"/Users/ana/Library/x.log: prompt lost", "/Users/ana", "ana", removed},
        {"open /Users/bob/a.png failed", "/Users/ana", "ana", "open ~/<path> failed"},
        {"open /home/bob/a.png failed", "/home/ana", "ana", "open ~/<path> failed"},
        {"read /home/ana/x.txt", "/home/ana", "ana", "read ~/<path>"},
        // Folder and file names go wherever personal files live; the root stays for Support.
        {"saved /tmp/holiday/beach.png ok", "/home/ana", "ana", "saved /tmp/<path> ok"},
        {"copy /media/zed/USB/cv.pdf", "/home/ana", "ana", "copy /media/<path>"},
        {"on /run/media/zed/Backup/taxes.ods: full", "/home/ana", "ana", "on /run/media/<path>: full"},
        {"(/mnt/data/secret.txt)", "/home/ana", "ana", "(/mnt/<path>)"},
        {"url file:///tmp/x/y.png", "/home/ana", "ana", "url file:///tmp/<path>"},
        {"models at /opt/lib/x.so, /tmp.", "/home/ana", "ana", "models at /opt/lib/x.so, /tmp."},
        {"see https://example.org/home/bob/page", "/home/ana", "ana", "see https://example.org/home/bob/page"},
        {"owner /home/bob", "/home/ana", "ana", "owner ~"},
        {"File \"/home/ana/My Projects/run it.py\", line 3", "/home/ana", "ana", "File \"~/<path>\", line 3"},
        {"open '/media/zed/USB STICK/cv.pdf' failed", "/home/ana", "ana", "open '/media/<path>' failed"},
        {"copy /media/zed/My Drive/Tax Papers/x.pdf failed", "/home/ana", "ana", "copy /media/<path> failed"},
        {"owner /home/Bo Li/notes/a.txt", "/home/ana", "ana", "owner ~/<path>"},
        {"wrote /tmp/a.txt and/or b", "/home/ana", "ana", "wrote /tmp/<path> b"},
        {"'/home/ana/My.doc' and \"/tmp/b\"", "/home/ana", "ana", "'~/<path>' and \"/tmp/<path>\""},
        {"first line\nthe PROMPT was long\nlast line", "/home/ana", "ana", "first line\n" + removed + "\nlast line"},
        {"path /x", "/", "ab", "path /x"},
        {"ab was here", "/h", "ab", "ab was here"},
        {"copied to alice_backup", "/h", "alice", "copied to <user>_backup"},
        {"write to ana.berg@example.org today please", "/h", "zed", "write to <email> today please"},
        {"job 123E4567-E89B-12D3-A456-426614174000 ended", "/h", "zed", "job <id> ended"},
        {"key ghp_abcdefghijkl1234 used", "/h", "zed", "key <token> used"},
        {"key hf_abcDEF123456 used", "/h", "zed", "key <token> used"},
        {"x " + std::string(45, 'a') + " y", "/h", "zed", "x <long token> y"},
        {"x " + std::string(39, 'a') + " y", "/h", "zed", "x " + std::string(39, 'a') + " y"},
    };
    for (const auto& c : cases) EXPECT_EQ(D::scrub(c.in, false, c.home, c.user), c.want) << c.in;
    // With the second argument true, lines about prompts are kept.
    EXPECT_EQ(D::scrub("a prompt here", true, "/h", "zed"), "a prompt here");
}

TEST(SupportRedaction, ErrorLinesKeepTheLast30AndSkipEmptyLines) {
    std::string log;
    // Forty failures are followed by sixty harmless lines, with a blank line after each. The last
    // 30 failures are 11 to 40, so neither blank nor harmless lines may use up the count.
    for (int i = 1; i <= 100; ++i) log += (i <= 40 ? "line " + std::to_string(i) + " failed" : "ok") + "\n\n";
    auto lines = D::recentErrors(log);
    ASSERT_EQ(lines.size(), 30u);
    EXPECT_EQ(lines.front(), "line 11 failed");
    EXPECT_EQ(lines.back(), "line 40 failed");

    // "OOM" counts as a word of its own, so "zoom" is not an error line. The line about a prompt
    // is still picked here; it is scrub that removes its text afterwards.
    auto prompt = D::recentErrors("fine\nError: prompt too long\nBoom OOM here\nzoom");
    ASSERT_EQ(prompt.size(), 2u);
    EXPECT_EQ(D::scrub(prompt[0], false, "/h", "zed"), "[a line mentioning a prompt was removed]");
}

TEST(SupportRedaction, CutCountsCharactersNotBytes) {
    EXPECT_EQ(D::cut(std::string(300, 'x')), std::string(300, 'x'));
    // The ellipsis counts towards the limit of 300, which leaves 299 characters of the text.
    EXPECT_EQ(D::cut(std::string(301, 'x')), std::string(299, 'x') + "\u2026");
    std::string accents;
    for (int i = 0; i < 300; ++i) accents += "e\u0301";  // e with a combining accent: one character
    EXPECT_EQ(D::cut(accents), accents);
    std::string wide;
    // 301 characters in 602 bytes: cutting by bytes would keep about half of them.
    for (int i = 0; i < 301; ++i) wide += "\u00e9";
    std::string want;
    for (int i = 0; i < 299; ++i) want += "\u00e9";
    EXPECT_EQ(D::cut(wide), want + "\u2026");
}

TEST(SupportRedaction, TidyWritesShortFloats) {
    EXPECT_EQ(D::tidy(json(0.1)).dump(), "0.1");
    EXPECT_EQ(D::tidy(json(2.5)).dump(), "2.5");
    // Whole numbers and booleans pass through unchanged.
    EXPECT_EQ(D::tidy(json(7)).dump(), "7");
    EXPECT_EQ(D::tidy(json(true)).dump(), "true");
}

TEST(SupportRedaction, FitDropsOldErrorsThenJobsThenJobThenModels) {
    json doc{{"schema", "support-diag/1"}};
    // Thirty lines of about 2000 bytes each make some 60000 bytes, more than the limit allows.
    for (int i = 0; i < 30; ++i) doc["recent_errors"].push_back(std::to_string(i) + std::string(1990, 'e'));
    auto fitted = D::fit(doc);
    EXPECT_LE(D::measuredSize(fitted), D::maxBytes);
    ASSERT_TRUE(fitted.contains("recent_errors"));
    // Errors are dropped from the front, so the newest line is the last to go.
    EXPECT_EQ(fitted["recent_errors"].back(), doc["recent_errors"].back());
    EXPECT_GT(D::measuredSize(fitted) + 2000, D::maxBytes);  // lines went one by one

    // Dropping the one error saves almost nothing, so the jobs are next. Each has about 10000
    // bytes beside 20000 of models: two have to go before the rest fits, and job and models are
    // not touched.
    json big{{"schema", "support-diag/1"}, {"recent_errors", {"x"}}, {"job", {{"a", 1}}}};
    for (int i = 0; i < 4; ++i) big["jobs"].push_back(json{{"n", std::to_string(i) + std::string(10000, 'j')}});
    big["models"] = json::array({json{{"name", std::string(20000, 'm')}}});
    auto out = D::fit(big);
    EXPECT_FALSE(out.contains("recent_errors"));
    ASSERT_TRUE(out.contains("jobs"));
    ASSERT_EQ(out["jobs"].size(), 2u);
    // Jobs are dropped from the back, the opposite of errors: the first two stay.
    EXPECT_EQ(out["jobs"][1], big["jobs"][1]);
    EXPECT_TRUE(out.contains("job"));
    EXPECT_TRUE(out.contains("models"));

    // About 60000 bytes again. Without jobs some 50000 are left, still too many, so job goes as
    // well, and the 20000 of models fit.
    json heavyJob{{"jobs", {json{{"n", std::string(10000, 'j')}}}},
                  {"job", {{"n", std::string(30000, 'j')}}},
                  {"models", {json{{"name", std::string(20000, 'm')}}}}};
    auto lighter = D::fit(heavyJob);
    EXPECT_FALSE(lighter.contains("jobs"));
    EXPECT_FALSE(lighter.contains("job"));
    EXPECT_TRUE(lighter.contains("models"));

    // A large field that is not on the list is neither cut nor dropped, so the result can stay
    // above the limit; callers cannot take the size for granted.
    json hopeless{{"schema", "support-diag/1"}, {"note", std::string(60000, 'n')}, {"models", json::array()}};
    auto left = D::fit(hopeless);
    EXPECT_FALSE(left.contains("models"));
    EXPECT_EQ(left["note"], hopeless["note"]);

    // Slashes count twice, as they are written escaped.
    json slashes{{"p", std::string(30000, '/')}};
    EXPECT_GT(D::measuredSize(slashes), D::maxBytes);
}
