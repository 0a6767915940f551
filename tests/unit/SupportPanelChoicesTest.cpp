// The support panel's display-free choices.
#include <gtest/gtest.h>

#include "support/SupportPanelChoices.hpp"
#include "text/Copy.hpp"

using namespace ambrelle;
using namespace ambrelle::SupportPanelChoices;

TEST(SupportPanelChoices, TheChipFollowsTheTicketsState) {
    // An unknown state such as "something-new" falls back to the look of waiting-on-support. The
    // version counts for "fixed" alone: the closed row carries 1.4.2 and its text ignores it. A
    // missing and an empty version both give plain "Fixed", and both are named fixed("").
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
    // The form is hidden in one of the four combinations: a ticket is selected and no new request
    // was asked for. Asking for a new one wins over a selection.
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

TEST(SupportPanelChoices, TheSidebarRowFollowsItsTicketAndThePoll) {
    // The first flag wins over the second: a running load shows as loading whether or not the list
    // is empty, and "empty" is reported once loading is over.
    EXPECT_EQ(listStatus(true, true), ListStatus::loading);
    EXPECT_EQ(listStatus(true, false), ListStatus::loading) << "the mark stands above listed rows";
    EXPECT_EQ(listStatus(false, true), ListStatus::empty);
    EXPECT_EQ(listStatus(false, false), ListStatus::none);

    SupportTicket t;
    t.id = "A1";
    // The second argument holds the ids the poll marked. A row is unread when its id is among them
    // or when the ticket's own flag is set, so {"B2"} below leaves the flag as the sole reason.
    EXPECT_FALSE(rowUnread(t, {}));
    EXPECT_TRUE(rowUnread(t, {"A1"})) << "a reply the poll found";
    t.unread = true;
    EXPECT_TRUE(rowUnread(t, {"B2"})) << "the ticket's own flag";
    EXPECT_FALSE(rowSelected(t, std::nullopt));
    EXPECT_FALSE(rowSelected(t, "B2"));
    EXPECT_TRUE(rowSelected(t, "A1"));

    EXPECT_EQ(rowPreview(t), std::nullopt) << "no last message, no line";
    // The author is compared exactly: "support" puts the support name in front of the text, while
    // "user" and the capitalised "Support" leave the text bare.
    struct Case {
        std::string author;
        std::string shown;
    } cases[] = {
        {"support", Copy::Support::supportName() + ": Try this"},
        {"user", "Try this"},
        {"Support", "Try this"},
    };
    for (const auto& c : cases) {
        t.last_message = SupportTicket::Last{c.author, "Try this"};
        EXPECT_EQ(rowPreview(t), c.shown) << c.author;
    }
    EXPECT_EQ(Copy::Support::supportName(), "Support \u00B7 Ambrelle");
}

TEST(SupportPanelChoices, UpdatedTimesReadAsRelativePhrases) {
    // A fixed moment instead of the real clock, so the phrases come out the same on each run.
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1800000000));
    // Seconds before now; a negative value lies in the future. The largest unit that fits is used
    // and its fraction dropped: 3599 seconds are 59 minutes, and 15 days are 2 weeks. A single
    // day, week or month becomes a word such as "yesterday", while a single second or minute keeps
    // its number.
    struct Case {
        long long ago;
        std::string text;
    } cases[] = {
        {0, "now"},           {1, "1 second ago"},   {59, "59 seconds ago"}, {60, "1 minute ago"},
        {3599, "59 minutes ago"}, {7200, "2 hours ago"}, {86400, "yesterday"}, {3 * 86400, "3 days ago"},
        {8 * 86400, "last week"}, {15 * 86400, "2 weeks ago"}, {40 * 86400, "last month"},
        {800 * 86400, "2 years ago"}, {-7200, "in 2 hours"}, {-86400, "tomorrow"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(relativeTime(now - std::chrono::seconds(c.ago), now), c.text) << c.ago;
}

TEST(SupportPanelChoices, TheThreadShowsWhatItHas) {
    // A loaded thread is shown even when there is an error as well; without a thread the error
    // decides between error and loading.
    EXPECT_EQ(threadShows(true, true), ThreadShows::thread);
    EXPECT_EQ(threadShows(false, true), ThreadShows::error);
    EXPECT_EQ(threadShows(false, false), ThreadShows::loading);

    // The status is matched exactly, so "Closed" with a capital gets no note.
    for (auto [status, note] : {std::pair<std::string, bool>{"closed", true}, {"fixed", true}, {"open", false},
                                {"waiting-on-user", false}, {"Closed", false}})
        EXPECT_EQ(showsReopenNote(status), note) << status;

    SupportTicket t;
    t.fixed_in = "1.5.0";
    // The fix text is checked before the versions: 1.4.0 is older than 1.5.0 here too, yet the
    // answer stays none until a text is set.
    EXPECT_EQ(fixAction(t, "1.4.0"), FixAction::none) << "no fix text, no banner";
    t.fix_text = "Fixed the stall at 40%.";
    EXPECT_EQ(fixAction(t, "1.4.0"), FixAction::updateNow);
    EXPECT_EQ(fixAction(t, std::nullopt), FixAction::updateNow) << "an unknown running version counts as older";
    EXPECT_EQ(fixAction(t, "1.5.0"), FixAction::upToDate);

    // Needs both an expectation text and two equal ids; either one missing hides the line.
    EXPECT_TRUE(showsExpectation("within a day", "A1", "A1"));
    EXPECT_FALSE(showsExpectation("within a day", "B2", "A1"));
    EXPECT_FALSE(showsExpectation(std::nullopt, "A1", "A1"));

    // A stored name loses one leading "lower-case letters or digits, dash, digits, dash" and
    // nothing more: "abc-12-x-3-y.jpg" becomes "x-3-y.jpg", with its own dashes kept. A capital in
    // the first part or a letter in the second means there is no such prefix, and the name is
    // shown whole.
    struct Name {
        std::string stored, shown;
    } names[] = {
        {"u7k2-1712345678-shot.png", "shot.png"},
        {"abc-12-x-3-y.jpg", "x-3-y.jpg"},
        {"shot.png", "shot.png"},
        {"Abc-12-shot.png", "Abc-12-shot.png"},
        {"abc-x1-shot.png", "abc-x1-shot.png"},
    };
    for (const auto& n : names) EXPECT_EQ(attachmentName(n.stored), n.shown) << n.stored;
    EXPECT_EQ(attachmentLine({"a1-2-one.png", "two.jpg"}), "one.png, two.jpg");

    // The zone is passed in, so the result does not hang on the machine's own. Text that is no
    // timestamp, or no value, gives an empty string instead of an error.
    EXPECT_EQ(messageTime("2026-03-04T17:05:00Z", "UTC"), "Mar 4, 5:05 PM");
    EXPECT_EQ(messageTime("2026-03-04T07:05:09.250Z", "UTC"), "Mar 4, 7:05 AM") << "fractional seconds read too";
    EXPECT_EQ(messageTime("yesterday", "UTC"), "");
    EXPECT_EQ(messageTime(std::nullopt, "UTC"), "");
}

TEST(SupportPanelChoices, TheReplyComposerFollowsItsDraft) {
    // Three screenshots are the limit: with two there is room for one more.
    EXPECT_TRUE(canAddScreenshot(2));
    EXPECT_FALSE(canAddScreenshot(3));
    SupportReplyDrafts replies;
    // The parentheses round Button{...} keep its comma from splitting the macro's arguments.
    EXPECT_EQ(replySend(replies, "A1"), (Button{"Send", false})) << "nothing typed";
    replies.set("A1", SupportReplyDraft{"thanks", {}, {}});
    EXPECT_EQ(replySend(replies, "A1"), (Button{"Send", true}));
    // Moves A1's draft to sending, which disables its button although the text is still there. The
    // draft is set first, so there is something to send.
    ASSERT_TRUE(replies.begin("A1"));
    EXPECT_EQ(replySend(replies, "A1"), (Button{"Sending\u2026", false}));
    EXPECT_EQ(replySend(replies, "B2"), (Button{"Send", false})) << "each ticket its own";
}

TEST(SupportPanelChoices, TheFormEnablesWhatItsStateAllows) {
    EXPECT_FALSE(showsCategoryPicker("feature"));
    EXPECT_TRUE(showsCategoryPicker("question"));
    EXPECT_TRUE(showsCategoryPicker("bug"));

    // Send is enabled when the form is sendable and not already sending; preparing a preview does
    // not block it. The preview button needs neither to be going on. The send rule looks for
    // missing input before it looks for a running send, so the last row gives missing and not
    // busy.
    struct Case {
        bool sendable, sending, preparing;
        Button send;
        bool preview;
        SendRule rule;
    } cases[] = {
        {false, false, false, {"Send", false}, true, SendRule::missing},
        {true, false, false, {"Send", true}, true, SendRule::start},
        {true, true, false, {"Sending\u2026", false}, false, SendRule::busy},
        {true, false, true, {"Send", true}, false, SendRule::start},
        {false, true, false, {"Sending\u2026", false}, false, SendRule::missing},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formSend(c.sendable, c.sending), c.send) << c.sendable << c.sending;
        EXPECT_EQ(seeWhatsSentEnabled(c.preparing, c.sending), c.preview) << c.preparing << c.sending;
        EXPECT_EQ(sendRule(c.sendable, c.sending), c.rule) << c.sendable << c.sending;
    }
    EXPECT_FALSE(showsCancel(std::nullopt)) << "a first request has nothing to go back to";
    EXPECT_TRUE(showsCancel("A1"));

    EXPECT_EQ(uiAction("preview"), UiAction::preview);
    EXPECT_EQ(uiAction("close_preview"), UiAction::closePreview);
    EXPECT_EQ(uiAction("send"), UiAction::send);
    EXPECT_EQ(uiAction("close"), UiAction::close);
    // Action names are matched as a whole and by case: "Send" and "send " with a trailing space
    // are no actions.
    for (const char* other : {"Send", "", "open", "send "}) EXPECT_EQ(uiAction(other), std::nullopt) << other;

    EXPECT_EQ(caption("What happened?"), "WHAT HAPPENED?");
}

