/*
 * Checks, with no network, how an unsent reply is kept for a ticket through a send and how a
 * ticket's state becomes a chip. A send runs begin, which hands out a snapshot, then stamp, which
 * puts a request id on the payload, then finish, which is given the snapshot and the outcome. The
 * draft stays editable meanwhile, so finish has to compare it with the snapshot. Request ids come
 * from a counter passed in by the test, which makes reuse and renewal visible as exact strings.
 */
#include <gtest/gtest.h>

#include "support/SupportReplyDrafts.hpp"

using namespace ambrelle;
using nlohmann::json;

namespace {

// Ids "id-1", "id-2", … so tests can tell a kept id from a new one.
std::function<std::string()> counter() {
    // The count sits behind a shared_ptr because std::function copies its target: copies made
    // while passing ids around go on with one sequence and do not restart at id-1.
    auto n = std::make_shared<int>(0);
    return [n] { return "id-" + std::to_string(++*n); };
}

const SupportAttachment shot{"shot.png", "PNGDATA"};
const SupportAttachment later{"later.png", "MORE"};

}  // namespace

TEST(SupportSubmission, AnUnchangedBodyKeepsItsRequestID) {
    SupportSubmission s;
    auto ids = counter();
    const json body{{"body", "It broke"}, {"subject", "Crash"}};
    EXPECT_EQ(s.stamp(body, ids)["request_id"], "id-1");
    // Reuse must not draw from ids either, or the changed body below would get id-3 and not id-2.
    EXPECT_EQ(s.stamp(body, ids)["request_id"], "id-1");
    // An old id inside the body is not part of its content.
    json carried = body;
    carried["request_id"] = "stale";
    EXPECT_EQ(s.stamp(carried, ids), (json{{"body", "It broke"}, {"subject", "Crash"}, {"request_id", "id-1"}}));
    EXPECT_EQ(s.lastFingerprint, SupportSubmission::fingerprint(body));
    EXPECT_EQ(s.stamp(json{{"body", "It broke!"}, {"subject", "Crash"}}, ids)["request_id"], "id-2");
    // Acknowledging clears both the id and the fingerprint. The same words sent afterwards are
    // therefore a new request and get id-3, although the body equals the one stamped id-2.
    s.acknowledge();
    EXPECT_EQ(s, SupportSubmission{});
    EXPECT_EQ(s.stamp(json{{"body", "It broke!"}, {"subject", "Crash"}}, ids)["request_id"], "id-3");
}

TEST(SupportReplyDrafts, AFailedSendKeepsEverythingAndARetryReusesTheID) {
    SupportReplyDrafts d;
    auto ids = counter();
    d.set("T1", {"Still broken", {shot}, {}});
    auto snap = d.begin("T1");
    ASSERT_TRUE(snap);
    EXPECT_TRUE(d.isSending("T1"));
    // begin marked T1 as sending, so a second begin yields no snapshot until finish is called.
    EXPECT_FALSE(d.begin("T1"));
    EXPECT_FALSE(d.canSend("T1"));
    const auto body = SupportPayload::message(snap->text, snap->attachments, std::nullopt);
    EXPECT_EQ(d.stamp(body, "T1", ids)["request_id"], "id-1");
    // A failed finish only lifts the sending mark. Text, images and the stamped id stay in the
    // draft, which is why the retry below gets id-1 again.
    d.finish(*snap, false);
    EXPECT_FALSE(d.isSending("T1"));
    EXPECT_EQ(d.get("T1").text, "Still broken");
    EXPECT_EQ(d.get("T1").attachments, std::vector<SupportAttachment>{shot});

    auto retry = d.begin("T1");
    ASSERT_TRUE(retry);
    EXPECT_EQ(d.stamp(SupportPayload::message(retry->text, retry->attachments, std::nullopt), "T1", ids)["request_id"],
              "id-1");
    d.finish(*retry, true);
    EXPECT_TRUE(d.drafts().empty());
    EXPECT_TRUE(d.sending().empty());
}

TEST(SupportReplyDrafts, WhatCameInWhileSendingSurvivesSuccess) {
    struct Case {
        std::string typedMeanwhile;  // the draft text when the send succeeds
        std::string left;
    };
    // The sent text is taken off the front of the draft and the rest is trimmed: "  Hello\n\n  and
    // more  " loses "  Hello\n" and leaves "and more". A draft that does not begin with the sent
    // text is kept whole.
    const Case cases[] = {
        {"  Hello\n", ""},
        {"  Hello\n\n  and more  ", "and more"},
        {"Something else", "Something else"},
    };
    for (const auto& c : cases) {
        SupportReplyDrafts d;
        d.set("T1", {"  Hello\n", {shot}, {}});
        auto snap = d.begin("T1");
        ASSERT_TRUE(snap);
        EXPECT_EQ(snap->text, "  Hello\n");  // as typed
        auto draft = d.get("T1");
        draft.text = c.typedMeanwhile;
        draft.attachments.push_back(later);
        d.set("T1", draft);
        d.finish(*snap, true);
        EXPECT_EQ(d.get("T1").text, c.left) << c.typedMeanwhile;
        // shot was in the snapshot and goes; later was added after begin and stays.
        EXPECT_EQ(d.get("T1").attachments, std::vector<SupportAttachment>{later});
        EXPECT_FALSE(d.get("T1").submission.requestID);
    }
}

