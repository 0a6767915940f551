/*
 * Calls the real Telemetry functions and checks what they log, with a canned local HTTP server as
 * the analytics host. A Rig points the home and config folders at a temporary directory, clears
 * the once-per-run marks and turns telemetry on. Tests seed Defaults, make a Telemetry call, then
 * read the log file back as event names and properties in the order logged. The bucket and error
 * tables need no Rig, since they compare return values alone.
 */
#include <gtest/gtest.h>

#include "platform/Defaults.hpp"
#include "reporting/Machine.hpp"
#include "reporting/Telemetry.hpp"
#include "support/CannedHttp.hpp"
#include "support/Files.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle;
using ambrelle::test::CannedHttp;
using ambrelle::test::readAll;
using ambrelle::test::ScopedEnv;
using ambrelle::test::TempDir;
using nlohmann::json;

namespace {

// Member order matters: dir comes first because the variables are built from it, and server comes
// before host, which needs its port.
struct Rig {
    TempDir dir;
    ScopedEnv home{"AMBRELLE_HOME", (dir / "app").string()};
    ScopedEnv user{"HOME", (dir / "user").string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
    ScopedEnv test{"AMBRELLE_APP_TEST", nullptr};
    ScopedEnv off{"AMBRELLE_ANALYTICS_DISABLED", nullptr};
    ScopedEnv rig{"AMBRELLE_TEST_RIG", "0"};
    ScopedEnv key{"AMBRELLE_ANALYTICS_KEY", "phc_test"};
    CannedHttp server{[](const std::string&, const std::string&) { return CannedHttp::Answer(200, "{}"); }};
    ScopedEnv host{"AMBRELLE_ANALYTICS_HOST", "http://127.0.0.1:" + std::to_string(server.port())};

    // The body runs once the ScopedEnv members are in place, so the defaults are reloaded with the
    // temporary folders already set.
    Rig() {
        platform::Defaults::reloadAllForTesting();
        Telemetry::resetOnceForTesting();
        Telemetry::isEnabled = [] { return true; };
    }
    // isEnabled and lastSessionCause are static and would carry over into the next test, so both
    // are put back here.
    ~Rig() {
        Telemetry::isEnabled = [] { return false; };
        Telemetry::lastSessionCause.reset();
        platform::Defaults::reloadAllForTesting();
    }
    platform::Defaults& defaults() { return platform::Defaults::standard(); }
    // Event name and properties of every logged event, in order.
    std::vector<std::pair<std::string, json>> events() const {
        std::vector<std::pair<std::string, json>> out;
        auto text = readAll(Telemetry::logFile());
        // Only text ended by a newline counts as an event, so a cut-off last line is ignored. With
        // newlines at 1 and 3 the lines start at 0 and 2, and the search from 4 finds nothing and
        // ends the loop.
        for (size_t i = 0, nl; (nl = text.find('\n', i)) != std::string::npos; i = nl + 1) {
            auto j = json::parse(text.substr(i, nl - i));
            out.emplace_back(j["event"], j["properties"]);
        }
        return out;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (auto& [e, p] : events()) out.push_back(e);
        return out;
    }
    // Leaves the record of a session that neither closed nor was asked to quit, started 100
    // seconds ago under 0.9.0. A bootShift of 0 means the machine has stayed up since; -100 means
    // the session belongs to an earlier boot.
    void openSession(double bootShift) {
        auto& d = defaults();
        d.set("sessionOpen", true);
        d.set("sessionQuitAsked", false);
        d.set("sessionAppVersion", "0.9.0");
        d.set("sessionBootTime", Telemetry::SessionEnd::bootTime() + bootShift);
        d.set("sessionStarted", Machine::wallNow() - 100);
    }
};

using Names = std::vector<std::string>;

}  // namespace

TEST(AnalyticsEvents, FirstLaunchAndUpdatedLaunch) {
    Rig rig;
    Telemetry::launched(true, false);
    ASSERT_EQ(rig.names(), Names{"mac_launch"});
    EXPECT_EQ(rig.events()[0].second["first_launch"], true);
    EXPECT_FALSE(rig.events()[0].second.contains("previous_app_version"));
    EXPECT_FALSE(rig.events()[0].second.contains("second_copy"));
    EXPECT_EQ(rig.defaults().string("telemetryLastAppVersion"), "1.0.0");

    // The first launch stored 1.0.0. Putting an older version back makes the second launch see a
    // change and log mac_update ahead of its own mac_launch.
    rig.defaults().set("telemetryLastAppVersion", "0.9.0");
    Telemetry::launched(false, false);
    auto ev = rig.events();
    ASSERT_EQ(rig.names(), (Names{"mac_launch", "mac_update", "mac_launch"}));
    EXPECT_EQ(ev[1].second["stage"], "installed");
    EXPECT_EQ(ev[1].second["from_version"], "0.9.0");
    EXPECT_EQ(ev[1].second["to_version"], "1.0.0");
    EXPECT_EQ(ev[2].second["previous_app_version"], "0.9.0");
}

TEST(AnalyticsEvents, LaunchTellsHowTheLastSessionEnded) {
    {
        Rig rig;
        // Same boot and no quit asked, so the session was killed. The crash is logged before the
        // launch and carries the version that died, not the running one.
        rig.openSession(0);
        Telemetry::launched(false, false);
        EXPECT_EQ(Telemetry::lastSessionCause, "killed");
        auto ev = rig.events();
        ASSERT_EQ(rig.names(), (Names{"mac_crash", "mac_launch"}));
        EXPECT_EQ(ev[0].second["cause"], "killed");
        EXPECT_EQ(ev[0].second["outcome"], "crashed");
        EXPECT_EQ(ev[0].second["died_version"], "0.9.0");
    }
    {
        Rig rig;
        // The recorded boot lies 100 seconds before the current one, so the restart explains the
        // open session and no mac_crash is logged.
        rig.openSession(-100);
        Telemetry::launched(false, false);
        EXPECT_EQ(Telemetry::lastSessionCause, "restart");
        ASSERT_EQ(rig.names(), Names{"mac_launch"});
        EXPECT_EQ(rig.events()[0].second["last_session"], "restart");
    }
    {
        Rig rig;
        rig.openSession(0);
        // Seeded with an old cause, so the check below proves that the launch clears it.
        Telemetry::lastSessionCause = "killed";
        Telemetry::launched(false, true);
        EXPECT_EQ(Telemetry::lastSessionCause, std::nullopt) << "a second copy does not read the record";
        ASSERT_EQ(rig.names(), Names{"mac_launch"});
        EXPECT_EQ(rig.events()[0].second["second_copy"], true);
    }
}

TEST(AnalyticsEvents, StepsWithinTheirSetsAndStartedOrOkOncePerRun) {
    Rig rig;
    // An unknown stage and an unknown outcome are both dropped without a log line.
    Telemetry::step("mac_setup", "dance", "ok", std::nullopt);
    Telemetry::step("mac_setup", "install", "won", std::nullopt);
    EXPECT_TRUE(rig.names().empty());

    // 45 seconds falls in the 30 to 120 bucket. The second "ok" for the same stage is dropped
    // while both failures are logged, so the four calls leave three events.
    Telemetry::step("mac_setup", "install", "ok", std::nullopt, 45.0);
    Telemetry::step("mac_setup", "install", "ok", std::nullopt);
    Telemetry::step("mac_setup", "install", "failed", "No space left on device at /home/ada/x", std::nullopt,
                    {{"outcome", "crashed"}, {"attempt", 2}});
    // An empty message still counts as an error, classed "unknown" and without a signature; a
    // missing one, as in the first call, adds no error_class at all.
    Telemetry::step("mac_setup", "install", "failed", "", std::nullopt);
    auto ev = rig.events();
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].second["seconds_bucket"], "30s-2m");
    EXPECT_FALSE(ev[0].second.contains("error_class"));
    EXPECT_EQ(ev[1].second["error_class"], "disk_full");
    EXPECT_EQ(ev[1].second["error_signature"], "No space left on device at <path>");
    EXPECT_EQ(ev[1].second["outcome"], "crashed") << "extra wins";
    EXPECT_EQ(ev[1].second["attempt"], 2);
    EXPECT_EQ(ev[2].second["error_class"], "unknown");
    EXPECT_FALSE(ev[2].second.contains("error_signature"));
}

