// The notice centre against a real notice feed on 127.0.0.1 and a stand-in notification server
// on a private session bus: a notice shown once, the banner slot's kinds, actions and dismissal.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "platform/Defaults.hpp"
#include "platform/MainLoop.hpp"
#include "platform/Workspace.hpp"
#include "support/BusStandIn.hpp"
#include "support/CannedHttp.hpp"
#include "support/Files.hpp"
#include "support/TempDir.hpp"
#include "support/TestSigner.hpp"
#include "updates/CheapGet.hpp"
#include "updates/NoticeCenter.hpp"

using namespace ambrelle;
using test::BusService;
using test::CannedHttp;
using test::ScopedEnv;
using Kind = NoticeCenter::Banner::Kind;
namespace fs = std::filesystem;

namespace {

// Bundle properties with the test key, in place before anything reads them.
test::TestSigner& signer() {
    static test::TestSigner s;
    return s;
}
const fs::path resources = [] {
    std::string t = (fs::temp_directory_path() / "ambrelle-notice-res-XXXXXX").string();
    fs::path p = ::mkdtemp(t.data());
    std::ofstream(p / "app.json") << nlohmann::json{{"CFBundleShortVersionString", "1.2.0"},
                                                    {"updatePublicKey", signer().publicKeyBase64()},
                                                    {"noticeLinkDomain", "ambrelle.app"},
                                                    {"noticeSourceHost", "github.com"}}
                                          .dump();
    ::setenv("AMBRELLE_RESOURCES", p.c_str(), 1);
    return p;
}();
struct ResourcesCleanup {
    ~ResourcesCleanup() {
        std::error_code ec;
        fs::remove_all(resources, ec);
    }
} resourcesCleanup;

struct Feed {
    std::mutex mu;
    std::string body, sig;
    CannedHttp http{[this](const CannedHttp::Seen& r) {
        std::lock_guard<std::mutex> g(mu);
        const std::string& b = r.path == "/app/notice.json" ? body : sig;
        if (b.empty()) return CannedHttp::Answer(404);
        if (r.headers.count("if-none-match") && r.headers.at("if-none-match") == "\"1\"") return CannedHttp::Answer(304);
        return CannedHttp::Answer(200, b, "ETag: \"1\"\r\n");
    }};
    void publish(const std::string& b, bool signedToo = true) {
        std::lock_guard<std::mutex> g(mu);
        body = b;
        sig = signedToo ? signer().signBase64(b) : "";
    }
    std::string url() { return "http://127.0.0.1:" + std::to_string(http.port()) + "/app/notice.json"; }
};

class NoticeCenterBus : public ::testing::Test {
protected:
    test::TempDir dir;
    ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
    BusService server{"org.freedesktop.Notifications", "/org/freedesktop/Notifications", test::kNotificationsXml,
                      [](const std::string& method, GVariant*) -> GVariant* {
                          if (method == "Notify") return g_variant_new("(u)", 7u);
                          return nullptr;
                      }};
    Feed feed;
    ScopedEnv url{"AMBRELLE_NOTICE_URL", feed.url()};
    NoticeCenter center;
    int checks = 0, dismissals = 0;
    std::vector<std::string> opened;

    void SetUp() override {
        ASSERT_TRUE(server.owned());
        platform::Defaults::reloadAllForTesting();
        CheapGet::shared().forget();
        center.checkForUpdates = [this] { ++checks; };
        center.dismissUpdateBanner = [this] {
            ++dismissals;
            center.clearUpdateBanner();
        };
        platform::Workspace::setOpenerForTesting([this](const std::string& u) {
            opened.push_back(u);
            return true;
        });
    }
    void TearDown() override { platform::Workspace::setOpenerForTesting(nullptr); }

    void refreshAndWait(const std::string& untilPrefix) {
        center.lastOutcome = "waiting";
        center.refresh();
        ASSERT_TRUE(platform::MainLoop::shared().runUntil(
            [&] { return center.lastOutcome.rfind(untilPrefix, 0) == 0; }, 10))
            << center.lastOutcome;
    }
    std::vector<std::string> notified() {
        std::vector<std::string> out;
        for (const auto& c : server.calls()) {
            if (c.method != "Notify") continue;
            const gchar *summary = nullptr, *body = nullptr;
            g_variant_get(c.params.get(), "(&su&s&s&sas@a{sv}i)", nullptr, nullptr, nullptr, &summary, &body, nullptr,
                          nullptr, nullptr);
            out.push_back(std::string(summary) + ": " + body);
        }
        return out;
    }
};

}  // namespace

