#include <gtest/gtest.h>

#include <thread>

#include "platform/Bundle.hpp"
#include "support/CannedHttp.hpp"
#include "support/SupportClient.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle;
using nlohmann::json;
using test::CannedHttp;
using K = SupportError::Kind;

namespace {

const std::string ticketBody =
    R"({"id":"AB12","subject":"Crash","category":"bug","priority":"normal","status":"open","state":"open","unread":false})";
const std::string listBody = R"({"tickets":[)" + ticketBody + R"(],"unread":0})";

std::string base(const CannedHttp& http, const std::string& path = "/") {
    return "http://127.0.0.1:" + std::to_string(http.port()) + path;
}

SupportError failure(const std::function<void()>& f) {
    try {
        f();
    } catch (...) {
        return SupportError::from(std::current_exception());
    }
    ADD_FAILURE() << "no failure";
    return SupportError::server(0);
}

class BrokenStore : public SupportTokenStore {
public:
    bool loadFails = false;
    int saves = 0;
    std::optional<std::string> load() override {
        if (loadFails) throw SupportTokenStoreError{SupportTokenStoreError::Kind::inaccessible, "locked"};
        return std::nullopt;
    }
    void save(const std::string&) override {
        ++saves;
        throw SupportTokenStoreError{SupportTokenStoreError::Kind::notSaved, "disk full"};
    }
    void clear() override {}
};

}  // namespace

TEST(SupportClient, ConcurrentCallsOnAFreshInstallRegisterOnce) {
    CannedHttp http([](const CannedHttp::Seen& r) {
        if (r.path == "/v1/support/register") return CannedHttp::Answer(201, R"({"token":"amb_one"})", "", 0.3);
        return CannedHttp::Answer(200, listBody);
    });
    auto store = std::make_shared<MemorySupportTokenStore>();
    SupportClient client(store, base(http));
    client.setUserAgent("Ambrelle-Mac/1.0.0");
    std::thread a([&] { EXPECT_EQ(client.list().tickets.size(), 1u); });
    std::thread b([&] { EXPECT_EQ(client.list().tickets.size(), 1u); });
    a.join();
    b.join();
    auto seen = http.seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](auto& s) { return s.path == "/v1/support/register"; }), 1);
    for (const auto& s : seen) {
        EXPECT_EQ(s.headers.at("user-agent"), "Ambrelle-Mac/1.0.0");
        EXPECT_EQ(s.headers.at("accept"), "application/json");
        EXPECT_FALSE(s.headers.count("content-type")) << s.path;
        if (s.path == "/v1/support/register") EXPECT_FALSE(s.headers.count("authorization"));
        else EXPECT_EQ(s.headers.at("authorization"), "Bearer amb_one");
    }
    EXPECT_EQ(store->load(), "amb_one");
}

TEST(SupportClient, ARejectedTokenPicksUpTheOneAnotherCallerStored) {
    auto store = std::make_shared<MemorySupportTokenStore>("amb_old");
    CannedHttp http([&](const CannedHttp::Seen& r) {
        if (r.headers.at("authorization") == "Bearer amb_old") {
            store->save("amb_new");
            return CannedHttp::Answer(401);
        }
        return CannedHttp::Answer(200, listBody);
    });
    SupportClient client(store, base(http));
    client.list();
    EXPECT_EQ(http.requests(), (std::vector<std::string>{"GET /v1/support/tickets", "GET /v1/support/tickets"}));
}

TEST(SupportClient, ASecond401EndsTheCall) {
    auto store = std::make_shared<MemorySupportTokenStore>("amb_a");
    CannedHttp http([](const CannedHttp::Seen& r) {
        if (r.path == "/v1/support/register") return CannedHttp::Answer(200, R"({"token":"amb_b"})");
        return CannedHttp::Answer(401);
    });
    SupportClient client(store, base(http));
    EXPECT_EQ(failure([&] { client.list(); }), SupportError::server(401));
    EXPECT_EQ(http.requests(), (std::vector<std::string>{"GET /v1/support/tickets", "POST /v1/support/register",
                                                         "GET /v1/support/tickets"}));
    EXPECT_EQ(http.seen().back().headers.at("authorization"), "Bearer amb_b");
}

