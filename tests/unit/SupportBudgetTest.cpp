/*
 * Tests how support requests are built and how their images are fitted into a size limit. Tickets
 * and messages become JSON with images in Base64, and the preview shows such a body with sizes in
 * place of image data. Fitting relies on two functions handed to it: a builder that makes the full
 * body so that it can be measured, and a shrinker asked to bring an image under a number of bytes.
 * It returns the attachments to send, or nothing when they cannot be made to fit.
 */
#include <gtest/gtest.h>

#include "support/SupportPayload.hpp"

using namespace ambrelle;
using nlohmann::json;

namespace {

SupportAttachment image(const std::string& name, size_t bytes, char fill = 'i') { return {name, std::string(bytes, fill)}; }

// A body of the given extra size around the attachments, as the send flows build it.
SupportBudget::Build builder(size_t extra = 0) {
    // extra is captured by value, as the function outlives the call to builder. The placeholder id
    // takes up as many characters as a real one, so the measured size holds for the body that is
    // sent.
    return [extra](const std::vector<SupportAttachment>& as) {
        return SupportPayload::ticket("Crash", std::string(extra, 'b'), "bug", std::nullopt, as,
                                      std::string(SupportBudget::placeholderID));
    };
}

}  // namespace

TEST(SupportBudget, TicketAndMessageBodies) {
    // Three bytes make exactly one Base64 group, YWIv, without padding.
    const auto a = SupportAttachment{"shot.png", "ab/"};
    // Keys come out in alphabetical order because the JSON library sorts them, so whole strings
    // can be compared. Spaces and line breaks around subject and body are trimmed.
    EXPECT_EQ(SupportPayload::json(SupportPayload::ticket(" Crash \n", "\n It broke \n", "render", json{{"k", 1}}, {a},
                                                          std::string("id-1"))),
              R"({"attachments":[{"b64":"YWIv","name":"shot.png"}],"body":"It broke","category":"render",)"
              R"("diagnostics":{"k":1},"request_id":"id-1","subject":"Crash"})");
    // No attachments, diagnostics or id: no keys at all; an unknown category is "other".
    EXPECT_EQ(SupportPayload::json(SupportPayload::ticket("s", "b", "Bug", std::nullopt, {}, std::nullopt)),
              R"({"body":"b","category":"other","subject":"s"})");
    EXPECT_EQ(SupportPayload::json(SupportPayload::message(" hi ", {}, std::nullopt)), R"({"body":"hi"})");
    EXPECT_EQ(SupportPayload::json(SupportPayload::message("hi", {a, a}, std::string("r"))),
              R"({"attachments":[{"b64":"YWIv","name":"shot.png"},{"b64":"YWIv","name":"shot.png"}],)"
              R"("body":"hi","request_id":"r"})");
    for (const char* c : SupportPayload::categories)
        EXPECT_EQ(SupportPayload::ticket("s", "b", c, std::nullopt, {}, std::nullopt)["category"], c);
    EXPECT_EQ(SupportPayload::text(std::string(10000, 'a')), std::string(10000, 'a'));
}

TEST(SupportBudget, PreviewShowsImageSizesInsteadOfTheirBytes) {
    auto body = SupportPayload::ticket("s/t", "b", "bug", std::nullopt, {image("a.png", 3000), image("b.png", 0)},
                                       std::nullopt);
    // An attachment without a data field has to be shown as 0 bytes rather than fail.
    body["attachments"][1].erase("b64");
    const auto shown = SupportPayload::preview(body);
    EXPECT_NE(shown.find("\"<3.0\u00a0kB of image data, shown above>\""), std::string::npos) << shown;
    EXPECT_NE(shown.find("\"<0 bytes of image data, shown above>\""), std::string::npos) << shown;
    EXPECT_NE(shown.find("\"subject\": \"s/t\""), std::string::npos) << shown;
    EXPECT_NE(shown.find('\n'), std::string::npos);
    EXPECT_EQ(shown.find("iiii"), std::string::npos);
    // 0xff cannot occur in UTF-8, so the library refuses to write it out; the preview falls back
    // to an empty object.
    EXPECT_EQ(SupportPayload::preview(json{{"bad", std::string("\xff")}}), "{}");
}

