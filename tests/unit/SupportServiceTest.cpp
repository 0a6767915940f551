// The support client against the stand-in support service, a real HTTP peer on 127.0.0.1.
#include <dirent.h>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "support/SupportClient.hpp"
#include "support/SupportReplyDrafts.hpp"
#include "support/SupportStandIn.hpp"

using namespace ambrelle;
using nlohmann::json;
using K = SupportError::Kind;

namespace {

// Turns whatever the call throws into a SupportError, so tests can compare kind, code and status
// in one step. A call that does not throw is recorded as a failure, and server(0) is returned just
// to give the caller a value; no test here expects it.
SupportError failure(const std::function<void()>& f) {
    try {
        f();
    } catch (...) {
        return SupportError::from(std::current_exception());
    }
    ADD_FAILURE() << "no failure";
    return SupportError::server(0);
}

json newTicket(const std::string& body, std::optional<std::string> id = std::nullopt) {
    // The hex escape stops at P, which is no hex digit, so the image data is the byte 0x89
    // followed by "PNG fake". The request id is left out unless given; tests that care about
    // resending let SupportSubmission add it.
    return SupportPayload::ticket("Render stops", body, "render", json{{"schema", "support-diag/1"}},
                                  {{"shot.png", "\x89PNG fake"}}, std::move(id));
}

// Names of this process's threads.
std::vector<std::string> threadNames() {
    std::vector<std::string> out;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d)) {
            // Skips "." and ".."; the other entries are thread ids.
            if (e->d_name[0] == '.') continue;
            std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            // The kernel ends the name with a newline, which getline drops. A thread that exits
            // between readdir and the open leaves an empty name, which matches nothing a test
            // looks for.
            std::getline(f, name);
            out.push_back(name);
        }
        ::closedir(d);
    }
    return out;
}

}  // namespace

namespace ambrelle {
// googletest finds this by argument-dependent lookup, so it has to be in the namespace of
// SupportError. A failed comparison then shows the error's fields.
void PrintTo(const SupportError& e, std::ostream* os) {
    *os << "SupportError(" << static_cast<int>(e.kind) << ", \"" << e.code << "\", " << e.status << ")";
}
}  // namespace ambrelle