TEST_F(NoticeCenterBus, ANoticeIsShownOnceAndNotified) {
    feed.publish(R"({"id":"spring-1","text":"New models are here","action":"link","link":"https://ambrelle.app/news"})");
    refreshAndWait("shown");
    EXPECT_EQ(center.lastOutcome, "shown spring-1");
    ASSERT_TRUE(center.banner.get());
    EXPECT_EQ(*center.banner.get(), (NoticeCenter::Banner{"spring-1", "New models are here", Kind::notice,
                                                          std::string("Read more"), "https://ambrelle.app/news"}));
    platform::MainLoop::shared().runUntil([&] { return !notified().empty(); }, 5);
    EXPECT_EQ(notified(), std::vector<std::string>{"Ambrelle: New models are here"});

    // Unchanged feed (a 304 now): already shown, the banner stays as the user left it.
    center.dismiss();
    refreshAndWait("already");
    EXPECT_EQ(center.lastOutcome, "already shown spring-1");
    EXPECT_FALSE(center.banner.get());
    EXPECT_EQ(dismissals, 0);
    EXPECT_EQ(center.status()["seen"], nlohmann::json::array({"spring-1"}));

    feed.publish(R"({"id":"x","text":"unsigned"})", false);
    refreshAndWait("no notice file");
    feed.publish(R"({"id":"late","text":"gone","expires_at":"2001-01-01T00:00:00Z"})");
    refreshAndWait("rejected");
    EXPECT_EQ(center.lastOutcome, "rejected (unsigned, outside the version window, or expired)");
}

TEST_F(NoticeCenterBus, TheBannerSlotAndItsKinds) {
    center.showUpdate("1.3.0");
    EXPECT_EQ(*center.banner.get(), (NoticeCenter::Banner{"update-1.3.0", "Ambrelle 1.3.0 is ready to install.",
                                                          Kind::update, std::string("Update now"), std::nullopt}));
    int changes = 0;
    auto c = center.banner.changes().connect([&](const auto&) { ++changes; });
    center.showUpdate("1.3.0");
    EXPECT_EQ(changes, 0);

    // An information banner is its own kind: the updater is not told when it goes.
    center.showInfo("Saved");
    EXPECT_EQ(center.status()["banner"]["kind"], "info");
    EXPECT_EQ(center.status()["banner"]["action"], "");
    center.clearUpdateBanner();
    ASSERT_TRUE(center.banner.get());
    center.dismiss();
    EXPECT_EQ(dismissals, 0);
    EXPECT_FALSE(center.banner.get());

    center.showUpdate("1.3.0");
    center.dismiss();
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(center.status()["banner"], nlohmann::json::object());

    // A notice replaces the update banner, and nothing of the application replaces a notice.
    center.showUpdate("1.3.0");
    const std::string body = R"({"id":"n2","text":"Read this"})";
    center.consider(body, signer().signBase64(body), signer().publicKey());
    center.showUpdate("1.4.0");
    center.showInfo("later");
    center.clearUpdateBanner();
    EXPECT_EQ(center.banner.get()->id, "n2");
    center.dismiss();
    EXPECT_EQ(dismissals, 1);
}

TEST_F(NoticeCenterBus, ActionsFollowTheBanner) {
    struct Case {
        std::string body;
        int checks;
        std::vector<std::string> opened;
    } cases[] = {
        {R"({"id":"a1","text":"t","action":"link","link":"https://ambrelle.app/a"})", 0, {"https://ambrelle.app/a"}},
        {R"({"id":"a2","text":"t","action":"update","link":"https://ambrelle.app/b"})", 1, {}},
        {R"({"id":"a3","text":"t","action":"none"})", 1, {}},
    };
    for (const auto& c : cases) {
        checks = 0;
        opened.clear();
        center.consider(c.body, signer().signBase64(c.body), signer().publicKey());
        ASSERT_TRUE(center.banner.get()) << c.body;
        center.act();
        EXPECT_FALSE(center.banner.get());
        EXPECT_EQ(checks, c.checks) << c.body;
        EXPECT_EQ(opened, c.opened) << c.body;
    }
    checks = 0;
    center.act();
    EXPECT_EQ(checks, 0);
}

TEST_F(NoticeCenterBus, TheSeenListKeepsTheLastFifty) {
    for (int i = 0; i < 51; ++i) {
        const std::string body = R"({"id":"n)" + std::to_string(i) + R"(","text":"t"})";
        center.consider(body, signer().signBase64(body), signer().publicKey());
    }
    auto seen = center.status()["seen"];
    ASSERT_EQ(seen.size(), 50u);
    EXPECT_EQ(seen.front(), "n1");
    EXPECT_EQ(seen.back(), "n50");
}

TEST(NoticeSchedule, FirstPollAfterSixSecondsThenEveryInterval) {
    struct Case {
        const char *appTest, *url, *seconds;
        int timers;
        double repeat;
    } cases[] = {
        {"1", nullptr, nullptr, 0, 0},
        {"1", "http://127.0.0.1:9/app/notice.json", nullptr, 2, 600},
        {"true", nullptr, "30", 2, 30},
        {nullptr, nullptr, "abc", 2, 600},
    };
    for (const auto& c : cases) {
        ScopedEnv a("AMBRELLE_APP_TEST", c.appTest), u("AMBRELLE_NOTICE_URL", c.url), s("AMBRELLE_NOTICE_SECONDS", c.seconds);
        platform::ScopedManualLoop m;
        NoticeCenter center;
        center.start();
        EXPECT_EQ(m.loop.pendingTimers(), c.timers);
        if (!c.timers) continue;
        EXPECT_DOUBLE_EQ(m.loop.nextTimerIn(), 6);
        EXPECT_DOUBLE_EQ(NoticeCenter::pollInterval(), c.repeat);
    }
}
