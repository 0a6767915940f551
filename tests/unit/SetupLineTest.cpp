/*
 * Checks how one line of script output becomes a typed event, how plan events build up a plan, and
 * how download speed is measured. Splitting and number reading are tested first, then the parsing
 * of whole lines that contain them. Parsing looks at one line alone, while applyPlan and nextBytes
 * carry state from call to call, so the order of calls matters in their tests. Malformed input
 * does not raise an error: it becomes a log event, a zero, a missing value or an ignored plan
 * line.
 */
#include "setup/SetupLine.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace ambrelle;
using namespace ambrelle::SetupLine;
using Kind = Event::Kind;

// The second argument limits the number of splits, not of words: 3 gives at most four words and
// the last keeps its blanks untouched, while -1 splits at every blank. Two blanks in a row enclose
// an empty word, and an empty line still gives one empty word.
TEST(SetupLineTest, WordsKeepEmptyWordsAndTheRest) {
    EXPECT_EQ(words("a  b", -1), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(words("@@step code running Fetching  the studio", 3),
              (std::vector<std::string>{"@@step", "code", "running", "Fetching  the studio"}));
    EXPECT_EQ(words("", 3), (std::vector<std::string>{""}));
    EXPECT_EQ(words("x ", 3), (std::vector<std::string>{"x", ""}));
}

// Anything that is not wholly an optional sign and digits gives 0, so a caller cannot tell a bad
// number from a real zero. A value outside 64 bits also gives 0 and is not held at the limit:
// 9223372036854775807 is read, one more is 0.
TEST(SetupLineTest, IntegersAreStrictDecimals) {
    struct Case { const char* text; std::int64_t want; } cases[] = {
        {"42", 42}, {"-7", -7}, {"+7", 7}, {"", 0}, {"+", 0}, {"-", 0}, {"+-3", 0}, {" 5", 0}, {"5 ", 0},
        {"1e3", 0}, {"0x10", 0}, {"12abc", 0}, {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", 0}, {"-9223372036854775809", 0}, {"99999999999999999999999", 0},
        {"\xff\xfe", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(integer(c.text), c.want) << "'" << c.text << "'";
}

// Unlike integer, a bad number here gives no value, so it stays distinct from 0. Text that would
// read as infinite, such as "1e999", is refused along with "inf" and "nan".
TEST(SetupLineTest, NumbersAreFiniteDecimals) {
    EXPECT_EQ(number("42.5"), 42.5);
    EXPECT_EQ(number("+1"), 1.0);
    EXPECT_EQ(number("-0.5"), -0.5);
    for (const char* bad : {"", "abc", "4 2", " 1", "nan", "inf", "-inf", "1e999", "++1", "1,5"})
        EXPECT_FALSE(number(bad).has_value()) << bad;
}

// One table of lines: what each one means, including malformed and binary ones.
TEST(SetupLineTest, LinesParseToTheirEvents) {
    // Most known words with too few fields fall back to a log event holding the whole line, as
    // "@@step code" does. "@@progress abc" stays a progress event, with no percent and empty text.
    // The binary line is built with an explicit length of 10 because a plain C string would end at
    // its NUL.
    struct Case {
        std::string line;
        Kind kind;
        std::string id, state, text;
    } cases[] = {
        {"@@step code running Fetching the studio", Kind::step, "code", "running", "Fetching the studio"},
        {"@@step code ok", Kind::step, "code", "ok", ""},
        {"@@step code", Kind::log, "", "", "@@step code"},
        {"@@message", Kind::message, "", "", ""},
        {"@@message Downloading", Kind::message, "", "", "Downloading"},
        {"@@message  two blanks", Kind::message, "", "", " two blanks"},
        {"@@progress", Kind::log, "", "", "@@progress"},
        {"@@progress 42.5 Downloading models", Kind::progress, "", "", "Downloading models"},
        {"@@progress abc", Kind::progress, "", "", ""},
        {"@@bytes a 1", Kind::log, "", "", "@@bytes a 1"},
        {"@@bytes a 1 2", Kind::bytes, "a", "", "@@bytes a 1 2"},
        {"@@result links_broken 3 three links", Kind::result, "links_broken", "", "3 three links"},
        {"@@result ffmpeg ", Kind::result, "ffmpeg", "", ""},
        {"@@result key", Kind::log, "", "", "@@result key"},
        {"@@error boom", Kind::log, "", "", "@@error boom"},
        {"@@done", Kind::log, "", "", "@@done"},
        {"@@i18n !!notbase64", Kind::i18n, "", "", "@@i18n !!notbase64"},
        {"@@plan", Kind::plan, "", "", "@@plan"},
        {"@@unknown verb", Kind::log, "", "", "@@unknown verb"},
        {"plain text", Kind::log, "", "", "plain text"},
        {"", Kind::log, "", "", ""},
        {std::string("\x01\x02\xef\xbf\xbd\0zero", 10), Kind::log, "", "", std::string("\x01\x02\xef\xbf\xbd\0zero", 10)},
        {"@@step " + std::string(100000, 'x') + " ok", Kind::step, std::string(100000, 'x'), "ok", ""},
    };
    for (const auto& c : cases) {
        Event e = parse(c.line);
        // One line holds 100000 letters, so failure messages print only its first 40 characters.
        EXPECT_EQ(e.kind, c.kind) << c.line.substr(0, 40);
        if (c.kind == Kind::step) {
            EXPECT_EQ(e.step.id, c.id);
            EXPECT_EQ(e.step.state, c.state);
            EXPECT_EQ(e.step.message, c.text);
        } else if (c.kind == Kind::result || c.kind == Kind::bytes) {
            // For bytes only the id is compared here; the counts have their own test below.
            EXPECT_EQ(e.id, c.id);
            if (c.kind == Kind::result) {
                EXPECT_EQ(e.text, c.text);
            }
        } else {
            EXPECT_EQ(e.text, c.text) << c.line.substr(0, 40);
        }
    }
}

// A missing or unreadable percent is left without a value, so a line such as "@@progress abc" does
// not look like 0 percent.
TEST(SetupLineTest, ProgressAndBytesNumbers) {
    EXPECT_EQ(parse("@@progress 42.5 x").percent, 42.5);
    EXPECT_FALSE(parse("@@progress abc").percent.has_value());
    EXPECT_EQ(parse("@@progress 250").percent, 250.0);  // not clamped
    // The twenty-digit count does not fit in 64 bits and becomes 0, while the negative total is
    // passed on as it is. Later code must cope with negative counts.
    auto b = parse("@@bytes id 99999999999999999999 -5");
    EXPECT_EQ(b.done, 0);
    EXPECT_EQ(b.total, -5);
    auto extra = parse("@@bytes id 1 2 3");
    EXPECT_EQ(extra.kind, Kind::bytes);
    EXPECT_EQ(extra.total, 0);  // "2 3" is not a number
}

TEST(SetupLineTest, PlanLinesFillThePlan) {
    PlanData p;
    // Each line goes through parse and is merged into the same plan, so later lines see what
    // earlier ones left there.
    auto apply = [&](const std::string& line) { applyPlan(p, parse(line).plan); };
    apply("@@plan item studio 100 200 download Ambrelle studio v1");
    apply("@@plan item short 1 2 download");  // five words: dropped
    apply("@@plan free 5000");
    // A count that is missing, or has letters after it as in the next line, ends as 0.
    apply("@@plan need");
    apply("@@plan need_core 12x");
    apply("@@plan need_models 7");
    apply("@@plan models_free 9");
    // With no word after it, the verdict reads "ok".
    apply("@@plan verdict");
    apply("@@plan pinokio_counts 1 2 3");  // before any pinokio line: ignored
    // An unknown plan word changes nothing in the plan.
    apply("@@plan bogus 1 2 3");
    ASSERT_EQ(p.items.size(), 1u);
    EXPECT_EQ(p.items[0], (PlanItem{"studio", 100, 200, "download", "Ambrelle studio v1"}));
    EXPECT_EQ(p.free, 5000);
    EXPECT_EQ(p.need, 0);
    EXPECT_EQ(p.needCore, 0);
    EXPECT_EQ(p.needModels, 7);
    EXPECT_EQ(p.modelsFree, 9);
    EXPECT_EQ(p.verdict, "ok");
    EXPECT_FALSE(p.pinokio.has_value());

    apply("@@plan verdict short_models");
    EXPECT_EQ(p.verdict, "short_models");
    // The path is the rest of the line, so it keeps its blank. The 1 and 0 before it are flags,
    // read as engine true and sameVolume false.
    apply("@@plan pinokio 123 4 1 0 /Users/me/my pinokio");
    apply("@@plan pinokio_counts 5 6 7");
    // One word short, so it is dropped: only "styles" with its count of 3 ends up in
    // categoryCounts. The pinokio_item line for x is dropped in the same way.
    apply("@@plan pinokio_category loras 12");
    apply("@@plan pinokio_category styles 3 x");
    apply("@@plan pinokio_item x 5 y");
    // The word between the size and the label, here "-", has to be present but is not kept in the
    // item.
    apply("@@plan pinokio_item outputs 77 - Renders and more");
    ASSERT_TRUE(p.pinokio.has_value());
    const auto& pk = *p.pinokio;
    EXPECT_EQ(pk.bytes, 123);
    EXPECT_EQ(pk.folders, 5);
    EXPECT_EQ(pk.loras, 6);
    EXPECT_EQ(pk.creations, 7);
    EXPECT_TRUE(pk.engine);
    EXPECT_FALSE(pk.sameVolume);
    EXPECT_EQ(pk.path, "/Users/me/my pinokio");
    EXPECT_EQ(pk.categoryCounts, (std::map<std::string, int>{{"styles", 3}}));
    ASSERT_EQ(pk.items.size(), 1u);
    EXPECT_EQ(pk.items[0], (PinokioItem{"outputs", 77, "Renders and more"}));

    apply("@@plan pinokio 1 1 0 1 /other");  // replaces the earlier library
    EXPECT_EQ(p.pinokio->path, "/other");
    EXPECT_TRUE(p.pinokio->items.empty());
    apply("@@plan pinokio_counts 99999999999999 0 0");  // past an int: held at its limit
    EXPECT_EQ(p.pinokio->folders, std::numeric_limits<int>::max());
}

// The sample holds the time and byte count from which the next rate is measured. It is passed by
// reference and moves on only when a rate is taken, so frequent updates do not make the speed
// jump.
TEST(SetupLineTest, ByteRateSamplesAtLeastNineTenthsApart) {
    ByteProgress b;
    Sample s;
    // The first call has nothing to compare with, so it only stores the sample (10.0, 0).
    b = nextBytes(b, s, "m", 0, 1000, 10.0);
    EXPECT_EQ(b.rate, 0);
    ASSERT_TRUE(s);
    b = nextBytes(b, s, "m", 50, 1000, 10.5);  // too soon: rate and sample stay
    EXPECT_EQ(b.rate, 0);
    EXPECT_EQ(s->first, 10.0);
    EXPECT_EQ(b.done, 50);
    // Measured from the sample at 10.0, not from the skipped call at 10.5: 100 bytes in 1 s gives
    // 100 per second.
    b = nextBytes(b, s, "m", 100, 1000, 11.0);  // first measured rate taken as is
    EXPECT_DOUBLE_EQ(b.rate, 100);
    // This second alone brought 200 bytes, so the smoothed rate is 70 + 60 = 130.
    b = nextBytes(b, s, "m", 300, 1000, 12.0);  // then smoothed 0.7 / 0.3
    EXPECT_DOUBLE_EQ(b.rate, 0.7 * 100 + 0.3 * 200);
    // The restart does not wait for the 0.9 s gap: the rate is cleared and the sample takes the
    // new count of 5.
    b = nextBytes(b, s, "other", 5, 10, 12.1);  // a new id starts over
    EXPECT_EQ(b.rate, 0);
    EXPECT_EQ(s->second, 5);
    // The assignment inside the call plants an old sample at the lowest 64-bit count. The distance
    // to the highest count does not fit in 64 bits, so it cannot be taken as a plain integer
    // difference.
    auto huge = nextBytes(ByteProgress{"x", 0, 0, 0}, s = Sample{{0.0, std::numeric_limits<std::int64_t>::min()}},
                          "x", std::numeric_limits<std::int64_t>::max(), 0, 1.0);
    EXPECT_GT(huge.rate, 0);  // no overflow at the ends of the range
}