TEST(AnalyticsEvents, UpdateEvents) {
    Rig rig;
    Telemetry::updateFound("2.0");
    Telemetry::updateFound("2.0");
    Telemetry::updateFound("2.1");
    EXPECT_EQ(rig.names().size(), 2u);

    auto& d = rig.defaults();
    // The key joins the domain and the code, and holds the time of the last report for that pair.
    const std::string key = "telemetryUpdateFailed.net.-1009";
    // Five hours after a report the same failure is held back, and after seven it is logged again.
    // A logged failure stamps the key with the current time.
    d.set(key, Machine::wallNow() - 5 * 3600);
    Telemetry::updateFailed("net", -1009);
    EXPECT_EQ(rig.names().size(), 2u) << "five hours after the last";
    d.set(key, Machine::wallNow() - 7 * 3600);
    Telemetry::updateFailed("net", -1009);
    ASSERT_EQ(rig.names().size(), 3u);
    EXPECT_EQ(rig.events()[2].second["error_code"], -1009);
    EXPECT_NEAR(d.doubleValue(key), Machine::wallNow(), 5);

    Telemetry::isEnabled = [] { return false; };
    Telemetry::updateFailed("other", 1);
    EXPECT_FALSE(d.has("telemetryUpdateFailed.other.1")) << "nothing stored while off";
}

