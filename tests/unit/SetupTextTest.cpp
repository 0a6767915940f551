/*
 * Checks how texts announced by the setup script are translated. An "@@i18n" line carries a
 * template and its arguments as base64 fields, and SetupText stores them under the filled-in
 * English text. When that text is later looked up, the template is translated through the
 * installed StringTable and the arguments are put in unchanged. The table is installed for the
 * whole process and not handed to SetupText, so the tests clear it around each run.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/Crypto.hpp"
#include "text/SetupText.hpp"
#include "text/StringTable.hpp"

using namespace ambrelle;
using platform::Crypto::base64Encode;
using text::StringTable;

namespace {

// Encodes each field on its own, so blanks inside a field cannot be taken for separators. An empty
// field encodes to nothing and leaves just its blank: announce({"Copying %@", ""}) ends in one.
std::string announce(std::initializer_list<std::string> fields) {
    std::string line = "@@i18n";
    for (auto& f : fields) {
        line += " " + base64Encode(f);
    }
    return line;
}

// Clears the table before and after each test, so a translation cannot leak into the next test
// even when an assertion ends one early.
struct NoTable : ::testing::Test {
    NoTable() { StringTable::install(nullptr); }
    ~NoTable() override { StringTable::install(nullptr); }
};

}  // namespace

using SetupTextTest = NoTable;

TEST_F(SetupTextTest, AcceptsWellFormedAnnouncementsAndIgnoresTheRest) {
    const std::string tmpl2 = base64Encode("Downloading %@ of %@");
    // The number of arguments must equal the number of "%@" marks, and another percent sign in the
    // template refuses the line. Empty arguments are allowed, so the doubled space is refused for
    // its count: it makes two arguments, "" and "x", for one mark.
    struct Case {
        const char* what;
        std::string line;
        bool stored;
    } cases[] = {
        {"two placeholders, two arguments", announce({"Downloading %@ of %@", "3", "7"}), true},
        {"no placeholders, no arguments", announce({"Checking your Mac"}), true},
        {"empty argument", announce({"Copying %@", ""}), true},
        {"two placeholders, three arguments", announce({"Downloading %@ of %@", "1", "2", "3"}), false},
        {"two placeholders, one argument", announce({"Downloading %@ of %@", "1"}), false},
        {"literal percent", announce({"Done 100%%"}), false},
        {"other specifier", announce({"%d files %@", "x"}), false},
        {"bare percent", announce({"50% done"}), false},
        {"not base64", "@@i18n " + tmpl2 + " !!!! " + base64Encode("7"), false},
        {"base64 without padding", "@@i18n " + base64Encode("ab").substr(0, 3), false},
        {"line break inside a field", "@@i18n " + tmpl2.substr(0, 4) + "\n" + tmpl2.substr(4), false},
        {"invalid UTF-8", announce({"Copying %@", std::string("\xC3\x28")}), false},
        {"overlong UTF-8", announce({"Copying %@", std::string("\xC0\xAF")}), false},
        {"surrogate in UTF-8", announce({"Copying %@", std::string("\xED\xA0\x80")}), false},
        {"doubled space makes an empty field", "@@i18n " + base64Encode("Copying %@") + "  " + base64Encode("x"),
         false},
        {"no space after the word", "@@i18n" + base64Encode("Checking"), false},
        {"other word", "@@plan " + base64Encode("Checking"), false},
        {"leading space", " " + announce({"Checking"}), false},
    };
    for (auto& c : cases) {
        // A new object for each case, so the size can only be 0 or 1 and tells whether this line
        // was stored.
        SetupText t;
        t.receive(c.line);
        EXPECT_EQ(t.size(), c.stored ? 1u : 0u) << c.what;
    }
}

// The first argument itself contains "%d" and "%@". They must stay as text; filling them in again
// would put the second argument in the wrong place.
TEST_F(SetupTextTest, ArgumentsAreFilledInWithoutInterpretation) {
    SetupText t;
    t.receive(announce({"Copying %@ to %@", "50%d %@", "Ärchiv"}));
    ASSERT_EQ(t.size(), 1u);
    // The filled-in English text is the key; with no translation it comes back unchanged.
    EXPECT_EQ(t.localized("Copying 50%d %@ to Ärchiv"), "Copying 50%d %@ to Ärchiv");
}

TEST_F(SetupTextTest, KnownTextIsTranslatedWithItsArgumentsUntouched) {
    auto table = std::make_shared<StringTable>();
    // The translation swaps the order, so its marks carry positions: %2$@ takes the second
    // argument and %1$@ the first.
    table->add("Downloading %@ of %@", "Lade %2$@, Teil %1$@");
    table->add("Video model", "Videomodell");
    table->add("Could not start setup (error %@).", "Setup startet nicht (Fehler %@).");
    StringTable::install(table);

    SetupText t;
    // "Video model" has a translation of its own, yet as an argument it stays English in the
    // result.
    t.receive(announce({"Downloading %@ of %@", "3", "Video model"}));
    EXPECT_EQ(t.localized("Downloading 3 of Video model"), "Lade Video model, Teil 3");
    // Not announced: looked up as a whole text.
    EXPECT_EQ(t.localized("Video model"), "Videomodell");
    // Only the text with 3 was announced. The same sentence with 4 is not matched against the
    // template and comes back unchanged.
    EXPECT_EQ(t.localized("Downloading 4 of Video model"), "Downloading 4 of Video model");

    // This one text is recognised without an announcement, if a whole number stands in its place.
    // The number is read and written anew, so "+013" becomes 13 and "-0" becomes 0. 2147483648 is
    // one past a 32-bit int and leaves the text in English.
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"Could not start setup (error 13).", "Setup startet nicht (Fehler 13)."},
        {"Could not start setup (error +013).", "Setup startet nicht (Fehler 13)."},
        {"Could not start setup (error -2).", "Setup startet nicht (Fehler -2)."},
        {"Could not start setup (error -0).", "Setup startet nicht (Fehler 0)."},
        {"Could not start setup (error 2147483648).", "Could not start setup (error 2147483648)."},
        {"Could not start setup (error x).", "Could not start setup (error x)."},
        {"Could not start setup (error ).", "Could not start setup (error )."},
        {"Could not start setup (error +-1).", "Could not start setup (error +-1)."},
        {"Could not start setup (error 1 ).", "Could not start setup (error 1 )."},
    };
    for (auto& c : cases) EXPECT_EQ(t.localized(c.text), c.want) << c.text;
    StringTable::install(nullptr);
}

TEST_F(SetupTextTest, TableIsEmptiedWhenItWouldPassItsCap) {
    SetupText t;
    // Each number makes a different filled-in text and so an entry of its own; the table is
    // exactly full after the loop.
    for (size_t i = 0; i < SetupText::kMaxHints; ++i) t.receive(announce({"Step %@", std::to_string(i)}));
    EXPECT_EQ(t.size(), SetupText::kMaxHints);
    // One entry more empties the table first and is then stored, so only this newest one remains.
    t.receive(announce({"Step %@", "next"}));
    EXPECT_EQ(t.size(), 1u);

    auto table = std::make_shared<StringTable>();
    table->add("Step %@", "Schritt %@");
    StringTable::install(table);
    EXPECT_EQ(t.localized("Step next"), "Schritt next");
    // Its announcement went when the table was emptied, so it stays English although the template
    // has a translation.
    EXPECT_EQ(t.localized("Step 3"), "Step 3");
    StringTable::install(nullptr);
}

TEST_F(SetupTextTest, HugeFieldsAreHandled) {
    SetupText t;
    // One mebibyte of text, which base64 makes a third longer still on the line.
    std::string big(1 << 20, 'x');
    t.receive(announce({"Copying %@", big}));
    EXPECT_EQ(t.localized("Copying " + big), "Copying " + big);
    t.receive("@@i18n " + std::string(1 << 20, ' '));
    // The length is a multiple of four, so this is valid base64 without padding. It decodes to
    // 786432 bytes that serve as a template with no marks and no arguments, the second entry
    // counted below.
    t.receive("@@i18n " + std::string(1 << 20, 'A'));
    // The spaces make a million empty arguments for an empty template: ignored. The "A"s decode
    // to NUL bytes, which are valid text.
    EXPECT_EQ(t.size(), 2u);
}