TEST(SupportClient, RegistrationFailures) {
    struct Case {
        CannedHttp::Answer answer;
        SupportError want;
    };
    const Case cases[] = {
        {{401, ""}, SupportError::server(401)},
        {{201, R"({"token":"xyz_123"})"}, SupportError::server(201)},
        {{200, "not json"}, SupportError::server(200)},
        {{429, ""}, SupportError::of(K::rateLimited)},
    };
    for (const auto& c : cases) {
        CannedHttp http([&](const CannedHttp::Seen&) { return c.answer; });
        auto store = std::make_shared<MemorySupportTokenStore>();
        SupportClient client(store, base(http));
        EXPECT_EQ(failure([&] { client.thread("AB12"); }), c.want) << c.answer.status << c.answer.body;
        EXPECT_EQ(http.requests(), std::vector<std::string>{"POST /v1/support/register"});
        EXPECT_FALSE(store->load());
    }
}

TEST(SupportClient, ATokenThatCannotBeSavedIsDroppedAndTheStoreUnreadableMeansUnavailable) {
    CannedHttp http([](const CannedHttp::Seen&) { return CannedHttp::Answer(201, R"({"token":"amb_x"})"); });
    auto store = std::make_shared<BrokenStore>();
    SupportClient client(store, base(http));
    EXPECT_EQ(failure([&] { client.list(); }), SupportError::of(K::tokenNotSaved));
    EXPECT_EQ(failure([&] { client.list(); }), SupportError::of(K::tokenNotSaved));
    EXPECT_EQ(store->saves, 2);
    EXPECT_EQ(client.tokenState(), SupportClient::TokenState::missing);

    store->loadFails = true;
    EXPECT_EQ(failure([&] { client.list(); }), SupportError::of(K::tokenUnavailable));
    EXPECT_EQ(client.tokenState(), SupportClient::TokenState::unavailable);
    EXPECT_FALSE(client.hasToken());
    EXPECT_FALSE(client.unread());
    EXPECT_EQ(http.requests().size(), 2u);
}

TEST(SupportClient, TooLargeBodiesNeverLeave) {
    CannedHttp http([](const CannedHttp::Seen&) { return CannedHttp::Answer(201, ticketBody); });
    SupportClient client(std::make_shared<MemorySupportTokenStore>(), base(http));
    const size_t overhead = json{{"body", ""}}.dump().size();
    json over{{"body", std::string(SupportClient::bodyLimit + 1 - overhead, 'x')}};
    EXPECT_EQ(failure([&] { client.createTicket(over); }), SupportError::of(K::tooLarge));
    EXPECT_TRUE(http.requests().empty());
    json exact{{"body", std::string(SupportClient::bodyLimit - overhead, 'x')}};
    EXPECT_EQ(SupportClient::encodeChecked(exact).size(), SupportClient::bodyLimit);
}

TEST(SupportClient, PostsCarryJsonAndAnswersAreDecoded) {
    std::map<std::string, CannedHttp::Answer> answers = {
        {"POST /api/v1/support/tickets", {200, ticketBody}},
        {"POST /api/v1/support/tickets/AB12/messages", {204, ""}},
        {"POST /api/v1/support/diagnostics", {201, R"({"ok":true,"code":"S-ABCDEFGH"})"}},
        {"GET /api/v1/support/tickets/AX", {200, "{\"id\":1}"}},
        {"GET /api/v1/support/unread", {200, "null"}},
    };
    CannedHttp http([&](const CannedHttp::Seen& r) {
        auto it = answers.find(r.method + " " + r.path);
        return it == answers.end() ? CannedHttp::Answer(500) : it->second;
    });
    SupportClient client(std::make_shared<MemorySupportTokenStore>("amb_t"), base(http, "/api"));
    EXPECT_EQ(client.base(), base(http, "/api/"));

    EXPECT_EQ(client.createTicket(json{{"subject", "a/b"}, {"body", "x"}}).id, "AB12");
    auto posted = http.seen().back();
    EXPECT_EQ(posted.headers.at("content-type"), "application/json");
    EXPECT_EQ(posted.body, R"({"body":"x","subject":"a/b"})");

    EXPECT_EQ(failure([&] { client.reply("AB12", json{{"body", "hi"}}); }), SupportError::server(204));
    EXPECT_EQ(client.sendDiagnostics("S-ABCDEFGH", json{{"schema", "support-diag/1"}}).code, "S-ABCDEFGH");
    EXPECT_EQ(http.seen().back().body, R"({"code":"S-ABCDEFGH","diagnostics":{"schema":"support-diag/1"}})");
    EXPECT_EQ(failure([&] { client.thread("AX"); }), SupportError::server(-2));
    EXPECT_FALSE(client.unread());
    EXPECT_EQ(failure([&] { client.list(); }), SupportError::server(500));
}

