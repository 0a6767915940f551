/*
 * Checks the choices behind the cards as plain values, with no window, download or render
 * involved. A background card is driven by two states at once, the clip and the lane, and the
 * tests pair them in a CardInput to see which one decides the title, pill, body and buttons.
 * Expected texts mostly come from the same Copy and Fmt calls the cards use, so rewording a string
 * does not break these tests. The Pinokio tests cover the list of toggles, the set behind them and
 * one sentence that is spelled out in full.
 */
#include <gtest/gtest.h>

#include "ui/cards/CardChoices.hpp"

using namespace ambrelle;
using namespace ambrelle::cards;
using Clip = FirstClip::State;
using Lane = ModelsManager::State;

namespace {
// The defaults mean not deferred, no bytes counted and nothing missing, so each case spells out
// just the parts its answer depends on.
CardInput input(Clip clip, Lane lane, bool deferred = false, ByteProgress bytes = {}, size_t missing = 0) {
    return {std::move(clip), std::move(lane), deferred, bytes, missing};
}
}  // namespace

// The clip state wins whenever there is one, and the lane decides the title only for Clip::none().
// An offer beside a ready lane therefore still shows the clip title. Submitting shares the
// rendering title, and the deferred flag picks between two titles for a paused lane.
TEST(BackgroundCard, TitleByFirstClipThenLane) {
    struct Case {
        CardInput in;
        std::string title;
    } cases[] = {
        {input(Clip::failed("x"), Lane::downloading()), Copy::FirstClip::failedTitle()},
        {input(Clip::done("/o.mp4"), Lane::ready()), Copy::FirstClip::doneTitle()},
        {input(Clip::rendering(0.2, "Queued"), Lane::downloading()), Copy::FirstClip::renderingTitle()},
        {input(Clip::submitting(), Lane::hidden()), Copy::FirstClip::renderingTitle()},
        {input(Clip::offer(), Lane::ready()), Copy::FirstClip::title()},
        {input(Clip::none(), Lane::ready()), Copy::Models::readyTitle()},
        {input(Clip::none(), Lane::downloading()), Copy::Models::downloadingTitle()},
        {input(Clip::none(), Lane::paused(), true), Copy::Models::deferredTitle()},
        {input(Clip::none(), Lane::paused(), false), Copy::Models::pausedTitle()},
        {input(Clip::none(), Lane::needsSetup()), Copy::Models::needsSetupTitle()},
        {input(Clip::none(), Lane::failed("disk")), Copy::Models::failedTitle()},
    };
    for (const auto& c : cases) EXPECT_EQ(cardTitle(c.in), c.title) << c.in.clip.description() << " " << c.in.lane.description();
}

TEST(BackgroundCard, VisibilityAndTunnel) {
    // The deferred flag is set here to show that it cannot make a card visible by itself.
    EXPECT_FALSE(cardVisible(input(Clip::none(), Lane::hidden(), true)));
    EXPECT_TRUE(cardVisible(input(Clip::offer(), Lane::hidden())));
    EXPECT_TRUE(cardVisible(input(Clip::none(), Lane::ready())));
    EXPECT_TRUE(cardShowsTunnel(input(Clip::none(), Lane::downloading())));
    // The lane is still downloading, but a rendering clip takes over the card, so the tunnel goes
    // away along with the lane's title.
    EXPECT_FALSE(cardShowsTunnel(input(Clip::rendering(0, "Queued"), Lane::downloading())));
    EXPECT_EQ(cardTitle(input(Clip::rendering(0, "Queued"), Lane::downloading())), Copy::FirstClip::renderingTitle());
}

// The percentage is cut, not rounded: 2 of 3 is 66.7 and shows as 66, so 100 is not reached early.
// A total of 0 has no percentage and falls back to the title.
TEST(BackgroundCard, PillAndProgressWhileDownloading) {
    struct Case {
        std::int64_t done, total;
        std::string pill;
    } cases[] = {
        {0, 0, Copy::Models::downloadingTitle()},
        {1, 3, Copy::Models::pill(33)},
        {2, 3, Copy::Models::pill(66)},
        {3, 3, Copy::Models::pill(100)},
    };
    for (const auto& c : cases) {
        auto in = input(Clip::none(), Lane::downloading(), false, {"ltx", c.done, c.total, 0});
        EXPECT_EQ(cardPill(in), c.pill) << c.done << "/" << c.total;
    }
    // One third is already loaded, yet a paused lane shows its title and no percentage.
    EXPECT_EQ(cardPill(input(Clip::none(), Lane::paused(), false, {"x", 1, 3, 0})), Copy::Models::pausedTitle());

    // With no byte counts the bar must be exactly 0, not the result of dividing by a zero total.
    auto starting = cardBody(input(Clip::none(), Lane::downloading()));
    EXPECT_EQ(starting.bar, 0.0);
    EXPECT_EQ(starting.line, Copy::Models::starting());
    EXPECT_EQ(starting.buttons, (std::vector<CardButton>{{Copy::Models::pause(), CardAction::pause, false}}));

    // The last number is the rate in bytes per second. At rate 0 the time left is infinite, and an
    // ellipsis takes the place of the speed.
    auto still = downloadLine({"x", 1000000, 2000000, 0});
    EXPECT_EQ(still, Copy::Setup::eta(Fmt::bytes(1000000), Fmt::bytes(2000000), "…", Fmt::duration(INFINITY)));
    // The comparison above runs Fmt::duration on both sides, so this line pins the dash itself.
    EXPECT_NE(still.find("—"), std::string::npos);
    // 2000000 bytes left at 1000000 per second gives 2 seconds.
    EXPECT_EQ(downloadLine({"x", 0, 2000000, 1000000}),
              Copy::Setup::eta(Fmt::bytes(0), Fmt::bytes(2000000), Fmt::bytes(1000000) + "/s", Fmt::duration(2)));
}