// Walks one ticket through its life in order: create, support's reply, the user's answer, the fix.
// Later steps depend on earlier ones, and the request log is checked last because it covers the
// whole walk.
TEST(SupportService, ARequestFromFirstSendToSupportsAnswer) {
    test::SupportStandIn service;
    ASSERT_TRUE(service.ready());
    auto store = std::make_shared<MemorySupportTokenStore>();
    SupportClient client(store, service.base());
    client.setUserAgent("Ambrelle-Mac/1.0.0");

    SupportSubmission submission;
    const auto created = client.createTicket(submission.stamp(newTicket("It stops at 40%")));
    // Acknowledged only once createTicket has returned. Had it thrown, the id would have to
    // survive for a resend.
    submission.acknowledge();
    ASSERT_TRUE(SupportClient::safeID(created.id)) << created.id;
    EXPECT_EQ(created.state, "waiting-on-support");
    EXPECT_TRUE(created.expect);
    EXPECT_EQ(SupportStatus::chip(created).kind, SupportStatus::Chip::Kind::waitingForUs);
    ASSERT_TRUE(store->load());
    // Nothing here registers explicitly: the first call found an empty store, obtained a token and
    // saved it. Searching with rfind from position 0 is a test for "starts with".
    EXPECT_EQ(store->load()->rfind(SupportClient::tokenPrefix, 0), 0u);

    service.supportReply(created.id, "Which model?");
    // Asking for the unread count or the list does not mark anything as read, so list still
    // reports 1 below.
    EXPECT_EQ(client.unread(), (SupportUnread{1, {created.id}}));
    auto listed = client.list();
    ASSERT_EQ(listed.tickets.size(), 1u);
    EXPECT_EQ(listed.unread, 1);
    EXPECT_EQ(listed.tickets[0].last_message, (SupportTicket::Last{"support", "Which model?"}));
    EXPECT_EQ(SupportStatus::chip(listed.tickets[0]).kind, SupportStatus::Chip::Kind::waitingForYou);

    const auto thread = client.thread(created.id);
    ASSERT_TRUE(thread.messages);
    // The ticket's own text is the first message, with its image listed by name, and support's
    // reply is the second.
    ASSERT_EQ(thread.messages->size(), 2u);
    EXPECT_EQ((*thread.messages)[0].attachments, std::vector<std::string>{"shot.png"});
    EXPECT_TRUE((*thread.messages)[1].fromSupport());
    EXPECT_TRUE((*thread.messages)[1].date());

    SupportReplyDrafts drafts;
    drafts.set(created.id, {"The big one", {}, {}});
    auto snap = drafts.begin(created.id);
    ASSERT_TRUE(snap);
    // The id is stamped under the same ticket key that begin used, so a failed reply would find it
    // again in that draft.
    auto answered = client.reply(created.id, drafts.stamp(SupportPayload::message(snap->text, {}, std::nullopt), created.id));
    drafts.finish(*snap, true);
    EXPECT_EQ(answered.messages->back().body, "The big one");
    // By now the thread has been fetched and answered, and support has said nothing since.
    EXPECT_EQ(client.unread(), (SupportUnread{0, {}}));

    service.setState({{"ticket", created.id}, {"state", "fixed"}, {"fixed_in", "1.0.1"}});
    const auto fixed = client.thread(created.id);
    EXPECT_EQ(SupportStatus::chip(fixed), (SupportStatus::Chip{SupportStatus::Chip::Kind::fixed, "1.0.1"}));
    EXPECT_TRUE(SupportStatus::needsUpdate(std::string("1.0.0"), fixed.fixed_in));

    const auto receipt = client.sendDiagnostics(std::string("S-ABCDEFGH"), json{{"schema", "support-diag/1"}});
    EXPECT_EQ(receipt.code, "S-ABCDEFGH");
    EXPECT_EQ(service.diagnostics()[0]["diagnostics"], (json{{"schema", "support-diag/1"}}));

    // One registration; every other call carried its token and the product's agent.
    for (const auto& entry : service.log()) {
        // The log gives the number of the token a call carried: 0 for none, which only
        // registration may have, and 1 for the first one issued.
        if (entry["route"] == "register") EXPECT_EQ(entry["token"], 0);
        else EXPECT_EQ(entry["token"], 1) << entry.dump();
        // Integer division keeps the hundreds, so 200 and 201 both give 2.
        EXPECT_EQ(entry["status"].get<int>() / 100, 2) << entry.dump();
        EXPECT_EQ(entry["user_agent"], "Ambrelle-Mac/1.0.0");
        if (entry["method"] == "POST" && entry["route"] != "register")
            EXPECT_EQ(entry["content_type"], "application/json");
        if (entry["method"] == "GET") EXPECT_TRUE(entry["content_type"].is_null());
    }
    EXPECT_EQ(service.log()[0]["route"], "register");
}

TEST(SupportService, AResentRequestIsOneTicketAndAChangedOneIsANewOne) {
    test::SupportStandIn service;
    ASSERT_TRUE(service.ready());
    SupportClient client(std::make_shared<MemorySupportTokenStore>(), service.base());
    SupportSubmission submission;
    // The first answer was lost to a cut connection; the user presses Send again.
    service.faults(json::array({{{"route", "tickets"}, {"method", "POST"}, {"cut", true}}}));
    // The cut makes createTicket throw, so the submission is never acknowledged and keeps its id.
    // A fault without "times" is used up by one request, which lets the resend below through.
    EXPECT_EQ(failure([&] { client.createTicket(submission.stamp(newTicket("Same words"))); }),
              SupportError::of(K::offline));
    // newTicket builds an equal body again. Its fingerprint matches the stored one, so stamp
    // repeats the id and the service answers with the ticket it already has.
    const auto again = client.createTicket(submission.stamp(newTicket("Same words")));
    EXPECT_EQ(service.tickets().size(), 1u);
    EXPECT_EQ(service.tickets()[0]["id"], again.id);
    const auto log = service.log();
    // The last two entries are the cut POST and its resend; the registration comes before them.
    EXPECT_EQ(log[log.size() - 1]["request_id"], log[log.size() - 2]["request_id"]);

    // No acknowledge is needed in between: different content alone is enough for a new id and so a
    // second ticket.
    const auto changed = client.createTicket(submission.stamp(newTicket("Other words")));
    EXPECT_NE(changed.id, again.id);
    EXPECT_EQ(service.tickets().size(), 2u);
}