TEST(SupportClient, IdsNotInTheServicesFormNeverReachThePath) {
    CannedHttp http([](const CannedHttp::Seen&) { return CannedHttp::Answer(200, ticketBody); });
    SupportClient client(std::make_shared<MemorySupportTokenStore>("amb_t"), base(http));
    for (const char* id : {"ab-12", "AB.12", "-----", "", "AB12/../X", "ABCDEFGHIJKLM"}) {
        EXPECT_EQ(failure([&] { client.thread(id); }), SupportError::of(K::notFound)) << id;
        EXPECT_EQ(failure([&] { client.reply(id, json{{"body", "hi"}}); }), SupportError::of(K::notFound)) << id;
    }
    EXPECT_TRUE(http.requests().empty());
    client.thread("AB12");
    client.reply("AB12", json{{"body", "hi"}});
    EXPECT_EQ(http.requests(),
              (std::vector<std::string>{"GET /v1/support/tickets/AB12", "POST /v1/support/tickets/AB12/messages"}));
}

TEST(SupportClient, UnreadOnANeverRegisteredInstallAsksNothing) {
    CannedHttp http([](const CannedHttp::Seen&) { return CannedHttp::Answer(200, R"({"unread":1,"tickets":["A"]})"); });
    auto store = std::make_shared<MemorySupportTokenStore>();
    SupportClient client(store, base(http));
    EXPECT_FALSE(client.unread());
    EXPECT_TRUE(http.requests().empty());
    store->save("amb_t");
    EXPECT_EQ(client.unread()->tickets, std::vector<std::string>{"A"});
}

TEST(SupportClient, ARefusedConnectionIsOffline) {
    std::string closed;
    {
        CannedHttp gone([](const CannedHttp::Seen&) { return CannedHttp::Answer(200); });
        closed = base(gone);
    }
    SupportClient client(std::make_shared<MemorySupportTokenStore>("amb_t"), closed);
    EXPECT_EQ(failure([&] { client.list(); }), SupportError::of(K::offline));
}

TEST(SupportClient, OnlyALoopbackServerOverridesTheProductionBase) {
    ASSERT_FALSE(SupportClient::production().empty());
    EXPECT_EQ(SupportClient::production(), platform::Bundle::property("supportBase"));
    struct Case {
        const char* value;
        bool used;
    };
    const Case cases[] = {
        {"http://127.0.0.1:9/api/", true}, {"http://localhost:9/", true}, {"http://[::1]:9/", true},
        {"https://support.example.net/api/", false}, {"http://127.0.0.2:9/", false}, {"not a url", false},
    };
    for (const auto& c : cases) {
        test::ScopedEnv env("AMBRELLE_SUPPORT_SERVER", c.value);
        EXPECT_EQ(SupportClient::defaultBase(), c.used ? std::string(c.value) : SupportClient::production()) << c.value;
    }
    test::ScopedEnv unset("AMBRELLE_SUPPORT_SERVER", nullptr);
    EXPECT_EQ(SupportClient::defaultBase(), SupportClient::production());
}
