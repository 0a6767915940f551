#include <gtest/gtest.h>

#include "studio/RenderNotifier.hpp"

using namespace ambrelle;

TEST(NotifyCopy, Snippet) {
    struct Case {
        std::optional<std::string> text;
        int limit;
        std::optional<std::string> want;
    } cases[] = {
        {std::nullopt, 90, std::nullopt},
        {"   \n\t ", 90, std::nullopt},
        {"  two\nlines  ", 90, "two lines"},
        {"abcdef", 6, "abcdef"},
        {"abcdefg", 6, "abcde\u2026"},
        {"abc \t defg", 6, "abc\u2026"},
        {"\u00e9\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9\u2026"},  // characters, not bytes
    };
    for (const auto& c : cases) EXPECT_EQ(NotifyCopy::snippet(c.text, c.limit), c.want) << c.text.value_or("<none>");

    auto body = NotifyCopy::snippet(std::string(200, 'a'), 90);
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, std::string(89, 'a') + "\u2026");
}

TEST(NotifyCopy, TitleAndBody) {
    using O = FinishedJob::Outcome;
    struct Case {
        FinishedJob job;
        std::string title, body;
    } cases[] = {
        {{"1", O::done, "/h/outputs/clip.mp4", "a fox", std::nullopt}, "Render finished", "a fox"},
        {{"2", O::done, "/h/outputs/clip.mp4", "   ", std::nullopt}, "Render finished", "clip.mp4"},
        {{"3", O::done, std::nullopt, std::nullopt, std::nullopt}, "Render finished", "Your render is ready."},
        {{"4", O::failed, std::nullopt, std::nullopt, std::nullopt}, "Render failed",
         "Open Ambrelle to see what happened."},
        {{"5", O::failed, std::nullopt, std::nullopt, "\nOut of memory\nTraceback: ..."}, "Render failed",
         "Out of memory"},
        {{"6", O::failed, std::nullopt, "a fox", "Out of memory"}, "Render failed", "a fox\nOut of memory"},
        {{"7", O::failed, std::nullopt, "a fox", std::nullopt}, "Render failed", "a fox"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NotifyCopy::title(c.job), c.title) << c.job.id;
        EXPECT_EQ(NotifyCopy::body(c.job), c.body) << c.job.id;
    }
}

TEST(NotifyCopy, TestJobOfTheAutomation) {
    auto ok = RenderNotifier::testJob("done", "/x/a.png", "p", 1700000000);
    EXPECT_EQ(ok, (FinishedJob{"test-1700000000", FinishedJob::Outcome::done, "/x/a.png", "p", std::nullopt}));
    auto bad = RenderNotifier::testJob("failed", "/x/a.png", std::nullopt, 5);
    EXPECT_EQ(bad, (FinishedJob{"test-5", FinishedJob::Outcome::failed, std::nullopt, std::nullopt, "Test failure"}));
}
