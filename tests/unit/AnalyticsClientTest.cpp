/*
 * Checks what the analytics client sends, what it writes to its local log and when it stays
 * silent. Each test builds a rig that points the client at a local capture server and a temporary
 * home, sends events, then compares the server's requests with the log's lines. Posts may arrive
 * after send has returned, so the tests wait for them, while the log is read straight away. The
 * client's switch and its once-keys are shared by the whole process, so the rig resets them for
 * each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <cmath>

#include "platform/Defaults.hpp"
#include "reporting/Telemetry.hpp"
#include "support/CannedHttp.hpp"
#include "support/Files.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle;
using ambrelle::test::CannedHttp;
using ambrelle::test::readAll;
using ambrelle::test::ScopedEnv;
using ambrelle::test::TempDir;
using ambrelle::test::writeFile;
using nlohmann::json;

namespace {

// A capture service on 127.0.0.1, analytics switched on, and a home and defaults of its own.
struct Rig {
    // Order matters here: the folder precedes the variables that point into it, and the server
    // precedes the host variable that needs its port.
    TempDir dir;
    ScopedEnv home{"AMBRELLE_HOME", (dir / "app").string()};
    ScopedEnv user{"HOME", (dir / "user").string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
    // These four get no value, so that settings inherited from the surrounding run do not decide
    // whether events go out or are marked as coming from a rig.
    ScopedEnv test{"AMBRELLE_APP_TEST", nullptr};
    ScopedEnv off{"AMBRELLE_ANALYTICS_DISABLED", nullptr};
    ScopedEnv rig{"AMBRELLE_TEST_RIG", nullptr};
    ScopedEnv marker{"AMBRELLE_TEST_RIG_MARKER", nullptr};
    ScopedEnv key{"AMBRELLE_ANALYTICS_KEY", "phc_test"};
    CannedHttp server{[](const std::string&, const std::string&) { return CannedHttp::Answer(200, "{}"); }};
    // Ends in a slash on purpose: the request path must still come out as /i/v0/e/ without a
    // doubled slash.
    ScopedEnv host{"AMBRELLE_ANALYTICS_HOST", "http://127.0.0.1:" + std::to_string(server.port()) + "/"};

    // Runs after the variables are set, so the defaults are read from the temporary home. Without
    // the reset, a once-key spent by one test would silence the same event in a later one.
    Rig() {
        platform::Defaults::reloadAllForTesting();
        Telemetry::resetOnceForTesting();
        Telemetry::isEnabled = [] { return true; };
    }
    // Leaves analytics off, so code that runs after the rig has gone sends nothing.
    ~Rig() {
        Telemetry::isEnabled = [] { return false; };
        platform::Defaults::reloadAllForTesting();
    }
    // Parses one JSON object per line. Text after the last newline is ignored, and a line that is
    // not JSON throws.
    std::vector<json> log() const {
        std::vector<json> out;
        auto text = readAll(Telemetry::logFile());
        for (size_t i = 0, nl; (nl = text.find('\n', i)) != std::string::npos; i = nl + 1)
            out.push_back(json::parse(text.substr(i, nl - i)));
        return out;
    }
    // Polls for up to 500 times 10 ms, about five seconds. More than n requests also counts as
    // success, so an exact count has to come from the log.
    bool waitPosts(size_t n) const {
        for (int i = 0; i < 500 && server.requests().size() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return server.requests().size() >= n;
    }
};

}  // namespace

TEST(AnalyticsClient, SendsOnlyCleanedPropertiesAndLogsWithoutTheKey) {
    Rig rig;
    // Covers both reasons for dropping a property. The path, Email, $set and TOKEN entries go
    // because of their names, whatever their case; NaN, lists, objects and null go because of
    // their values. The string of 200 characters stays but is cut to 120.
    json props = {{"path", "/home/x"}, {"Email", "a@b.cd"}, {"$set", 1},     {"TOKEN", "t"},
                  {"file_size", 5},    {"ok", true},        {"ratio", 1.5},  {"nan", NAN},
                  {"list", {1, 2}},    {"nested", {{"a", 1}}}, {"null", nullptr}, {"long", std::string(200, 'x')}};
    Telemetry::send("mac_setup", props);
    ASSERT_TRUE(rig.waitPosts(1));
    EXPECT_EQ(rig.server.requests().at(0), "POST /i/v0/e/");
    EXPECT_NE(rig.server.heads().at(0).find("User-Agent: ambrelle-mac-analytics\r\n"), std::string::npos);
    auto sent = json::parse(rig.server.bodies().at(0));
    EXPECT_EQ(sent["api_key"], "phc_test");
    EXPECT_EQ(sent["event"], "mac_setup");
    EXPECT_TRUE(Telemetry::isUUID(sent["distinct_id"]));
    auto& p = sent["properties"];
    for (const char* gone : {"path", "Email", "$set", "TOKEN", "nan", "list", "nested", "null", "test_rig"})
        EXPECT_FALSE(p.contains(gone)) << gone;
    EXPECT_EQ(p["file_size"], 5);
    EXPECT_EQ(p["ok"], true);
    EXPECT_EQ(p["ratio"], 1.5);
    EXPECT_EQ(p["long"], std::string(120, 'x'));
    EXPECT_EQ(p["distribution"], "mac-app");
    EXPECT_EQ(p["app_version"], "1.0.0");
    EXPECT_EQ(p["app_build"], "100");
    EXPECT_EQ(p["$process_person_profile"], false);
    for (const char* common : {"edition", "os_version", "chip_family", "ram_gb"}) EXPECT_TRUE(p.contains(common)) << common;

    auto line = readAll(Telemetry::logFile());
    EXPECT_EQ(line.find("api_key"), std::string::npos);
    // With api_key left out, distinct_id is the first key in alphabetical order.
    EXPECT_TRUE(line.starts_with("{\"distinct_id\":")) << "sorted keys";
    // The logged object must equal the posted one except for the key, so the key is removed before
    // comparing.
    sent.erase("api_key");
    EXPECT_EQ(rig.log(), std::vector<json>{sent});
}

// Each case refuses one event, then lifts the refusal and sends again with the same once-key. A
// single log line at the end shows that only the second event was written.
TEST(AnalyticsClient, NothingLeavesWhenOffOrNotAllowed) {
    struct Case {
        const char* what;
        const char* env;
        bool enabled;
        const char* event;
    } cases[] = {
        {"event off the list", nullptr, true, "mac_secret"},
        {"test run", "AMBRELLE_APP_TEST", true, "mac_launch"},
        {"disabled by the environment", "AMBRELLE_ANALYTICS_DISABLED", true, "mac_launch"},
        {"the user said no", nullptr, false, "mac_launch"},
    };
    for (auto& c : cases) {
        Rig rig;
        // Optional so that the variable can be taken back halfway through the round.
        std::optional<ScopedEnv> env;
        if (c.env) env.emplace(c.env, "1");
        // Refers to the current case, so it is replaced below before the loop moves on.
        Telemetry::isEnabled = [&] { return c.enabled; };
        Telemetry::send(c.event, json::object(), "k");
        EXPECT_FALSE(std::filesystem::exists(Telemetry::logFile())) << c.what;
        env.reset();
        Telemetry::isEnabled = [] { return true; };
        Telemetry::send("mac_launch", json::object(), "k");
        EXPECT_EQ(rig.log().size(), 1u) << c.what << ": a refused event spends no once-key";
        EXPECT_TRUE(rig.waitPosts(1));
    }
}

// The repeated mac_setup with key a is dropped, mac_engine may use the same key once for itself,
// and the two events without a key both go: 1 + 1 + 2 = 4.
TEST(AnalyticsClient, OnceKeysHoldForTheLaunch) {
    Rig rig;
    Telemetry::send("mac_setup", json::object(), "a");
    Telemetry::send("mac_setup", json::object(), "a");
    Telemetry::send("mac_engine", json::object(), "a");
    Telemetry::send("mac_setup", json::object());
    Telemetry::send("mac_setup", json::object());
    EXPECT_EQ(rig.log().size(), 4u);
    EXPECT_TRUE(rig.waitPosts(4));
}

TEST(AnalyticsClient, KeyAndHostFallBackToTheBundle) {
    Rig rig;
    // An empty value and one of nothing but whitespace both count as not set.
    for (const char* unset : {"", "  \t\n"}) {
        ScopedEnv k("AMBRELLE_ANALYTICS_KEY", unset);
        ScopedEnv h("AMBRELLE_ANALYTICS_HOST", unset);
        EXPECT_EQ(Telemetry::key(), "phc_Qz7Rt2Wm9Kx4Bn8Vd3Hf6Jp1Lc5Ys0Ge7Ua2Mi9Oe4T");
        EXPECT_EQ(Telemetry::host(), "https://us.i.posthog.com");
    }
    ScopedEnv k("AMBRELLE_ANALYTICS_KEY", " phc_mine ");
    // The surrounding spaces and both trailing slashes must go.
    ScopedEnv h("AMBRELLE_ANALYTICS_HOST", " https://capture.example// ");
    EXPECT_EQ(Telemetry::key(), "phc_mine");
    EXPECT_EQ(Telemetry::host(), "https://capture.example");
}

TEST(AnalyticsClient, TestRigMarks) {
    Rig rig;
    auto marker = rig.dir / "user/.ambrelle-test-rig";
    EXPECT_FALSE(Telemetry::isTestRig());
    // An empty file is enough: its presence counts, not its content.
    writeFile(marker, "");
    EXPECT_TRUE(Telemetry::isTestRig());
    {
        // The marker file is still there, so this shows that a 0 in the variable outranks it.
        ScopedEnv no("AMBRELLE_TEST_RIG", "0");
        EXPECT_FALSE(Telemetry::isTestRig()) << "the variable alone decides";
        Telemetry::send("mac_launch", json::object());
        EXPECT_FALSE(rig.log().back()["properties"].contains("test_rig"));
    }
    std::filesystem::remove(marker);
    // Moves the place where the marker is looked for. The answer stays false until a file exists
    // there.
    ScopedEnv other("AMBRELLE_TEST_RIG_MARKER", (rig.dir / "elsewhere").string());
    EXPECT_FALSE(Telemetry::isTestRig());
    writeFile(rig.dir / "elsewhere", "");
    Telemetry::send("mac_launch", json::object());
    EXPECT_EQ(rig.log().back()["properties"]["test_rig"], true);
    EXPECT_TRUE(rig.waitPosts(2));
}

// A valid id in the studio's settings wins and is turned to lower case. An invalid one is passed
// over for the id stored in the defaults.
TEST(AnalyticsClient, InstallIdFromTheStudioSettingsThenTheDefaults) {
    Rig rig;
    auto fresh = Telemetry::installID();
    EXPECT_TRUE(Telemetry::isUUID(fresh));
    EXPECT_EQ(Telemetry::installID(), fresh) << "stored";
    writeFile(rig.dir / "app/state/panel_settings.json",
              R"({"analytics_install_id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301"})");
    EXPECT_EQ(Telemetry::installID(), "3f2504e0-4f89-11d3-9a0c-0305e82c3301");
    writeFile(rig.dir / "app/state/panel_settings.json", R"({"analytics_install_id":"not-an-id"})");
    // Also shows that using the studio's id did not overwrite the stored one.
    EXPECT_EQ(Telemetry::installID(), fresh);
    for (const char* no : {"3F2504E0-4F89-11D3-9A0C-0305E82C3301", "3f2504e0-4f89-11d3-9a0c-0305e82c330", ""})
        EXPECT_FALSE(Telemetry::isUUID(no)) << no;
}

// A new rig each round means no id is stored yet, so all twelve threads race to create the first
// one. Repeating it twenty times gives a rare interleaving more chances to show.
TEST(AnalyticsClient, ConcurrentFirstSendsOfAFreshInstallAgreeOnOneId) {
    for (int round = 0; round < 20; ++round) {
        Rig rig;
        std::atomic<bool> go{false};
        // Sized before the threads start and never resized, because each thread writes through a
        // reference to its own element.
        std::vector<std::string> ids(12);
        std::vector<std::thread> threads;
        for (auto& id : ids)
            threads.emplace_back([&go, &id] {
                while (!go.load()) std::this_thread::yield();
                id = Telemetry::installID();
            });
        // Releases the spinning threads together, so that their calls overlap as much as possible.
        go = true;
        for (auto& t : threads) t.join();
        for (auto& id : ids) ASSERT_EQ(id, ids.front()) << "round " << round;
        // The id handed out must also be the one that was stored, or the next launch would use
        // another.
        EXPECT_EQ(platform::Defaults::standard().string("telemetryInstallID"), ids.front());
    }
}

// The log starts at exactly the limit. One more line of 14 bytes is still accepted, without its
// api_key; after that the file is over the limit and the next line is dropped whole.
TEST(AnalyticsClient, TheLogStopsGrowingPastAMillionBytes) {
    Rig rig;
    auto file = Telemetry::logFile();
    writeFile(file, std::string(Telemetry::logMaxBytes, 'x'));
    Telemetry::appendLog(R"({"api_key":"k","event":"e"})");
    auto size = std::filesystem::file_size(file);
    EXPECT_EQ(readAll(file).substr(Telemetry::logMaxBytes), "{\"event\":\"e\"}\n");
    Telemetry::appendLog(R"({"event":"again"})");
    EXPECT_EQ(std::filesystem::file_size(file), size);
}
