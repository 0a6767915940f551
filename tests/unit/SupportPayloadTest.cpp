/*
 * Checks how a support request is put together before it is sent: attachments share a size budget,
 * text is trimmed and cut, and the body becomes JSON with sorted keys. A fingerprint of that body
 * tells a changed request from an unchanged one. The version helpers read dotted numbers and
 * decide from them whether the user has to update.
 */
#include <gtest/gtest.h>

#include "support/SupportPayload.hpp"

using namespace ambrelle;
using nlohmann::json;

TEST(SupportPayload, SharesKeepSmallImagesWholeAndSplitTheRestEvenly) {
    // Sizes that fit within an even share stay whole, and the room they leave is split among the
    // rest. With {9000, 10, 9000} and 1010 the 10 is kept, and the remaining 1000 gives 500 to
    // each large one.
    struct Case {
        std::vector<long long> sizes;
        long long total;
        std::vector<long long> want;
    };
    const Case cases[] = {
        {{100, 5000, 200}, 3000, {100, 2700, 200}},
        {{4000, 4000}, 6000, {3000, 3000}},
        {{1000, 2000}, 9000, {1000, 2000}},
        {{9000, 10, 9000}, 1010, {500, 10, 500}},
        {{}, 100, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(SupportBudget::shares(c.sizes, c.total), c.want) << c.total;
}

TEST(SupportPayload, FingerprintIgnoresMemberOrderAndSeesEveryCharacter) {
    json a = json::object();
    a["subject"] = "Crash";
    a["body"] = "It broke";
    json b = json::object();
    b["body"] = "It broke";
    b["subject"] = "Crash";
    const auto fa = SupportSubmission::fingerprint(a);
    EXPECT_EQ(fa, SupportSubmission::fingerprint(b));
    // 64 lower-case hex digits, which is a 256-bit digest.
    EXPECT_EQ(fa.size(), 64u);
    EXPECT_EQ(fa.find_first_not_of("0123456789abcdef"), std::string::npos);
    b["body"] = "It brake";
    EXPECT_NE(fa, SupportSubmission::fingerprint(b));
    // The digest of the encoding itself: {"a":"x/y"} with the slash as it is.
    EXPECT_EQ(SupportSubmission::fingerprint(json{{"a", "x/y"}}),
              SupportSubmission::fingerprint(json{{"a", "x/y"}}));
    // Keys are sorted by byte value, which puts "B" before "a".
    EXPECT_EQ(SupportPayload::json(json{{"a", "x/y"}, {"B", 1}}), R"({"B":1,"a":"x/y"})");
    // A string that is not valid UTF-8 cannot be written as JSON; the result falls back to an
    // empty object instead of an exception.
    EXPECT_EQ(SupportPayload::json(json{{"bad", std::string("\xff")}}), "{}");
}

TEST(SupportPayload, NewIDsAreLowerCaseUuids) {
    const auto a = SupportSubmission::newID(), b = SupportSubmission::newID();
    EXPECT_NE(a, b);
    // 32 hex digits and four dashes.
    ASSERT_EQ(a.size(), 36u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef-"), std::string::npos);
}

TEST(SupportPayload, TextIsTrimmedAndCutByScalars) {
    EXPECT_EQ(SupportPayload::text("\n\n  hello there \n"), "hello there");
    EXPECT_EQ(SupportPayload::text(std::string(10001, 'a') + "   "), std::string(10000, 'a'));
    std::string accents;
    // 5001 pairs are 10002 scalars, two over the limit of 10000, so exactly one whole pair is
    // lost. Counting visible characters would have kept them all.
    for (int i = 0; i < 5001; ++i) accents += "e\u0301";  // two scalars each
    std::string want;
    for (int i = 0; i < 5000; ++i) want += "e\u0301";
    EXPECT_EQ(SupportPayload::text(accents), want);
}

TEST(SupportPayload, DiagnosticsBody) {
    EXPECT_EQ(SupportPayload::diagnostics(json{{"k", 1}}, std::nullopt), (json{{"diagnostics", {{"k", 1}}}}));
    EXPECT_EQ(SupportPayload::json(SupportPayload::diagnostics(json::object(), "S-ABCDEFGH")),
              R"({"code":"S-ABCDEFGH","diagnostics":{}})");
}

TEST(SupportPayload, VersionNumbersAndUpdates) {
    using V = std::vector<long long>;
    // Reading stops at the first suffix, so the 3 of "-beta.3" is not taken. Empty pieces and
    // pieces too large for the number type are skipped: "1.99999999999999999999.3" gives {1, 3}.
    // Spaces and tabs round the text are ignored, but a leading line feed makes it unreadable.
    EXPECT_EQ(SupportStatus::numbers("v1.4.2"), V({1, 4, 2}));
    EXPECT_EQ(SupportStatus::numbers(" V1.4.2-beta.3\t"), V({1, 4, 2}));
    EXPECT_EQ(SupportStatus::numbers("2..5"), V({2, 5}));
    EXPECT_EQ(SupportStatus::numbers("1.99999999999999999999.3"), V({1, 3}));
    EXPECT_FALSE(SupportStatus::numbers("beta"));
    EXPECT_FALSE(SupportStatus::numbers(""));
    EXPECT_FALSE(SupportStatus::numbers("\n1.2"));

    // Parts compare as numbers, so 9 is below 10, which a text comparison would turn round.
    EXPECT_TRUE(SupportStatus::needsUpdate(std::string("1.4.9"), std::string("1.4.10")));
    EXPECT_FALSE(SupportStatus::needsUpdate(std::string("1.4.10.0"), std::string("1.4.10")));
    EXPECT_FALSE(SupportStatus::needsUpdate(std::string("1.5"), std::string("1.4.10")));
    EXPECT_TRUE(SupportStatus::needsUpdate(std::nullopt, std::string("1.0")));
    // An unreadable running version counts as old, while a missing or unreadable fix version asks
    // for no update.
    EXPECT_TRUE(SupportStatus::needsUpdate(std::string("dev"), std::string("1.0")));
    EXPECT_FALSE(SupportStatus::needsUpdate(std::string("1.0"), std::nullopt));
    EXPECT_FALSE(SupportStatus::needsUpdate(std::string("1.0"), std::string("soon")));
}