TEST(SupportBudget, FitShrinksOnlyWhatDoesNotFitAndGivesUpCleanly) {
    std::vector<std::pair<std::string, size_t>> calls;
    // Shrinks to the cap rounded down to whole Base64 groups, as a real encoder lands below it.
    SupportBudget::Shrink toCap = [&](const SupportAttachment& a, size_t cap) -> std::optional<SupportAttachment> {
        calls.push_back({a.name, cap});
        return SupportAttachment{a.name, std::string(cap - cap % 3, 'j')};
    };
    // The size of everything but image data, so the limits below can be given as room for Base64
    // characters.
    const auto bare = SupportBudget::size(builder()({image("a", 0), image("b", 0), image("c", 0)}));

    // Everything fits: untouched. A fourth image is dropped without a word.
    auto four = SupportBudget::fit({image("a", 10), image("b", 10), image("c", 10), image("d", 10)}, builder(), 1 << 20, toCap);
    ASSERT_TRUE(four);
    EXPECT_EQ(*four, (std::vector<SupportAttachment>{image("a", 10), image("b", 10), image("c", 10)}));
    EXPECT_TRUE(calls.empty());

    // Room for 9000 image bytes: the small one keeps its size, the others share the rest evenly.
    auto shared = SupportBudget::fit({image("a", 100), image("b", 5000), image("c", 9000)}, builder(), bare + 12000, toCap);
    ASSERT_TRUE(shared);
    // 12000 characters hold 12000 / 4 * 3 = 9000 bytes. The first image takes 100, and the other
    // 8900 split in two give 4450 each.
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, size_t>>{{"b", 4450}, {"c", 4450}}));
    EXPECT_EQ((*shared)[0], image("a", 100));
    EXPECT_EQ((*shared)[1], image("b", 4449, 'j'));
    // The shrunk images have 4449 bytes, or 5932 characters each; with 136 for the small one that
    // is exactly 12000.
    EXPECT_LE(SupportBudget::size(builder()(*shared)), bare + 12000);

    // An image over 4 MiB is shrunk although the whole body would fit.
    calls.clear();
    auto big = SupportBudget::fit({image("big.png", 4718592)}, builder(), SupportBudget::serverCap * 2, toCap);
    ASSERT_TRUE(big);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].second, SupportBudget::maxImageBytes);
    EXPECT_LE((*big)[0].data.size(), SupportBudget::maxImageBytes);

    struct Case {
        const char* what;
        SupportBudget::Shrink shrink;
        size_t limit;
    };
    // A limit of bare + 3000 leaves 2250 bytes for three images of 5000, so the shrinker is
    // needed, and unusable results from it fail the whole fit. With bare + 3 there is not even
    // room for one group of four characters.
    const Case failures[] = {
        {"shrinker gives none", [](const SupportAttachment&, size_t) { return std::nullopt; }, bare + 3000},
        {"shrinker overshoots",
         [](const SupportAttachment& a, size_t cap) { return std::optional(SupportAttachment{a.name, std::string(cap + 1, 'x')}); },
         bare + 3000},
        {"shrinker gives nothing", [](const SupportAttachment& a, size_t) { return std::optional(SupportAttachment{a.name, ""}); },
         bare + 3000},
        {"no room beside the text", toCap, bare + 3},
    };
    for (const auto& c : failures)
        EXPECT_FALSE(SupportBudget::fit({image("a", 5000), image("b", 5000), image("c", 5000)}, builder(), c.limit, c.shrink))
            << c.what;
    // A body too large without any image never asks the shrinker.
    calls.clear();
    // 2000 characters of text already exceed the limit of 1000, so shrinking could not help.
    EXPECT_FALSE(SupportBudget::fit({image("a", 5000)}, builder(2000), 1000, toCap));
    EXPECT_TRUE(calls.empty());
    // builder relies on this: a longer real id could push a body measured with the placeholder
    // over the limit.
    EXPECT_EQ(std::string(SupportBudget::placeholderID).size(), SupportSubmission::newID().size());
}
