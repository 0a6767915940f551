// The release channel coordinator: where the channel lives, the tags it offers, refreshes that
// store or only remember, and a switch that is abandoned giving back the queue pause it made.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "app/AppModel.hpp"
#include "platform/MainLoop.hpp"
#include "support/CannedHttp.hpp"
#include "support/Files.hpp"
#include "support/StudioStandIn.hpp"
#include "support/TempDir.hpp"
#include "support/TestSigner.hpp"
#include "updates/CheapGet.hpp"
#include "updates/RemoteChannelCoordinator.hpp"

using namespace ambrelle;
using namespace ambrelle::RemoteChannel;
using test::CannedHttp;
using test::ScopedEnv;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const std::string sha = std::string(64, 'd');
// Tag and serial are the only parts that vary, so bodies that differ in either get different
// hashes, and the store files a manifest under its hash.
std::string manifest(const std::string& tag, int serial) {
    return R"({"channel":"stable","tag":")" + tag + R"(","serial":)" + std::to_string(serial) +
           R"(,"min_app":0,"code_urls":["https://example.org/a.tgz"],"code_sha256":")" + sha + "\"}";
}

// Created on first use because the initializer of root below already needs the key. The same
// signer later signs what Channel serves, so its signatures match the public key in app.json.
test::TestSigner& signer() {
    static test::TestSigner s;
    return s;
}
// The bundle: the test key and a shipped manifest at v1.2.0; a private home for the logs.
const fs::path root = [] {
    std::string t = (fs::temp_directory_path() / "ambrelle-coord-XXXXXX").string();
    fs::path p = ::mkdtemp(t.data());
    fs::create_directories(p / "res");
    std::ofstream(p / "res" / "app.json") << json{{"CFBundleShortVersionString", "1.0.0"},
                                                  {"CFBundleVersion", "100"},
                                                  {"updatePublicKey", signer().publicKeyBase64()}}
                                                 .dump();
    std::ofstream(p / "res" / "channel.json") << manifest("v1.2.0", 1);
    ::setenv("AMBRELLE_RESOURCES", (p / "res").c_str(), 1);
    ::setenv("AMBRELLE_HOME", (p / "home").c_str(), 1);
    return p;
}();
// Declared after root and therefore destroyed before it, so the path is still valid when the
// directory is removed.
struct RootCleanup {
    ~RootCleanup() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
} rootCleanup;

// Serves a manifest and its signature over local HTTP. The strings and the mutex come before http,
// so they exist before the handler can use them and are destroyed after the server.
struct Channel {
    std::mutex mu;
    std::string body, sig;
    CannedHttp http{[this](const CannedHttp::Seen& r) {
        std::lock_guard<std::mutex> g(mu);
        return CannedHttp::Answer(200, r.path.ends_with(".sig") ? sig : body);
    }};
    // Body and signature change under one lock, and the signature covers exactly the bytes that
    // are served.
    void publish(const std::string& b) {
        std::lock_guard<std::mutex> g(mu);
        body = b;
        sig = signer().signBase64(b);
    }
    std::string url() { return "http://127.0.0.1:" + std::to_string(http.port()) + "/app/channel.json"; }
};

// The loop is the first member, so it is in place before the coordinator is built and outlives it.
// Each test gets a fresh store directory, but AppModel and CheapGet are shared by the process and
// have to be reset by hand.
class Coordinator : public ::testing::Test {
protected:
    platform::ScopedManualLoop loop;
    test::TempDir dir;
    AppModel& m = AppModel::shared();
    RemoteChannelCoordinator c{Store(dir / "channel")};
    bool automatic = true;

    void SetUp() override {
        // Drops what fetches in earlier tests left behind, so each test begins with real requests.
        CheapGet::shared().forget();
        c.hooks.automatic = [this] { return automatic; };
    }
    void TearDown() override {
        m.phase.set(Phase::planning());
        m.port.set(0);
        m.results.set({});
        m.runningCodeLabel.set(std::nullopt);
        m.queuePausedHere = false;
    }
    // Turns the callback into a return value by running the loop until it answers. On a timeout
    // the expectation fails and the placeholder outcome is returned, so the caller still has
    // something to compare.
    Outcome refresh(bool manual) {
        std::optional<Outcome> got;
        c.refreshNow(manual, [&](Outcome o) { got = o; });
        EXPECT_TRUE(loop.loop.runUntil([&] { return got.has_value(); }, 20));
        return got.value_or(Outcome::offline("no answer"));
    }
};

}  // namespace