TEST(SupportPanelChoices, KindTextsAndCategories) {
    EXPECT_EQ(Copy::Support::subjectPlaceholder("bug"), "Example: Render stops at 40%") << "one percent sign";
    EXPECT_EQ(Copy::Support::title("question"), "Ask a question");
    EXPECT_EQ(Copy::Support::icon("feature"), "lightbulb");
    // Keeps the shown name of each key and name pair; comparing the lists also fixes their order.
    auto names = [](const std::vector<std::pair<std::string, std::string>>& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r.second);
        return out;
    };
    EXPECT_EQ(names(Copy::Support::categoriesOf("question")),
              (std::vector<std::string>{"Licence", "Billing or refund", "Account", "Other"}));
    EXPECT_EQ(names(Copy::Support::categoriesOf("bug")),
              (std::vector<std::string>{"Bug or error", "Render problem", "Installation or setup", "Updates",
                                        "Models and downloads"}));
    EXPECT_TRUE(Copy::Support::categoriesOf("feature").empty());
    // Known keys have a text of their own, as "render" gives "Render problem". An unknown key is
    // shown with each word capitalised and the rest lowered, so "WEIRD key" becomes "Weird Key";
    // an empty key stays empty.
    struct Case {
        std::string key, name;
    } cases[] = {{"render", "Render problem"}, {"feature", "Feature request"}, {"refund", "Refund"},
                 {"data loss", "Data Loss"},  {"WEIRD key", "Weird Key"},      {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(Copy::Support::categoryName(c.key), c.name) << c.key;
    EXPECT_EQ(Copy::Support::fixedIn("2.0 beta"), "Fixed in 2.0 beta");
    EXPECT_EQ(Copy::Support::menuUnread(1), "1 new reply");
    // The singular is kept for exactly one, so zero takes the plural.
    EXPECT_EQ(Copy::Support::menuUnread(0), "0 new replies");
    EXPECT_EQ(Copy::Support::menuUnread(2), "2 new replies");
}

TEST(SupportPanelChoices, ThePreviewSheetSendsOnlyACompleteRequest) {
    using nlohmann::json;
    // The subject needs three characters, so "ab" is refused and "abc" passes, and the body must
    // not be empty. A missing field, a number as subject or an array in place of the object has to
    // give false and not throw.
    struct Case {
        json body;
        bool send;
    } cases[] = {
        {{{"subject", "ab"}, {"body", "x"}}, false},
        {{{"subject", "abc"}, {"body", "x"}}, true},
        {{{"subject", "abc"}, {"body", ""}}, false},
        {{{"subject", "abc"}}, false},
        {{{"subject", 123}, {"body", "x"}}, false},
        {{{"subject", "\u00E9t\u00E9"}, {"body", "x"}}, true},
        {json::array(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(previewSendEnabled(c.body), c.send) << c.body.dump();
    // Sizes are decimal: 2500 bytes are 2.5 kB. A no-break space keeps number and unit on one
    // line.
    EXPECT_EQ(attachmentCaption({"shot.png", std::string(2500, 'x')}), "shot.png \u00B7 2.5\u00A0kB");
}

TEST(SupportPanelChoices, TheCodeSheetSendsADiagnosticsBodyUnderAValidCode) {
    using nlohmann::json;
    const json diag = {{"app", "1.0.0 (100)"}};
    // An empty code leaves the key out of the preview altogether; a code typed in lower case is
    // shown in capitals.
    EXPECT_EQ(codePreview(diag, "").find("\"code\""), std::string::npos);
    const std::string shown = codePreview(diag, "s-abcd2345");
    EXPECT_NE(shown.find("\"code\": \"S-ABCD2345\""), std::string::npos) << shown;
    EXPECT_LT(shown.find("\"code\""), shown.find("\"diagnostics\"")) << "first in key order";

    // The flags stand for sending and sent, in that order. Without a code the button is there but
    // disabled; once sent there is no button at all.
    EXPECT_EQ(codeSend(false, false, ""), (Button{"Send", false}));
    EXPECT_EQ(codeSend(false, false, "S-ABCD2345"), (Button{"Send", true}));
    EXPECT_EQ(codeSend(true, false, "S-ABCD2345"), (Button{"Sending\u2026", false}));
    EXPECT_EQ(codeSend(false, true, "S-ABCD2345"), std::nullopt) << "sent: no second send";
    EXPECT_EQ(codeStatus("nope", false), CodeStatus::error);
    EXPECT_EQ(codeStatus(std::nullopt, true), CodeStatus::sent);
    EXPECT_EQ(codeStatus(std::nullopt, false), CodeStatus::none);
    // New facts are taken only while neither flag is set, so the body cannot change under a send.
    EXPECT_TRUE(codeTakesNewFacts(false, false));
    EXPECT_FALSE(codeTakesNewFacts(true, false));
    EXPECT_FALSE(codeTakesNewFacts(false, true));

    // Zero means no badge, not a "0"; large counts are written out in full.
    EXPECT_EQ(badgeText(0), std::nullopt);
    EXPECT_EQ(badgeText(1), "1");
    EXPECT_EQ(badgeText(120), "120");
}
