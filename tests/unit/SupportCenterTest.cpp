// The support center's state and its unread polling against the stand-in support service, a real
// HTTP peer on 127.0.0.1. The polling clock is moved only after every answer has arrived.
#include <gtest/gtest.h>

#include "platform/Defaults.hpp"
#include "support/SupportCenter.hpp"
#include "support/SupportStandIn.hpp"
#include "support/SupportTokenStores.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle;
using nlohmann::json;

namespace {

struct Rig {
    test::TempDir dir;
    test::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
    platform::ScopedManualLoop manual;
    test::SupportStandIn service;
    std::shared_ptr<MemorySupportTokenStore> store = std::make_shared<MemorySupportTokenStore>();
    std::vector<platform::NotificationRequest> posted;
    std::vector<std::optional<std::string>> badges;
    bool windowActive = false;
    bool windowVisible = false;
    std::unique_ptr<SupportCenter> center;

    Rig() {
        platform::Defaults::reloadAllForTesting();
        center = make();
    }
    ~Rig() {
        settle();
        center.reset();
        platform::Defaults::reloadAllForTesting();
    }

    std::unique_ptr<SupportCenter> make() {
        SupportCenter::Hooks h;
        h.makeClient = [this] { return std::make_shared<SupportClient>(store, service.base()); };
        h.supportWindowVisible = [this] { return windowVisible; };
        h.windowActive = [this] { return windowActive; };
        h.notify = [this](const platform::NotificationRequest& r) { posted.push_back(r); };
        h.setBadge = [this](const std::optional<std::string>& b) { badges.push_back(b); };
        return std::make_unique<SupportCenter>(std::move(h));
    }

    // Waits in real time for every service answer; the clock stays where it is.
    void settle() {
        ASSERT_TRUE(manual.loop.runUntil([&] { return !center || center->pending() == 0; }, 30));
    }
    // The next timer tick, moved to only once nothing is on its way.
    void tick() {
        settle();
        manual.loop.advance(SupportCenter::pollEvery);
        settle();
    }
    std::string ticket(const std::string& subject) {
        auto c = center->client();
        return c->createTicket(SupportPayload::ticket(subject, "It stops at 40%", "render", std::nullopt, {},
                                                      std::nullopt))
            .id;
    }
    std::vector<std::string> announced() const {
        std::vector<std::string> out;
        for (const auto& r : posted) out.push_back(r.userInfo.at("ticket"));
        return out;
    }
    int requests(const std::string& route) const {
        int n = 0;
        for (const auto& e : service.log())
            if (e.value("route", "") == route) ++n;
        return n;
    }
};

std::set<std::string> ids(std::initializer_list<std::string> l) { return l; }

}  // namespace

TEST(SupportCenter, DraftsAreSendableWithAThreeCharacterSubjectAndABody) {
    struct Case {
        std::string subject, body;
        bool sendable;
    } cases[] = {
        {"ab", "body", false},
        {"abc", " \n\t\r\n", false},
        {"  abc  ", "x", true},
        {"\n ab \n", "x", false},
        {"äöü", "x", true},
        {"abc", "", false},
    };
    for (const auto& c : cases) {
        SupportDraft d;
        d.subject = c.subject;
        d.body = c.body;
        EXPECT_EQ(d.isSendable(), c.sendable) << "[" << c.subject << "] [" << c.body << "]";
    }
}

TEST(SupportCenter, StartsWithTheFormPresetsAndNothingRunning) {
    test::TempDir dir;
    test::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
    platform::ScopedManualLoop manual;
    SupportCenter::Hooks h;
    h.makeClient = [] { return std::make_shared<SupportClient>(std::make_shared<MemorySupportTokenStore>()); };
    SupportCenter c(h);
    const SupportDraft d = c.draft();
    EXPECT_EQ(d.kind, SupportKind::bug);
    EXPECT_EQ(d.category, "bug");
    EXPECT_TRUE(d.diagnostics);
    EXPECT_EQ(d.screen, "unknown");
    EXPECT_EQ(c.newCategory(), "bug");
    EXPECT_FALSE(c.newWithDiagnostics());
    EXPECT_FALSE(c.started());
    EXPECT_EQ(manual.loop.pendingTimers(), 0);
}