TEST(CoordinatorAddress, FromTheEnvironment) {
    // nullptr leaves a variable unset, which differs from an empty string: an empty channel file
    // still turns the address off, while an empty URL falls back to the default. With the app test
    // variable at "1", "Off" with a URL still gives that URL, but without a URL there is no
    // address at all.
    struct Case {
        const char *file, *remote, *url, *appTest;
        std::optional<std::string> want;
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, defaultURL()},
        {"", nullptr, "http://127.0.0.1:1/c.json", nullptr, std::nullopt},
        {nullptr, "off", "http://127.0.0.1:1/c.json", nullptr, std::nullopt},
        {nullptr, "OFF", nullptr, "true", defaultURL()},
        {nullptr, "Off", "http://127.0.0.1:1/c.json", "1", "http://127.0.0.1:1/c.json"},
        {nullptr, nullptr, nullptr, "1", std::nullopt},
        {nullptr, nullptr, "", nullptr, defaultURL()},
        {nullptr, nullptr, "not a url", nullptr, std::nullopt},
    };
    RemoteChannelCoordinator c{Store(root / "unused")};
    for (const auto& k : cases) {
        ScopedEnv f("AMBRELLE_CHANNEL_FILE", k.file), r("AMBRELLE_REMOTE_CHANNEL", k.remote),
            u("AMBRELLE_CHANNEL_URL", k.url), a("AMBRELLE_APP_TEST", k.appTest);
        EXPECT_EQ(c.url(), k.want) << (k.url ? k.url : "-") << " " << (k.remote ? k.remote : "-");
    }
    // Only a finite number above zero is taken; anything else gives 30 seconds.
    const std::pair<const char*, double> retries[] = {{"abc", 30}, {"7.5", 7.5}, {"0", 30}, {"-2", 30}, {"inf", 30}};
    for (auto [text, want] : retries) {
        ScopedEnv e("AMBRELLE_CHANNEL_IDLE_RETRY", text);
        EXPECT_DOUBLE_EQ(c.idleRetry(), want) << text;
    }
}

TEST_F(Coordinator, TagsAndRefreshesThatStoreOrOnlyRemember) {
    EXPECT_EQ(c.pinnedTag(), std::nullopt);
    EXPECT_EQ(c.latestTag(), "v1.2.0");
    // The shipped tag is reported here, not the v1.3.0 named in the held result.
    m.results.set({{"studio_held", "v1.3.0"}});
    EXPECT_EQ(c.pinnedTag(), "v1.2.0");
    m.results.set({});

    {
        ScopedEnv off("AMBRELLE_REMOTE_CHANNEL", "off");
        EXPECT_EQ(refresh(true), Outcome::offline("remote pin is off"));
    }
    Channel channel;
    ScopedEnv url("AMBRELLE_CHANNEL_URL", channel.url());
    const std::string body = manifest("v1.3.0", 2);
    channel.publish(body);
    // With automatic off, an unasked refresh still checks the manifest and remembers its tag, but
    // writes nothing: the store state stays empty and there is no active file.
    automatic = false;
    EXPECT_EQ(refresh(false), Outcome::accepted("v1.3.0", sha256Hex(body)));
    EXPECT_EQ(c.store().state(), Store::State{});
    EXPECT_EQ(c.pinnedTag(), "v1.3.0");
    EXPECT_EQ(c.activeFile(), std::nullopt);
    EXPECT_NE(test::readAll(root / "home" / "logs" / "channel.log")
                  .find("available Studio v1.3.0 (" + sha256Hex(body).substr(0, 12) + ")\n"),
              std::string::npos);

    // A manual refresh of the same body does store it, although automatic is still off. The hash
    // of the body becomes the current entry and names the active file.
    EXPECT_EQ(refresh(true), Outcome::accepted("v1.3.0", sha256Hex(body)));
    EXPECT_EQ(c.store().state().current, sha256Hex(body));
    EXPECT_EQ(c.activeFile(), c.store().manifestURL(sha256Hex(body)));
    EXPECT_FALSE(c.fallbackAfterFailure());  // no switch was tried

    // Serial 9 is higher than the stored 2, yet the tag decides: v1.0.0 is older than both the
    // shipped v1.2.0 and the stored v1.3.0.
    channel.publish(manifest("v1.0.0", 9));
    EXPECT_EQ(refresh(false), Outcome::rejected(Reason::downgrade));
    EXPECT_NE(test::readAll(root / "home" / "logs" / "channel.log")
                  .find("kept the last good pin: older Studio than this app or the last good one\n"),
              std::string::npos);
}