TEST(SupportReplyDrafts, FittedImagesReplaceTheDraftsAndAllLeaveOnSuccess) {
    const SupportAttachment small{"shot.jpg", "JPEG"};
    SupportReplyDrafts d;
    d.set("T1", {"See this", {shot}, {}});
    auto snap = d.begin("T1");
    ASSERT_TRUE(snap);
    // Fitting that changes nothing must not add a second copy to the snapshot.
    d.useFitted(*snap, {shot});
    EXPECT_EQ(snap->attachments, std::vector<SupportAttachment>{shot});
    d.useFitted(*snap, {small});
    EXPECT_EQ(d.get("T1").attachments, std::vector<SupportAttachment>{small});
    // The snapshot remembers the original and the fitted image, so finish can remove small from
    // the draft although begin only saw shot.
    EXPECT_EQ(snap->attachments, (std::vector<SupportAttachment>{shot, small}));
    d.finish(*snap, true);
    EXPECT_TRUE(d.drafts().empty());

    // The user changed the images meanwhile: the draft keeps theirs.
    d.set("T2", {"See this", {shot}, {}});
    auto two = d.begin("T2");
    ASSERT_TRUE(two);
    d.set("T2", {"See this", {shot, later}, {}});
    d.useFitted(*two, {small});
    EXPECT_EQ(d.get("T2").attachments, (std::vector<SupportAttachment>{shot, later}));
}

TEST(SupportReplyDrafts, EmptyDraftsAreNotStoredAndImagesAloneCannotBeSent) {
    SupportReplyDrafts d;
    // Text of nothing but whitespace counts as empty, and get answers for an unknown ticket with a
    // default draft.
    d.set("T1", {" \n ", {}, {}});
    EXPECT_TRUE(d.drafts().empty());
    EXPECT_EQ(d.get("T1"), SupportReplyDraft{});
    d.set("T1", {"", {shot}, {}});
    EXPECT_EQ(d.drafts().size(), 1u);
    // An image is enough to keep the draft stored, but sending needs text, so begin refuses as
    // well.
    EXPECT_FALSE(d.canSend("T1"));
    EXPECT_FALSE(d.begin("T1"));
    // An empty draft that still holds a request id stays, so a retry can reuse it.
    SupportReplyDraft held;
    held.submission.requestID = "id-9";
    d.set("T2", held);
    EXPECT_EQ(d.get("T2").submission.requestID, "id-9");
}

TEST(SupportStatus, ChipByState) {
    using C = SupportStatus::Chip;
    struct Case {
        const char* state;
        std::optional<std::string> fixedIn;
        C want;
    };
    // Only fixed carries a version into the chip; closed drops its 1.0. States match by exact
    // case, and an unknown one such as "Closed" falls back to waitingForUs.
    const Case cases[] = {
        {"waiting-on-user", std::nullopt, {C::Kind::waitingForYou, ""}},
        {"fixed", std::string("1.4.2"), {C::Kind::fixed, "1.4.2"}},
        {"fixed", std::nullopt, {C::Kind::fixed, ""}},
        {"closed", std::string("1.0"), {C::Kind::closed, ""}},
        {"open", std::nullopt, {C::Kind::waitingForUs, ""}},
        {"Closed", std::nullopt, {C::Kind::waitingForUs, ""}},
    };
    for (const auto& c : cases) {
        SupportTicket t;
        t.state = c.state;
        t.fixed_in = c.fixedIn;
        EXPECT_EQ(SupportStatus::chip(t), c.want) << c.state;
    }
    // The running version comes first, the fixing one second. Parts compare as numbers, so 1.10 is
    // past 1.9 where text order would say otherwise, and a missing part counts as zero, making 1.2
    // equal to 1.2.0.
    EXPECT_FALSE(SupportStatus::needsUpdate(std::string("1.10"), std::string("1.9")));
    EXPECT_FALSE(SupportStatus::needsUpdate(std::string("1.2"), std::string("1.2.0")));
    EXPECT_TRUE(SupportStatus::needsUpdate(std::string("1.2"), std::string("1.2.1")));
}
