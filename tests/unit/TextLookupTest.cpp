/*
 * Checks how a text on screen is found and filled in. L looks up the English text in the installed
 * StringTable and falls back to it, LF then puts arguments into the result, and LP first picks a
 * plural form by count. The table is global state, so tests of those three install theirs through
 * WithTable. The rest load tables from files or call the formatter and the digit grouping
 * directly.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "support/TempDir.hpp"
#include "text/Format.hpp"
#include "text/Lookup.hpp"
#include "text/StringTable.hpp"

using namespace ambrelle;
using text::FormatArg;
using text::StringTable;

namespace {

// Installs a table for one test and takes it away after.
struct WithTable {
    // Installing replaces the table for the whole process. The destructor installs none, so a test
    // that fails early still leaves no translation to the next one.
    explicit WithTable(std::shared_ptr<const StringTable> t) { StringTable::install(std::move(t)); }
    ~WithTable() { StringTable::install(nullptr); }
};

std::shared_ptr<const StringTable> germanTable() {
    auto t = std::make_shared<StringTable>();
    t->add("Models are kept on %@.", "Modelle liegen auf %@.");
    // The numbers in %3$@ and %1$@ count arguments from 1 in the English order, which lets the
    // German sentence name the third one first.
    t->add("%@ has %@ free. The models need %@.", "Die Modelle brauchen %3$@; %1$@ hat %2$@ frei.");
    t->add("Broken %@", "Kaputt %d %n %s %@ %5$@ %");
    StringTable::Plural p;
    p.forms = {{"one", "%lld neue Antwort"}, {"other", "%lld neue Antworten"}};
    t->addPlural("%lld new replies from support", p);
    return t;
}

}  // namespace

TEST(TextLookup, WithoutTableEnglishIsShownAndCountsPickTheirForm) {
    // Makes the starting point explicit: no table, whatever ran before.
    WithTable none(nullptr);
    EXPECT_EQ(L("Set up your studio"), "Set up your studio");
    EXPECT_EQ(LF("Models are kept on %@.", "this Mac"), "Models are kept on this Mac.");
    EXPECT_EQ(LF("Models %@%%", 42), "Models 42%");
    EXPECT_EQ(LF("%@ of %@", std::string("1 GB"), "2 GB"), "1 GB of 2 GB");

    struct Case {
        long long count;
        // The singular form is used for exactly 1; 0, -1 and larger counts take the first text.
        // Counts are inserted without grouping, as 1234567 shows.
        const char* want;
    } cases[] = {{1, "1 new reply"}, {0, "0 new replies"}, {2, "2 new replies"}, {-1, "-1 new replies"},
                 {1234567, "1234567 new replies"}};
    for (auto& c : cases) EXPECT_EQ(LP("%lld new replies", c.count, "%lld new reply"), c.want) << c.count;
}

TEST(TextLookup, TableTranslatesAndPluralFormsFollowTheCount) {
    WithTable t(germanTable());
    EXPECT_EQ(L("Models are kept on %@."), "Modelle liegen auf %@.");
    EXPECT_EQ(L("Not in the table"), "Not in the table");
    EXPECT_EQ(LF("Models are kept on %@.", "Archiv"), "Modelle liegen auf Archiv.");
    // A translation may reorder the arguments.
    EXPECT_EQ(LF("%@ has %@ free. The models need %@.", "Archive", "12 GB", "30 GB"),
              "Die Modelle brauchen 30 GB; Archive hat 12 GB frei.");
    // With a table entry the form comes from the table: 1 takes "one" and 3 takes "other". The
    // English singular passed last is not used.
    EXPECT_EQ(LP("%lld new replies from support", 1, "%lld new reply from support"), "1 neue Antwort");
    EXPECT_EQ(LP("%lld new replies from support", 3, "%lld new reply from support"), "3 neue Antworten");
    // Untranslated counts still use the English forms.
    EXPECT_EQ(LP("%lld files", 1, "%lld file"), "1 file");
}

// The translation asks for more than the single argument supplied. %d takes x; %s, %@ and %5$@
// then find nothing and become empty, which leaves the four spaces between %n and the last %.
TEST(TextLookup, HostileTranslationCannotReachPastItsArguments) {
    WithTable t(germanTable());
    // %d takes the text argument as text, %n is copied, a missing argument is empty, a lone % stays.
    EXPECT_EQ(LF("Broken %@", "x"), "Kaputt x %n    %");
}

TEST(TextLookup, TableFileIsReadFromJson) {
    ambrelle::test::TempDir dir;
    {
        std::ofstream(dir / "de.json") << R"({"Hide": "Ausblenden", "%lld files": {"one": "%lld Datei", "other": "%lld Dateien"},
                                               "bad": 3, "noOther": {"one": "x"}})";
    }
    auto t = StringTable::load(dir / "de.json");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->find("Hide"), "Ausblenden");
    // Entries that do not fit are left out one by one, and the file still loads. A plural needs
    // "other", since that form serves the counts without one of their own.
    EXPECT_EQ(t->find("bad"), std::nullopt);
    EXPECT_EQ(t->find("noOther"), std::nullopt);
    ASSERT_NE(t->plural("%lld files"), nullptr);
    EXPECT_EQ(t->plural("%lld files")->forCount(1), "%lld Datei");
    EXPECT_EQ(t->plural("%lld files")->forCount(7), "%lld Dateien");

    { std::ofstream(dir / "broken.json") << "[1, 2"; }
    // Broken JSON and a missing file both give no table, so the caller can go on in English.
    EXPECT_FALSE(StringTable::load(dir / "broken.json"));
    EXPECT_FALSE(StringTable::load(dir / "absent.json"));
}

TEST(TextLookup, TableOfThePreferredLanguage) {
    ambrelle::test::TempDir dir;
    { std::ofstream(dir / "de.json") << R"({"Hide": "Ausblenden"})"; }
    { std::ofstream(dir / "pt_BR.json") << R"({"Hide": "Ocultar"})"; }
    // The encoding and the @ part are dropped, then the full tag is tried before the bare
    // language: de_DE.UTF-8 finds no de_DE file and takes de. pt_PT gets nothing, because a table
    // for another region is not a substitute.
    struct Case {
        const char* tag;
        const char* want;  // nullptr: no table
    } cases[] = {
        {"de_DE.UTF-8", "Ausblenden"}, {"de", "Ausblenden"},  {"de_AT@euro", "Ausblenden"},
        {"pt_BR.UTF-8", "Ocultar"},    {"pt_PT", nullptr},     {"en_US.UTF-8", nullptr},
        {"C.UTF-8", nullptr},          {"", nullptr},          {"../de", nullptr},
    };
    for (auto& c : cases) {
        auto t = StringTable::loadFor(dir.path(), c.tag);
        if (!c.want) {
            EXPECT_EQ(t, nullptr) << c.tag;
            continue;
        }
        ASSERT_NE(t, nullptr) << c.tag;
        EXPECT_EQ(t->find("Hide"), c.want) << c.tag;
    }

    ambrelle::test::ScopedEnv language("LANGUAGE", "fr:de");
    ambrelle::test::ScopedEnv lang("LANG", "de_DE.UTF-8");
    // LANGUAGE is a list in order of preference and wins over LANG; its first entry is taken.
    EXPECT_EQ(StringTable::preferredLanguage(), "fr");
    ambrelle::test::ScopedEnv noLanguage("LANGUAGE", nullptr);
    ambrelle::test::ScopedEnv noAll("LC_ALL", nullptr);
    ambrelle::test::ScopedEnv noMessages("LC_MESSAGES", nullptr);
    // LANG decides only when the other three are out of the way. One left over from the shell
    // running the tests could otherwise win.
    EXPECT_EQ(StringTable::preferredLanguage(), "de_DE.UTF-8");
}

TEST(Format, SpecifiersAndBadInput) {
    // One argument of each kind, text, integer and floating point, so the rows can pair a
    // specifier with a value it was not meant for.
    std::vector<FormatArg> args{std::string("a"), std::int64_t{-42}, 2.25};
    // The argument's own type wins over the specifier: %d and %-08.2f both show the text "a" as it
    // is. A number without an argument, such as 0 or one too large to hold, gives nothing. Unknown
    // or unfinished specifiers are copied, and %X shows -42 as its 64-bit pattern, ending in D6
    // because 256 - 42 = 214.
    struct Case {
        const char* fmt;
        const char* want;
    } cases[] = {
        {"%@|%@|%@", "a|-42|2.25"},
        {"%s %lld %.1f", "a -42 2.2"},  // an exact tie rounds to even, as printf does
        {"%3$.3f %2$d %1$@", "2.250 -42 a"},
        {"%@ %@ %@ %@ %@", "a -42 2.25  "},
        {"100%%", "100%"},
        {"%", "%"},
        {"tail %ll", "tail %ll"},
        {"%n%p%c%e", "%n%p%c%e"},
        {"%0$@|%99999999999999$@|", "||"},
        {"%-08.2f", "a"},
        {"%d", "a"},
        {"%x %X", "a FFFFFFFFFFFFFFD6"},
        {"%*d", "%*d"},
    };
    for (auto& c : cases) EXPECT_EQ(text::format(c.fmt, args), c.want) << c.fmt;
}

TEST(Format, GroupingFollowsTheNumberStyle) {
    // Each byte of the last string is a group size counted from the right, and the final size
    // repeats: "\3\2" turns 123456789 into 12,34,56,789.
    text::NumberStyle en{".", ",", "\3"};
    text::NumberStyle indian{".", ",", "\3\2"};
    // The byte 0x7f ends the grouping, so only the last three digits are split off: 1234 567.
    text::NumberStyle once{".", " ", "\3\x7f"};
    text::NumberStyle none{".", "", ""};
    // INT64_MIN is included because its positive counterpart does not fit in an int64_t, so the
    // digits cannot be had by simply negating the number. 999 and 100000 check that no separator
    // is placed before the first digit.
    struct Case {
        const text::NumberStyle* style;
        std::int64_t n;
        const char* want;
    } cases[] = {
        {&en, 1234567, "1,234,567"}, {&en, -1234, "-1,234"}, {&en, 999, "999"}, {&en, 100000, "100,000"},
        {&en, INT64_MIN, "-9,223,372,036,854,775,808"}, {&indian, 123456789, "12,34,56,789"},
        {&once, 1234567, "1234 567"}, {&none, 1234567, "1234567"},
    };
    for (auto& c : cases) EXPECT_EQ(c.style->groupDigits(c.n), c.want) << c.n;
}