TEST_F(Coordinator, AnAbandonedSwitchGivesBackItsPause) {
    test::StudioStandIn studio;
    ASSERT_TRUE(studio.ready());
    Channel channel;
    ScopedEnv url("AMBRELLE_CHANNEL_URL", channel.url());
    // Shortens the pause between idle checks from the default 30 seconds so that the wait below
    // ends soon.
    ScopedEnv retry("AMBRELLE_CHANNEL_IDLE_RETRY", "1");
    channel.publish(manifest("v1.3.0", 2));
    ASSERT_EQ(refresh(true).kind, Outcome::Kind::accepted);

    m.port.set(studio.port());
    m.phase.set(Phase::running("http://127.0.0.1:" + std::to_string(studio.port()) + "/"));
    // The running label v1.2.0 differs from the stored v1.3.0, which gives switchIfNeeded
    // something to do.
    m.runningCodeLabel.set(std::string("v1.2.0"));
    std::optional<bool> pausedWhenAbandoned;
    // Samples the queue at the moment the switch is given up. A missing field reads as false, so
    // it cannot pass for a pause.
    c.hooks.clearWaitingIfAborted = [&] { pausedWhenAbandoned = studio.status().value("paused", false); };
    c.switchIfNeeded(false);
    EXPECT_TRUE(c.isWaitingForIdle());
    automatic = false;  // turned off while the switch waits for the studio
    ASSERT_TRUE(loop.loop.runUntil([&] { return !c.isWaitingForIdle(); }, 20));
    EXPECT_EQ(pausedWhenAbandoned, true);  // the quiet check paused the queue for a restart
    // Polled because the resume may reach the studio after the waiting has ended. Here a missing
    // field reads as true, so only an explicit false ends the loop.
    ASSERT_TRUE(loop.loop.runUntil([&] { return studio.status().value("paused", true) == false; }, 10));
    EXPECT_FALSE(m.queuePausedHere);
    EXPECT_TRUE(m.phase.get().is(Phase::Kind::running));
    EXPECT_EQ(c.trial(), std::nullopt);
}

TEST_F(Coordinator, ARollbackPinTakesPrecedence) {
    int backToLatest = 0, notified = 0;
    // The pair holds the manifest file and its tag. activeFile and pinnedTag take their answers
    // from it even with the channel off, while latestTag still names the shipped version.
    c.hooks.rollbackActive = [&] { return std::make_optional(std::make_pair(dir / "rollback" / "channel.json", std::string("v1.1.0"))); };
    c.hooks.rollbackBackToLatest = [&] { ++backToLatest; };
    c.hooks.rollbackStudioRunning = [&] { ++notified; };
    ScopedEnv off("AMBRELLE_REMOTE_CHANNEL", "off");
    EXPECT_EQ(c.activeFile(), dir / "rollback" / "channel.json");
    EXPECT_EQ(c.pinnedTag(), "v1.1.0");
    EXPECT_EQ(c.latestTag(), "v1.2.0");
    // An unasked switch leaves the rollback in place; only the call with true leaves it, through
    // the hook and without waiting for idle.
    c.switchIfNeeded(false);
    EXPECT_EQ(backToLatest, 0);
    c.switchIfNeeded(true);
    EXPECT_EQ(backToLatest, 1);
    EXPECT_FALSE(c.isWaitingForIdle());
    c.studioRunning();
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(c.started());  // the channel is off: no loop
}

TEST_F(Coordinator, OneJitteredLoopFromTheFirstStudioStart) {
    Channel channel;
    ScopedEnv url("AMBRELLE_CHANNEL_URL", channel.url());
    channel.publish(manifest("v1.2.0", 1));  // the shipped manifest itself: unchanged
    // Counts manifest requests only; fetches of the signature have another path and would inflate
    // the number.
    auto fetches = [&] {
        int n = 0;
        for (const auto& r : channel.http.requests()) n += r == "GET /app/channel.json";
        return n;
    };
    c.studioRunning();
    // One pending timer means that the first fetch is over and the next one is armed.
    ASSERT_TRUE(loop.loop.runUntil([&] { return loop.loop.pendingTimers() == 1; }, 20));
    EXPECT_EQ(fetches(), 1);  // at once, not after the first interval
    c.studioRunning();        // a second start makes no second loop
    const double first = loop.loop.nextTimerIn();
    // The allowed band is 600 seconds plus or minus a tenth.
    EXPECT_GE(first, 540);
    EXPECT_LE(first, 660);
    loop.loop.advance(first);  // the peer answered already; only now the clock moves
    // Both conditions matter: the request is counted before the next timer is armed, and a second
    // loop would leave more than one timer pending.
    ASSERT_TRUE(loop.loop.runUntil([&] { return fetches() == 2 && loop.loop.pendingTimers() == 1; }, 20));
    EXPECT_EQ(fetches(), 2);
}
