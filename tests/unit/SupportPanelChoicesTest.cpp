// The support panel's display-free choices.
#include <gtest/gtest.h>

#include "support/SupportPanelChoices.hpp"

using namespace ambrelle;
using namespace ambrelle::SupportPanelChoices;

TEST(SupportPanelChoices, TheChipFollowsTheTicketsState) {
    struct Case {
        std::string state;
        std::optional<std::string> fixedIn;
        ChipLook look;
        std::string name;
    } cases[] = {
        {"waiting-on-support", std::nullopt, {"Waiting for us", "clock", Tone::muted, 1}, "waitingForUs"},
        {"something-new", std::nullopt, {"Waiting for us", "clock", Tone::muted, 1}, "waitingForUs"},
        {"waiting-on-user", std::nullopt, {"Waiting for you", "arrowshape.turn.up.left.fill", Tone::pink, 1},
         "waitingForYou"},
        {"fixed", "1.4.2", {"Fixed in 1.4.2", "checkmark.seal.fill", Tone::cyan, 1}, "fixed(\"1.4.2\")"},
        {"fixed", "", {"Fixed", "checkmark.seal.fill", Tone::cyan, 1}, "fixed(\"\")"},
        {"fixed", std::nullopt, {"Fixed", "checkmark.seal.fill", Tone::cyan, 1}, "fixed(\"\")"},
        {"closed", "1.4.2", {"Closed", "archivebox", Tone::muted, 0.7}, "closed"},
    };
    for (const auto& c : cases) {
        SupportTicket t;
        t.id = "A1";
        t.state = c.state;
        t.fixed_in = c.fixedIn;
        EXPECT_EQ(chip(t), c.look) << c.state;
        EXPECT_EQ(chipName(t), c.name) << c.state;
    }
}

TEST(SupportPanelChoices, TheFormShowsWhenAskedForOrNothingIsSelected) {
    struct Case {
        bool showNew;
        std::optional<std::string> selected;
        bool form;
    } cases[] = {
        {false, std::nullopt, true},
        {true, std::nullopt, true},
        {true, "A1", true},
        {false, "A1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(showsForm(c.showNew, c.selected), c.form) << c.showNew;
}
