/*
 * Checks the translation between the service's JSON and the client's types, in both directions,
 * without a connection. Decoders return an empty optional when an answer does not fit, so callers
 * never see a half-filled ticket. Failures of every origin, whether a status with a body or a
 * thrown exception, end up as one SupportError. The remaining tests cover the rules for ids,
 * times, image kinds and nesting depth.
 */
#include "support/SupportAttachment.hpp"
#include "support/SupportWire.hpp"

#include <gtest/gtest.h>

using namespace ambrelle;
using nlohmann::json;
using K = SupportError::Kind;

namespace {

// The smallest ticket that decodes. Tests copy it and add or erase one member, so a refusal can
// only come from that change.
json ticketJson() {
    return json{{"id", "AB12"},  {"subject", "Crash"}, {"category", "bug"}, {"priority", "normal"},
                {"status", "open"}, {"state", "open"}, {"unread", false}};
}

}  // namespace

TEST(SupportWire, TicketDecodesOptionalAndExtraMembersAndFailsWithoutRequiredOnes) {
    auto t = SupportWire::ticket(ticketJson());
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->messages);

    json extra = ticketJson();
    extra["colour"] = "teal";
    extra["fixed_in"] = nullptr;
    // An unknown member is ignored and an explicit null counts as absent, so the result equals the
    // plain ticket.
    EXPECT_EQ(SupportWire::ticket(extra), t);

    json noUnread = ticketJson();
    noUnread.erase("unread");
    EXPECT_FALSE(SupportWire::ticket(noUnread));

    json wrongType = ticketJson();
    // An optional member may be missing, but one of the wrong type makes the whole ticket invalid.
    wrongType["expect"] = 3;
    EXPECT_FALSE(SupportWire::ticket(wrongType));

    json thread = ticketJson();
    thread["messages"] = json::array({json{{"id", 1}, {"author", "support"}, {"via", "web"}, {"body", "Hi"},
                                           {"attachments", {"a.png"}}}});
    auto withThread = SupportWire::ticket(thread);
    ASSERT_TRUE(withThread && withThread->messages);
    EXPECT_TRUE(withThread->messages->at(0).fromSupport());

    // One incomplete message is enough to refuse the thread; it is not dropped from the list,
    // which would hide it.
    thread["messages"][0].erase("via");
    EXPECT_FALSE(SupportWire::ticket(thread));
}

TEST(SupportWire, ListUnreadAndReceipt) {
    EXPECT_TRUE(SupportWire::list(json{{"tickets", json::array({ticketJson()})}, {"unread", 2}}));
    // In the same way, one bad ticket refuses the whole list.
    EXPECT_FALSE(SupportWire::list(json{{"tickets", json::array({json{{"id", "x"}}})}, {"unread", 2}}));
    EXPECT_FALSE(SupportWire::unread(json(nullptr)));
    auto u = SupportWire::unread(json{{"unread", 1}, {"tickets", {"AB"}}});
    ASSERT_TRUE(u);
    EXPECT_EQ(u->tickets, std::vector<std::string>{"AB"});
    // The receipt has no required members, so an empty object gives a default one.
    EXPECT_EQ(SupportWire::receipt(json::object()), SupportDiagnosticsReceipt{});
}

TEST(SupportWire, TimesWithAndWithoutFractionsParseAndABareDateDoesNot) {
    EXPECT_TRUE(SupportTime::parse("2026-03-01T10:20:30Z"));
    EXPECT_TRUE(SupportTime::parse("2026-03-01T10:20:30.125Z"));
    EXPECT_TRUE(SupportTime::parse("2026-03-01T10:20:30+02:00"));
    EXPECT_FALSE(SupportTime::parse("2026-03-01"));
    EXPECT_FALSE(SupportTime::parse("2026-13-01T10:20:30Z"));
    auto a = SupportTime::parse("2026-03-01T10:20:30Z");
    auto b = SupportTime::parse("2026-03-01T12:20:30+02:00");
    // 12:20:30 at +02:00 is 10:20:30 in UTC. Equality is about the moment, not the spelling.
    EXPECT_EQ(a, b);

    json t = ticketJson();
    t["updated_at"] = "2026-03-01";
    auto decoded = SupportWire::ticket(t);
    // A time is kept as text and parsed only when asked for, so an unreadable one costs the date
    // and not the ticket.
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->updated());
}

