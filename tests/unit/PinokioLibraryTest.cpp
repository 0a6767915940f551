/*
 * Checks how MigrationSummary and PinokioLibrary read an import from disk, using handwritten files
 * instead of the import script. The journal names the copied files, the report lists failures, and
 * the history folder holds imported jobs. The summary and the list of creations both start from
 * the journal but apply different rules, so several tests ask both about the same files. The last
 * test covers ordering and search on plain values, without any folder.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "setup/PinokioLibrary.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle;
using ambrelle::test::TempDir;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

struct Library : ::testing::Test {
    TempDir home;

    // Returns the full path, ready to be used as a journal entry. The temporary stream closes at
    // the end of its statement, so the text is on disk before a reader opens the file.
    std::string put(const std::string& rel, const std::string& text = "x") {
        fs::path p = home / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
        return p.string();
    }
    // A journal whose entries point at the given paths (absolute, or under the home folder).
    void journal(const std::vector<std::string>& dests) {
        // Numbered keys let the same destination appear twice, which an object keyed by path could
        // not express.
        json j = json::object();
        int n = 0;
        for (const auto& d : dests) j["k" + std::to_string(n++)] = {{"dest", d}, {"src", "/pinokio/x"}};
        put("migration/journal.json", j.dump());
    }
    // Builds a path without creating anything, for entries whose copy should be missing.
    std::string at(const std::string& rel) { return (home / rel).string(); }
    std::vector<std::string> titles(const std::vector<MigrationRow>& rows) {
        std::vector<std::string> t;
        for (const auto& r : rows) t.push_back(r.title);
        return t;
    }
};

}  // namespace

// A home without any import is a normal state: it gives zero counts and empty lists, not an error.
TEST_F(Library, NoMigrationFolder) {
    const auto s = MigrationSummary::read(home.path());
    EXPECT_EQ(s, (MigrationSummary{0, 0, false}));
    EXPECT_EQ(s.text(), "0 files available. Pinokio originals stay unchanged.");
    EXPECT_TRUE(PinokioLibrary::creations(home.path()).empty());
    EXPECT_TRUE(PinokioLibrary::history(home.path()).empty());
}

TEST_F(Library, SummaryCounts) {
    const std::string clip = put("outputs/a.mp4");
    const std::string other = put("state/notes.txt");  // under the home folder, not listed
    TempDir outside;
    std::ofstream(outside / "b.mp4") << "x";
    // Seven entries name six different paths. Two are files under the home folder, which leaves 6
    // - 2 = 4 to retry.
    journal({clip, clip, other, (outside / "b.mp4").string(), at("outputs/gone1.mp4"), at("outputs/gone2.mp4"),
             at("outputs")});
    put("migration/report.json", R"({"failures":[1]})");
    const auto s = MigrationSummary::read(home.path());
    EXPECT_EQ(s.available, 2);     // the duplicate counts once; the folder and the outside file do not
    EXPECT_EQ(s.needsRetry, 4);    // outside file, two missing, the folder
    EXPECT_TRUE(s.unfinished);
    EXPECT_EQ(s.text(),
              "2 files available. Import is unfinished. Restore any unavailable source folder at the same path, check "
              "that the app folder is writable, then retry.");
    // notes.txt counts as available in the summary, but it lies outside the media folders and so
    // is no creation.
    EXPECT_EQ(titles(PinokioLibrary::creations(home.path())), std::vector<std::string>{"a.mp4"});
}

// The retry count is the larger of the two numbers and not their sum. Three missing copies against
// one failure give 3; against four failures they give 4.
TEST_F(Library, FailuresInTheReportWinOverMissingCopies) {
    journal({at("outputs/1.mp4"), at("outputs/2.mp4"), at("outputs/3.mp4")});
    put("migration/report.json", R"({"failures":["x"]})");
    EXPECT_EQ(MigrationSummary::read(home.path()).needsRetry, 3);
    put("migration/report.json", R"({"failures":["a","b","c","d"]})");
    EXPECT_EQ(MigrationSummary::read(home.path()).needsRetry, 4);
}

// An allocations file marks a started import, and only a report with a list of failures ends it;
// {} and [1] do not. The pending marker keeps the import unfinished even beside an empty failure
// list. No journal is written here, so missing copies play no part.
TEST_F(Library, UnfinishedByMarkers) {
    struct Case {
        const char* report;  // null: no report
        bool allocations, pending, unfinished;
    } cases[] = {
        {R"({"failures":[]})", true, false, false},
        {nullptr, true, false, true},
        {"{}", true, false, true},
        {"[1]", true, false, true},
        {nullptr, false, false, false},
        {R"({"failures":[]})", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report ? c.report : "no report");
        // The rows share one home folder, so the markers of the previous row must go first.
        fs::remove_all(home / "migration");
        fs::remove(home / ".import_pending");
        if (c.report) put("migration/report.json", c.report);
        if (c.allocations) put("migration/allocations.json", "{}");
        if (c.pending) put(".import_pending", "");
        EXPECT_EQ(MigrationSummary::read(home.path()).unfinished, c.unfinished);
    }
}

// Four of the eight entries are kept. The gif and the text file are not accepted types,
// uploads/other is outside uploads/library, and the last file does not exist. The extension
// matches in any letter case, as B.PNG shows.
TEST_F(Library, CreationsKeepMediaUnderTheTwoFoldersInNaturalOrder) {
    std::vector<std::string> dests;
    for (const char* rel : {"outputs/clip 10.mp4", "outputs/clip 2.mp4", "uploads/library/Clip 3.mp4", "outputs/B.PNG",
                            "outputs/anim.gif", "outputs/notes.txt", "uploads/other/x.mp4"})
        dests.push_back(put(rel));
    dests.push_back(at("outputs/missing.mp4"));
    journal(dests);
    const auto rows = PinokioLibrary::creations(home.path());
    EXPECT_EQ(titles(rows), (std::vector<std::string>{"B.PNG", "clip 2.mp4", "Clip 3.mp4", "clip 10.mp4"}));
    EXPECT_EQ(rows[0].id, at("outputs/B.PNG"));
    EXPECT_EQ(rows[0].path, at("outputs/B.PNG"));
}

// The sidecar's name is the full file name plus .json, so a.mp4 goes with a.mp4.json. One that
// cannot be parsed is treated like a missing one, and the note then gives the clip's path.
TEST_F(Library, CreationDetailIsTheSidecarOrANote) {
    const std::string a = put("outputs/a.mp4"), b = put("outputs/b.mp4"), c = put("outputs/c.mp4");
    put("outputs/a.mp4.json", R"({"z":1,"a":{"prompt":"rain"}})");
    put("outputs/b.mp4.json", "not json");
    journal({a, b, c});
    const auto rows = PinokioLibrary::creations(home.path());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].detail, json::parse(R"({"z":1,"a":{"prompt":"rain"}})").dump(2));
    // nlohmann's default object keeps its keys sorted, so the detail shows a before z although the
    // file has them the other way round.
    EXPECT_LT(rows[0].detail.find("\"a\""), rows[0].detail.find("\"z\""));
    EXPECT_EQ(rows[1].detail, "No metadata sidecar.\n" + b);
    EXPECT_EQ(rows[2].detail, "No metadata sidecar.\n" + c);
}

// The two readers differ in strictness. The string under b makes creations give up on the whole
// journal, while the summary skips it and still counts a.mp4.
TEST_F(Library, OneMalformedJournalValueEmptiesTheListButNotTheSummary) {
    const std::string a = put("outputs/a.mp4");
    put("migration/journal.json", json{{"a", {{"dest", a}}}, {"b", "oops"}}.dump());
    EXPECT_TRUE(PinokioLibrary::creations(home.path()).empty());
    EXPECT_EQ(MigrationSummary::read(home.path()).available, 1);
}

// The title is the prompt, else the id, else a fixed text. A file counts whole or not at all: the
// number 3 in c.json also drops the valid job before it, and d.json is passed over without harming
// the others.
TEST_F(Library, HistoryRows) {
    put("migration/history/a.json",
        json{{"history",
              {{{"params", {{"prompt", "rain at night"}}}, {"id", "j1"}, {"output_path", "/o/1.mp4"}},
               {{"id", "j2"}},
               json::object()}}}
            .dump());
    put("migration/history/b.json", json{{"history", {{{"id", "k"}}}}}.dump());
    put("migration/history/c.json", json{{"history", {{{"id", "skipped"}}, 3}}}.dump());
    put("migration/history/d.json", "not json");
    const auto rows = PinokioLibrary::history(home.path());
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(titles(rows), (std::vector<std::string>{"rain at night", "j2", "Imported job", "k"}));
    // The id joins the file name and the position in that file, so jobs from different files
    // cannot clash even if their own ids do.
    EXPECT_EQ(rows[0].id, "a.json-0");
    EXPECT_EQ(rows[3].id, "b.json-0");
    // This file was never created, so the path is passed on as recorded, without a check that it
    // exists.
    EXPECT_EQ(rows[0].path, "/o/1.mp4");
    EXPECT_FALSE(rows[1].path);
    EXPECT_EQ(rows[1].detail, json::parse(R"({"id":"j2"})").dump(2));
}

// Runs of digits compare by value and letters without case. x007 does not come before x7, since
// both numbers are 7. When one name is the start of the other, the shorter comes first.
TEST(LibraryOrder, NaturalOrderAndSearch) {
    struct Case {
        const char *a, *b;
        bool less;
    } cases[] = {
        {"clip 2.mp4", "clip 10.mp4", true}, {"Clip 3.mp4", "clip 10.mp4", true}, {"clip 10.mp4", "Clip 3.mp4", false},
        {"a", "B", true},                    {"B", "a", false},                   {"x007", "x7", false},
        {"x2y", "x2z", true},                {"abc", "abcd", true},
    };
    for (const auto& c : cases) EXPECT_EQ(PinokioLibrary::naturalLess(c.a, c.b), c.less) << c.a << " < " << c.b;

    std::vector<MigrationRow> rows{{"1", "Night Market.mp4", "{}", {}}, {"2", "dawn.png", "{\"prompt\": \"NEON rain\"}", {}}};
    EXPECT_EQ(PinokioLibrary::filter(rows, "").size(), 2u);
    EXPECT_EQ(PinokioLibrary::filter(rows, "market")[0].id, "1");
    // The word occurs only in the detail text, in capitals, so the search covers the detail as
    // well as the title and ignores case.
    EXPECT_EQ(PinokioLibrary::filter(rows, "neon")[0].id, "2");
    EXPECT_TRUE(PinokioLibrary::filter(rows, "sunset").empty());
    EXPECT_EQ(PinokioLibrary::countText(2), "2 items");
}