TEST(BackgroundCard, BodyAndButtonsByState) {
    auto paused = cardBody(input(Clip::none(), Lane::paused(), false, {}, 3));
    EXPECT_EQ(paused.lead, Copy::Models::pausedLead(3));
    EXPECT_EQ(paused.buttons, (std::vector<CardButton>{{Copy::Models::resume(), CardAction::start, true}}));
    // Deferred changes the lead and the button's label, but the action stays start.
    auto held = cardBody(input(Clip::none(), Lane::paused(), true, {}, 3));
    EXPECT_EQ(held.lead, Copy::Models::deferredLead());
    EXPECT_EQ(held.buttons, (std::vector<CardButton>{{Copy::Models::download(), CardAction::start, true}}));
    EXPECT_EQ(cardBody(input(Clip::none(), Lane::needsSetup())).buttons[0].action, CardAction::finishSetup);
    auto laneFailed = cardBody(input(Clip::none(), Lane::failed("disk full")));
    EXPECT_EQ(laneFailed.lead, "disk full");
    EXPECT_EQ(laneFailed.buttons[0].action, CardAction::start);
    // A ready lane still has a visible card and a title; only its body is empty.
    EXPECT_EQ(cardBody(input(Clip::none(), Lane::ready())).kind, CardBody::Kind::nothing);

    auto offer = cardBody(input(Clip::offer(), Lane::downloading()));
    EXPECT_EQ(offer.kind, CardBody::Kind::offer);
    // Buttons are compared in order, so swapping make and skip fails here.
    EXPECT_EQ(offer.buttons, (std::vector<CardButton>{{Copy::FirstClip::make(), CardAction::make, true},
                                                       {Copy::FirstClip::skip(), CardAction::dismiss, false}}));
    auto rendering = cardBody(input(Clip::rendering(0.5, "Denoising"), Lane::ready()));
    EXPECT_EQ(rendering.bar, 0.5);
    EXPECT_EQ(rendering.line, "Denoising");
    auto done = cardBody(input(Clip::done("/o/c.mp4"), Lane::ready()));
    EXPECT_EQ(done.buttons.size(), 3u);
    EXPECT_EQ(done.buttons[1].action, CardAction::reveal);
    auto failed = cardBody(input(Clip::failed("no"), Lane::ready()));
    EXPECT_EQ(failed.lead, "no");
    // Retry has no action of its own; it runs make again.
    EXPECT_EQ(failed.buttons[0], (CardButton{Copy::FirstClip::retry(), CardAction::make, true}));
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // prompt opens with a curly quote.
    EXPECT_EQ(quotedPrompt().rfind("\u201C", 0), 0u);
}

TEST(PinokioLibraryCard, TogglesSkipModelsAndUseKnownNames) {
    std::vector<PinokioItem> items{{"models", 10, "Models"}, {"outputs", 5, "outputs"}, {"voices2", 1, "Voice packs"}};
    // "models" gets no toggle even though it is in the chosen set. "outputs" is shown under a
    // known name, while "voices2" keeps the label it came with.
    auto t = pinokioToggles(items, {"models", "voices2"});
    EXPECT_EQ(t, (std::vector<ItemToggle>{{"outputs", "Renders", false}, {"voices2", "Voice packs", true}}));
    EXPECT_TRUE(pinokioToggles({{"models", 1, "Models"}}, {}).empty());
    // "models" stays in the set through both changes, although the user has no toggle for it.
    auto chosen = toggledItems({"models", "outputs"}, "outputs", false);
    EXPECT_EQ(chosen, (std::set<std::string>{"models"}));
    EXPECT_EQ(toggledItems(chosen, "voices2", true), (std::set<std::string>{"models", "voices2"}));
    EXPECT_TRUE(pinokioShowsSameDrive(true, false));
    EXPECT_FALSE(pinokioShowsSameDrive(false, false));
    EXPECT_FALSE(pinokioShowsSameDrive(true, true));
}

// The sentence is written out here to pin its wording, with "1 model" in the singular and "12
// models" in the plural.
TEST(PinokioOfferCard, BodyTakesTheCount) {
    EXPECT_EQ(Copy::Pinokio::offerBody(1),
              "Pinokio has 1 model this app has not brought over yet. Pinokio stays unchanged and keeps working.");
    EXPECT_EQ(Copy::Pinokio::offerBody(12),
              "Pinokio has 12 models this app has not brought over yet. Pinokio stays unchanged and keeps working.");
}