TEST(SupportWire, StatusMapping) {
    struct Case {
        int status;
        std::string body;
        SupportError want;
    };
    // The status decides first and the error code only refines it: "support_blocked" means blocked
    // with 403 but nothing with 500. Codes match by exact case. For 400 and 415, a body that is
    // not JSON, or an error that is empty or not text, becomes "bad_request".
    const Case cases[] = {
        {400, R"({"error":"subject_missing"})", SupportError::invalid("subject_missing")},
        {400, "<html>bad</html>", SupportError::invalid("bad_request")},
        {400, R"({"error":""})", SupportError::invalid("bad_request")},
        {415, R"({"error":7})", SupportError::invalid("bad_request")},
        {403, "", SupportError::server(403)},
        {403, R"({"error":"support_blocked"})", SupportError::of(K::blocked)},
        {403, R"({"error":"Support_Blocked"})", SupportError::server(403)},
        {404, "", SupportError::of(K::notFound)},
        {413, "", SupportError::of(K::tooLarge)},
        {429, R"({"error":"thread_too_long"})", SupportError::of(K::threadTooLong)},
        {429, R"({"error":"too_many_open_tickets"})", SupportError::of(K::tooManyOpen)},
        {429, "", SupportError::of(K::rateLimited)},
        {500, R"({"error":"support_blocked"})", SupportError::server(500)},
        {401, "", SupportError::server(401)},
    };
    for (const auto& c : cases) EXPECT_EQ(SupportError::from(c.status, c.body), c.want) << c.status << " " << c.body;
}

TEST(SupportWire, ThrownErrorMapping) {
    // Wraps a value as a caught exception would be, keeping its concrete type, since from takes an
    // exception_ptr.
    auto map = [](auto e) { return SupportError::from(std::make_exception_ptr(e)); };
    EXPECT_EQ(map(SupportError::of(K::tooLarge)), SupportError::of(K::tooLarge));
    EXPECT_EQ(map(SupportTokenStoreError{SupportTokenStoreError::Kind::notSaved, "x"}), SupportError::of(K::tokenNotSaved));
    EXPECT_EQ(map(SupportTokenStoreError{SupportTokenStoreError::Kind::inaccessible, "x"}),
              SupportError::of(K::tokenUnavailable));
    // A cancelled request is not reported as offline; it keeps its own number.
    EXPECT_EQ(map(SupportUrlError{SupportUrlCode::cancelled}), SupportError::server(-999));
    for (int offline : {-1009, -1001, -1003, -1004, -1005, -1006, -1018, -1020, -1200})
        EXPECT_EQ(map(SupportUrlError{offline}), SupportError::of(K::offline)) << offline;
    // A transport code outside the offline set passes through as the status, while an exception of
    // unknown type becomes -1.
    EXPECT_EQ(map(SupportUrlError{-1011}), SupportError::server(-1011));
    EXPECT_EQ(map(std::runtime_error("other")), SupportError::server(-1));
}