TEST(SupportCenter, TheTokenStoreFollowsTheEnvironment) {
    test::TempDir dir;
    test::ScopedEnv home{"AMBRELLE_HOME", dir.path().string()};
    struct Case {
        const char* store;
        const char* testRun;
        bool file;
    } cases[] = {
        {nullptr, "1", true},
        {nullptr, nullptr, false},
        {"file", nullptr, true},
        {"keychain", "1", false},
        {"anything", "1", false},
    };
    for (const auto& c : cases) {
        test::ScopedEnv s{"AMBRELLE_SUPPORT_STORE", c.store};
        test::ScopedEnv t{"AMBRELLE_APP_TEST", c.testRun};
        auto store = SupportCenter::defaultStore();
        auto* file = dynamic_cast<FileSupportTokenStore*>(store.get());
        EXPECT_EQ(file != nullptr, c.file) << (c.store ? c.store : "unset") << " " << (c.testRun ? c.testRun : "-");
        if (file) EXPECT_EQ(file->url(), dir.path() / "support-token");
        else EXPECT_NE(dynamic_cast<KeychainSupportTokenStore*>(store.get()), nullptr);
    }
}

TEST(SupportCenter, WithoutATokenNothingIsAskedAndTheBadgeIsRemoved) {
    Rig rig;
    ASSERT_TRUE(rig.service.ready());
    rig.center->start();
    rig.settle();
    EXPECT_EQ(rig.center->unread(), 0);
    ASSERT_FALSE(rig.badges.empty());
    EXPECT_EQ(rig.badges.back(), std::nullopt);
    rig.tick();
    EXPECT_TRUE(rig.service.log().empty()) << rig.service.log().dump();
    EXPECT_FALSE(rig.store->load());
}

TEST(SupportCenter, EveryNewReplyIsAnnouncedOnceWhileItStaysUnread) {
    Rig rig;
    ASSERT_TRUE(rig.service.ready());
    const auto a = rig.ticket("Render stops");
    const auto b = rig.ticket("Install fails");
    rig.center->start();
    rig.settle();
    EXPECT_EQ(rig.center->unread(), 0);
    EXPECT_TRUE(rig.posted.empty());

    // Two replies in one answer: both are announced, not just one of them.
    rig.service.supportReply(a, "Which model?");
    rig.service.supportReply(b, "Which drive?");
    rig.tick();
    EXPECT_EQ(rig.center->unread(), 2);
    EXPECT_EQ(rig.center->unreadIDs(), ids({a, b}));
    EXPECT_EQ(rig.badges.back(), std::optional<std::string>("2"));
    auto got = rig.announced();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{std::min(a, b), std::max(a, b)}));
    for (const auto& r : rig.posted) {
        EXPECT_EQ(r.title, "Ambrelle support replied");
        EXPECT_EQ(r.body, r.userInfo.at("ticket") == a ? "Render stops" : "Install fails");
        EXPECT_EQ(r.identifier.rfind("support-" + r.userInfo.at("ticket") + "-20", 0), 0u) << r.identifier;
    }
    ASSERT_TRUE(rig.center->banner());
    EXPECT_TRUE(rig.center->banner()->id == a || rig.center->banner()->id == b);
    EXPECT_EQ(rig.center->notified(), ids({a, b}));

    // Still unread: not again, not even by a center that starts afresh with the stored marks.
    rig.tick();
    EXPECT_EQ(rig.posted.size(), 2u);
    rig.settle();
    rig.center = rig.make();
    rig.center->start();
    rig.settle();
    EXPECT_EQ(rig.posted.size(), 2u);
    EXPECT_EQ(rig.center->notified(), ids({a, b}));

    // Read elsewhere, then answered again: announced again.
    rig.center->client()->thread(a);
    rig.tick();
    EXPECT_EQ(rig.center->notified(), ids({b}));
    rig.service.supportReply(a, "And which drive?");
    rig.tick();
    ASSERT_EQ(rig.posted.size(), 3u);
    EXPECT_EQ(rig.posted.back().userInfo.at("ticket"), a);
    EXPECT_EQ(rig.center->banner()->id, a);
}

TEST(SupportCenter, AReplyWhoseAnnouncementFailedIsAnnouncedOnTheNextAnswer) {
    Rig rig;
    ASSERT_TRUE(rig.service.ready());
    const auto a = rig.ticket("Render stops");
    rig.center->start();
    rig.settle();
    rig.service.supportReply(a, "Which model?");
    rig.service.faults(json::array({{{"route", "tickets"}, {"method", "GET"}, {"status", 500}}}));
    rig.tick();
    EXPECT_EQ(rig.center->unread(), 1);
    EXPECT_TRUE(rig.posted.empty());
    EXPECT_FALSE(rig.center->banner());
    EXPECT_TRUE(rig.center->notified().empty());
    rig.tick();
    EXPECT_EQ(rig.announced(), std::vector<std::string>{a});
}