TEST(AnalyticsEvents, Buckets) {
    // Lower bounds are inclusive: 29.9 is still "<30s" while 30.0 starts the next bucket. The
    // first entry spells out std::pair because the list's element type is deduced from it.
    for (auto [s, want] : {std::pair{0.0, "<30s"}, {29.9, "<30s"}, {30.0, "30s-2m"}, {120.0, "2-10m"},
                           {600.0, "10-30m"}, {1800.0, "30-90m"}, {5399.0, "30-90m"}, {5400.0, ">90m"}})
        EXPECT_EQ(Telemetry::secondsBucket(s), want) << s;
    // A suffix such as Pro counts only as a whole word, so "Prox" leaves plain "M2", and text
    // after the suffix is dropped.
    for (auto [brand, want] : {std::pair{"Apple M3 Max", "M3 Max"}, {"Apple M1", "M1"}, {"Apple M2 Pro (x)", "M2 Pro"},
                               {"Apple M2 Prox", "M2"}, {"Intel(R) Core(TM) i7-9750H CPU @ 2.60GHz", "non-apple-silicon"},
                               {"AMD EPYC 7M12", "non-apple-silicon"}, {"", "unknown"}})
        EXPECT_EQ(Telemetry::chipFamily(std::string(brand)), want) << brand;
    // "port" must stand as a word of its own: "Port:7860 busy" matches, but import, report,
    // support and portable do not. Empty text is "unknown"; text that fits no class is "other".
    for (auto [m, want] : {std::pair{"", "unknown"}, {"something odd", "other"},
                           {"Permission denied", "permission"}, {"connection refused", "network"},
                           {"the request timed out", "timeout"}, {"Address already in use", "port_busy"},
                           {"download of x failed", "download_failed"}, {"checksum mismatch", "model_corrupt"},
                           {"venv is broken", "venv_broken"}, {"Setup could not find the installed studio", "studio_missing"},
                           {"stopped by the user", "stopped"}, {"the studio exited by itself", "studio_exit"},
                           {"port 7860 is taken", "port_busy"}, {"no free ports left", "port_busy"},
                           {"Port:7860 busy", "port_busy"}, {"the import failed", "other"},
                           {"could not write the report", "other"}, {"support ticket lost", "other"},
                           {"portable build", "other"}})
        EXPECT_EQ(Telemetry::errorClass(m), want) << m;
}

TEST(AnalyticsEvents, RedactKeepsOneCoarseLine) {
    Rig rig;
    auto home = (rig.dir / "user").string();
    // The line holding the prompt is dropped, and the path and token in the remaining line become
    // placeholders.
    EXPECT_EQ(Telemetry::redact("Prompt: a red fox\nfailed at " + home + "/models/a.bin with hf_abcdefghijklmnop"),
              "failed at <path> with <token>");
    // The long run is replaced before the length limit applies; otherwise the " b" after 300
    // characters would be lost.
    EXPECT_EQ(Telemetry::redact(std::string(300, 'a') + " b"), "<long token> b");
    // Short words escape the long-token rule, so only the cut to 120 characters applies. That is
    // 40 times "ab ", and the trailing space stays.
    std::string words;
    while (words.size() < 300) words += "ab ";
    EXPECT_EQ(Telemetry::redact(words), words.substr(0, 120));
    EXPECT_EQ(Telemetry::redact("my prompt"), "");
}

TEST(AnalyticsEvents, StudioEnvironment) {
    Rig rig;
    // Set after the Rig's own entry for the same variable, so this value is the one in force.
    ScopedEnv off("AMBRELLE_ANALYTICS_DISABLED", "1");
    auto env = Telemetry::studioEnvironment();
    EXPECT_TRUE(Telemetry::isUUID(env.at("AMBRELLE_ANALYTICS_INSTALL_ID")));
    EXPECT_EQ(env.at("AMBRELLE_APP_BUILD"), "100");
    EXPECT_EQ(env.at("AMBRELLE_ANALYTICS_DISABLED"), "1");
    EXPECT_EQ(env.at("AMBRELLE_TEST_RIG"), "0");
    // The exact count shows that the analytics key and host set by the Rig are not handed on to
    // the studio.
    EXPECT_EQ(env.size(), 4u);
}