TEST(SupportWire, SafeIDRefusesIdsNotInTheServicesForm) {
    struct Case {
        const char* in;
        std::optional<std::string> want;
    };
    // Accepted are 1 to 12 capital letters or digits: ABCDEFGHIJKL has 12 and passes,
    // ABCDEFGHIJKLM has 13 and does not. Lower case is refused, not raised, because "ab12" turned
    // into "AB12" could name another ticket.
    const Case cases[] = {
        {"AB12CD", "AB12CD"},
        {"ABCDEFGHIJKL", "ABCDEFGHIJKL"},
        {"7", "7"},
        // Rewriting would make these other ids (or none): they are refused instead.
        {"ab-12 cd", std::nullopt},
        {"ab12", std::nullopt},
        {"AB.12", std::nullopt},
        {"ABCDEFGHIJKLM", std::nullopt},
        {"-----", std::nullopt},
        {"", std::nullopt},
        {"../../admin?x=1", std::nullopt},
        {"STRASSE\u00df", std::nullopt},
        {"AB12/", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(supportSafeID(c.in), c.want) << c.in;
}

TEST(SupportWire, EncodingKeepsTheDeclaredOrderAndOnlyPresentMembers) {
    // The members stand in the order encode must write them. The second message lacks "at" and
    // "attachments", which must stay out and not come back as null or an empty list.
    const std::string full =
        R"({"id":"AB12","subject":"Crash","category":"bug","priority":"high","status":"open","state":"fixed",)"
        R"("fixed_in":"1.2","fix_text":"Update","created_at":"2025-03-01T10:20:30Z","updated_at":"2025-03-02T10:20:30Z",)"
        R"("unread":true,"last_message":{"author":"support","preview":"Hi"},"expect":"soon",)"
        R"("messages":[{"id":3,"at":"2025-03-01T10:20:30Z","author":"support","via":"email","body":"Hi",)"
        R"("attachments":["a.jpg"]},{"id":4,"author":"user","via":"app","body":"Thanks"}]})";
    auto t = SupportWire::ticket(nlohmann::json::parse(full));
    ASSERT_TRUE(t);
    // The texts are compared and not the parsed values, because comparing JSON objects could miss
    // a change of order.
    EXPECT_EQ(SupportWire::encode(*t).dump(), full);
    const std::string bare =
        R"({"id":"AB12","subject":"s","category":"other","priority":"p","status":"s","state":"open","unread":false})";
    auto b = SupportWire::ticket(nlohmann::json::parse(bare));
    ASSERT_TRUE(b);
    EXPECT_EQ(SupportWire::encode(*b).dump(), bare);
    EXPECT_EQ(SupportWire::encode(SupportList{{*b}, 2}).dump(), R"({"tickets":[)" + bare + R"(],"unread":2})");
    EXPECT_EQ(SupportWire::encode(SupportUnread{1, {"AB12"}}).dump(), R"({"unread":1,"tickets":["AB12"]})");
    EXPECT_EQ(SupportWire::encode(SupportDiagnosticsReceipt{true, std::nullopt, "S-ABCDEFGH"}).dump(),
              R"({"ok":true,"code":"S-ABCDEFGH"})");
    // Without values there are no members at all, not even "ok".
    EXPECT_EQ(SupportWire::encode(SupportDiagnosticsReceipt{}).dump(), "{}");
}

TEST(SupportWire, AnAttachmentIsPngOnlyByItsSignature) {
    struct Case {
        std::string data;
        const char* kind;
    };
    // The first four bytes decide: "\x89PNG" alone is enough, three of them are not. Everything
    // else, even empty data or a GIF, is labelled JPEG.
    const Case cases[] = {
        {std::string("\x89PNG\r\n\x1a\n", 8), "PNG"},
        {"\x89PNG", "PNG"},
        {"\xff\xd8\xff\xe0", "JPEG"},
        {"\x89PN", "JPEG"},
        {"", "JPEG"},
        {"GIF89a", "JPEG"},
    };
    for (const auto& c : cases) EXPECT_EQ((SupportAttachment{"a", c.data}.kind()), c.kind) << c.data.size();
}

TEST(SupportWire, AnswersNestedPastAnyRealOneAreRefused) {
    // Builds depth opening brackets, the inner text and as many closing ones, so nested(2, "1") is
    // [[1]]. The result is valid JSON, and only its depth can be the reason for refusing it.
    auto nested = [](int depth, const std::string& inner) {
        return std::string(static_cast<size_t>(depth), '[') + inner + std::string(static_cast<size_t>(depth), ']');
    };
    EXPECT_TRUE(SupportWire::parse(nested(64, "1")));
    // 64 levels are the most accepted. The limit must take effect while reading: with a million
    // levels, a parser that recurses for each one could run out of stack.
    EXPECT_FALSE(SupportWire::parse(nested(65, "1")));
    EXPECT_FALSE(SupportWire::parse(nested(1000000, "")));
    // Brackets inside texts are text.
    EXPECT_TRUE(SupportWire::parse("{\"body\":\"" + std::string(200, '[') + "\\\"[\"}"));
}