TEST(SupportCenter, WhereTheUserAlreadyLooksNothingIsPushed) {
    Rig rig;
    ASSERT_TRUE(rig.service.ready());
    const auto a = rig.ticket("Render stops");
    const auto b = rig.ticket("Install fails");
    rig.center->start();
    rig.settle();

    // The window has the focus: the banner shows, no notification.
    rig.windowActive = true;
    rig.service.supportReply(b, "Which drive?");
    rig.tick();
    EXPECT_TRUE(rig.posted.empty());
    ASSERT_TRUE(rig.center->banner());
    EXPECT_EQ(rig.center->banner()->id, b);

    // The reply lands in the thread open in the visible panel: reloaded, not announced.
    rig.windowActive = false;
    rig.windowVisible = true;
    rig.center->open(a);
    rig.settle();
    rig.service.supportReply(a, "Which model?");
    rig.tick();
    rig.settle();
    EXPECT_TRUE(rig.posted.empty());
    EXPECT_FALSE(rig.center->notified().count(a));
    ASSERT_TRUE(rig.center->thread());
    ASSERT_TRUE(rig.center->thread()->messages);
    EXPECT_EQ(rig.center->thread()->messages->back().body, "Which model?");
    EXPECT_EQ(rig.center->unreadIDs(), ids({b}));

    // Once nothing is unread the banner goes.
    rig.center->client()->thread(b);
    rig.tick();
    EXPECT_EQ(rig.center->unread(), 0);
    EXPECT_FALSE(rig.center->banner());
    EXPECT_EQ(rig.badges.back(), std::nullopt);
}

TEST(SupportCenter, ActivationPollsAtMostOncePerMinuteAndTheTickAlways) {
    Rig rig;
    ASSERT_TRUE(rig.service.ready());
    rig.ticket("Render stops");
    rig.center->start();
    rig.settle();
    const int first = rig.requests("unread");
    EXPECT_EQ(first, 1);
    struct Step {
        double advance;
        bool activate;
        int sent;
    } steps[] = {
        {0, true, 0},    // right after the start
        {60, true, 0},   // exactly a minute later
        {1, true, 1},    // past the minute
        {30, true, 0},   // within a minute of that
        {209, false, 1}, // the tick, whatever the spacing
    };
    for (const auto& s : steps) {
        const int before = rig.requests("unread");
        rig.manual.loop.advance(s.advance);
        if (s.activate) rig.center->activated();
        rig.settle();
        EXPECT_EQ(rig.requests("unread") - before, s.sent) << s.advance;
    }
}

TEST(SupportCenter, EveryFailureHasOneTextWithoutItsDetail) {
    using K = SupportError::Kind;
    const std::string failed = "Couldn't reach support; try sending again in a moment.";
    struct Case {
        SupportError error;
        std::string text;
    } cases[] = {
        {SupportError::invalid("subject_too_short"),
         "Subject or description incomplete; add a subject of at least 3 characters and describe what happened."},
        {SupportError::server(500), failed},
        {SupportError::server(-1), failed},
        {SupportError::of(K::notFound), failed},
        {SupportError::of(K::offline), "You're offline; your draft stays in this window. Reconnect and press Send again."},
        {SupportError::of(K::blocked), "Support is not available from this Mac. Email support@ambrelle.app."},
        {SupportError::of(K::rateLimited), "Request limit reached for now; try again later."},
        {SupportError::of(K::tooManyOpen),
         "You've reached the limit of 10 open requests; reply in one or wait for one to close."},
        {SupportError::of(K::threadTooLong), "This thread is too long; start a new request."},
        {SupportError::of(K::tooLarge),
         "Your request is too large; remove a screenshot or shorten the text, then press Send again."},
        {SupportError::of(K::tokenUnavailable),
         "Couldn't read Ambrelle's support sign-in from the Keychain. Unlock your Mac or allow access, then try "
         "again. Nothing was sent."},
        {SupportError::of(K::tokenNotSaved),
         "Couldn't save Ambrelle's support sign-in to the Keychain, so nothing was sent. Try again."},
    };
    for (const auto& c : cases) EXPECT_EQ(SupportCenter::message(c.error), c.text) << static_cast<int>(c.error.kind);
}

TEST(SupportCenter, AThreadThatFailsToLoadShowsTheFailureAndEndsLoading) {
    Rig rig;
    ASSERT_TRUE(rig.service.ready());
    const auto a = rig.ticket("Render stops");
    for (int status : {500, 404}) {
        rig.service.faults(json::array({{{"route", "ticket"}, {"method", "GET"}, {"status", status}}}));
        rig.center->open(a);
        EXPECT_TRUE(rig.center->loadingThread());
        rig.settle();
        EXPECT_FALSE(rig.center->loadingThread()) << status;
        EXPECT_FALSE(rig.center->thread()) << status;
        EXPECT_EQ(rig.center->threadError(), "Couldn't reach support; try sending again in a moment.") << status;
    }
    rig.center->open(a);
    rig.settle();
    EXPECT_FALSE(rig.center->threadError());
    ASSERT_TRUE(rig.center->thread());
    EXPECT_EQ(rig.center->thread()->id, a);
}