TEST(SupportService, FaultsMapToTheirErrors) {
    test::SupportStandIn service;
    ASSERT_TRUE(service.ready());
    SupportClient client(std::make_shared<MemorySupportTokenStore>(), service.base());
    // Created before any fault is set. This also gets registration out of the way, provides the id
    // for the thread and reply rows, and is the one ticket the final list must find.
    const auto id = client.createTicket(newTicket("x")).id;
    struct Case {
        json fault;
        std::function<void()> call;
        SupportError want;
    };
    // Rows that name the route "tickets" without a method can hit both list and createTicket. The
    // 429 rows differ in their error code, which alone tells a crowded account or a full thread
    // from plain rate limiting. The big row sends 9 << 20 = 9437184 bytes.
    const Case cases[] = {
        {{{"route", "tickets"}, {"status", 413}}, [&] { client.createTicket(newTicket("x")); }, SupportError::of(K::tooLarge)},
        {{{"route", "tickets"}, {"status", 429}, {"retry_after", 30}}, [&] { client.list(); },
         SupportError::of(K::rateLimited)},
        {{{"route", "tickets"}, {"status", 429}, {"error", "too_many_open_tickets"}},
         [&] { client.createTicket(newTicket("x")); }, SupportError::of(K::tooManyOpen)},
        {{{"route", "messages"}, {"status", 429}, {"error", "thread_too_long"}},
         [&] { client.reply(id, SupportPayload::message("more", {}, std::nullopt)); }, SupportError::of(K::threadTooLong)},
        {{{"route", "ticket"}, {"status", 503}}, [&] { client.thread(id); }, SupportError::server(503)},
        {{{"route", "tickets"}, {"status", 500}}, [&] { client.list(); }, SupportError::server(500)},
        {{{"route", "tickets"}, {"status", 403}, {"error", "support_blocked"}}, [&] { client.list(); },
         SupportError::of(K::blocked)},
        {{{"route", "diagnostics"}, {"status", 400}, {"error", "bad_code"}},
         [&] { client.sendDiagnostics(std::nullopt, json::object()); }, SupportError::invalid("bad_code")},
        {{{"route", "unread"}, {"cut", true}}, [&] { client.unread(); }, SupportError::of(K::offline)},
        // An answer larger than the client reads is no answer.
        {{{"route", "tickets"}, {"big", 9 << 20}}, [&] { client.list(); }, SupportError::server(-2)},
    };
    for (const auto& c : cases) {
        service.faults(json::array({c.fault}));
        EXPECT_EQ(failure(c.call), c.want) << c.fault.dump();
    }
    // Clears the faults, so notFound below is the service's own answer to an id it does not know.
    service.faults(json::array());
    EXPECT_EQ(failure([&] { client.thread("TNOSUCH1"); }), SupportError::of(K::notFound));
    // A slow answer within the time bound still arrives.
    service.faults(json::array({{{"route", "tickets"}, {"delay", 1.0}}}));
    // Still one ticket: the refused createTicket calls above left none behind.
    EXPECT_EQ(client.list().tickets.size(), 1u);
}

TEST(SupportService, ARevokedTokenIsReplacedOnce) {
    test::SupportStandIn service;
    ASSERT_TRUE(service.ready());
    auto store = std::make_shared<MemorySupportTokenStore>();
    SupportClient client(store, service.base());
    client.list();
    // A copy of the token, to compare with the store after the replacement.
    const auto first = store->load();
    service.revoke(1);
    client.list();
    EXPECT_NE(store->load(), first);
    std::vector<std::pair<std::string, int>> seen;
    for (const auto& e : service.log()) seen.push_back({e["route"], e["status"]});
    // The first list registers and succeeds. After the revocation the second list gets 401,
    // registers again and repeats its request, all within one call from the user's side.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{
                        {"register", 201}, {"tickets", 200}, {"tickets", 401}, {"register", 201}, {"tickets", 200}}));
    // A token refused again ends the call.
    service.faults(json::array({{{"route", "tickets"}, {"status", 401}, {"times", -1}}}));
    // A "times" of -1 keeps the fault in force, so the request repeated with a fresh token is
    // refused too. The client must then report 401 and not register over and over.
    EXPECT_EQ(failure([&] { client.list(); }), SupportError::server(401));
}

TEST(SupportService, TheExchangeIsBoundedInTimeAndSize) {
    test::SupportStandIn service;
    ASSERT_TRUE(service.ready());
    // The three faults share a route and are used up in order, one per request: the delay hits the
    // first exchange, the trickle the second and the large answer the third. Moving an exchange
    // means moving its fault.
    service.faults(json::array({{{"route", "register"}, {"delay", 5.0}},
                                {{"route", "register"}, {"trickle", 0.3}},
                                {{"route", "register"}, {"big", 4096}}}));
    SupportExchange slow;
    slow.method = "POST";
    slow.url = service.base() + "v1/support/register";
    slow.timeoutSeconds = 1;
    // Cut off at its bound: the service would have answered 201 after five seconds.
    const auto late = supportExchange(slow);
    EXPECT_EQ(late.urlCode, SupportUrlCode::timedOut);
    // No status line arrived before the bound, so the status keeps its zero.
    EXPECT_EQ(late.status, 0);
    // A peer that keeps sending, a byte at a time, is cut off at the same bound.
    const auto trickled = supportExchange(slow);
    // With a byte every 0.3 seconds, a limit on silence alone would never reach one second. The
    // bound has to cover the whole exchange.
    EXPECT_EQ(trickled.urlCode, SupportUrlCode::timedOut);
    EXPECT_TRUE(trickled.body.empty());
    EXPECT_EQ(SupportError::from(std::make_exception_ptr(SupportUrlError{late.urlCode})), SupportError::of(K::offline));

    SupportExchange big;
    big.method = "POST";
    big.url = service.base() + "v1/support/register";
    big.maxAnswerBytes = 1024;
    const auto cut = supportExchange(big);
    // 4096 bytes exceed the limit of 1024. The answer is dropped entirely, so no caller can take
    // its first part for a complete one.
    EXPECT_TRUE(cut.tooLarge);
    EXPECT_TRUE(cut.body.empty());
}

TEST(SupportService, NoRegistrationOutlivesItsClient) {
    test::SupportStandIn service;
    ASSERT_TRUE(service.ready());
    // The delay keeps the registration under way long enough for both threads to ask for a token
    // while the store is still empty.
    service.faults(json::array({{{"route", "register"}, {"delay", 0.5}}}));
    {
        SupportClient client(std::make_shared<MemorySupportTokenStore>(), service.base());
        std::thread a([&] { client.list(); });
        std::thread b([&] { client.list(); });
        // Both threads hold the client by reference, so they must be joined before the block ends
        // and destroys it.
        a.join();
        b.join();
    }
    // The client is gone here, so a thread with this name would have outlived it. The name has 13
    // characters and fits the 15 that Linux keeps.
    for (const auto& name : threadNames()) EXPECT_NE(name, "support-token");
    int registers = 0;
    // Each comparison adds 0 or 1. Two callers without a token must share one registration, or the
    // service would hand out two identities.
    for (const auto& e : service.log()) registers += e["route"] == "register";
    EXPECT_EQ(registers, 1);
}
