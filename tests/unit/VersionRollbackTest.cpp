// Going back to an earlier studio version: where the history is read from, the switch with its
// refusals, the deferred restart and the pin it keeps, the return to the latest version, a chosen
// version that will not start, and the removal of old studio folders from a hostile folder.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <mutex>

#include "app/AppModel.hpp"
#include "platform/MainLoop.hpp"
#include "support/CannedHttp.hpp"
#include "support/Files.hpp"
#include "support/TempDir.hpp"
#include "support/TestSigner.hpp"
#include "text/Copy.hpp"
#include "updates/CheapGet.hpp"
#include "updates/PinHistory.hpp"
#include "updates/StudioFolders.hpp"
#include "updates/UpdateAll.hpp"
#include "updates/UpdatePreferences.hpp"
#include "updates/VersionRollback.hpp"

using namespace ambrelle;
using test::CannedHttp;
using test::ScopedEnv;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

test::TestSigner& signer() {
    static test::TestSigner s;
    return s;
}
json pin(const std::string& tag, int minApp = 0) {
    return {{"channel", "stable"}, {"tag", tag}, {"serial", 1}, {"min_app", minApp},
            {"code_urls", {"https://example.org/" + tag + ".tgz"}}, {"code_sha256", std::string(64, 'e')}};
}
std::string history(const json& versions) { return json{{"channel", "stable"}, {"versions", versions}}.dump(); }
const std::string standardHistory = history(json::array({{{"tag", "v1.1.0"}, {"pin", pin("v1.1.0")}},
                                                         {{"tag", "v1.0.0"}, {"pin", pin("v1.0.0")}},
                                                         {{"tag", "v0.9.0"}, {"pin", pin("v0.9.0", 500)}}}));

// The bundle: the test key, build 100, a shipped manifest at v1.2.0; a private home.
const fs::path root = [] {
    std::string t = (fs::temp_directory_path() / "ambrelle-rollback-XXXXXX").string();
    fs::path p = ::mkdtemp(t.data());
    fs::create_directories(p / "res");
    std::ofstream(p / "res" / "app.json") << json{{"CFBundleShortVersionString", "1.0.0"},
                                                  {"CFBundleVersion", "100"},
                                                  {"updatePublicKey", signer().publicKeyBase64()}}
                                                 .dump();
    std::ofstream(p / "res" / "channel.json") << pin("v1.2.0").dump();
    ::setenv("AMBRELLE_RESOURCES", (p / "res").c_str(), 1);
    ::setenv("AMBRELLE_HOME", (p / "home").c_str(), 1);
    return p;
}();
struct RootCleanup {
    ~RootCleanup() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
} rootCleanup;

std::string channelLog() {
    std::ifstream f(root / "home" / "logs" / "channel.log");
    return {std::istreambuf_iterator<char>(f), {}};
}

struct HistorySite {
    std::mutex mu;
    std::string body = standardHistory, sig = signer().signBase64(standardHistory);
    CannedHttp::Answer bodyAnswer{200}, sigAnswer{200};
    bool custom = false;
    CannedHttp http{[this](const CannedHttp::Seen& r) {
        std::lock_guard<std::mutex> g(mu);
        const bool isSig = r.path.ends_with(".sig");
        if (custom) return isSig ? sigAnswer : bodyAnswer;
        return CannedHttp::Answer(200, isSig ? sig : body);
    }};
    std::string url() { return "http://127.0.0.1:" + std::to_string(http.port()) + "/app/Ambrelle-pins/history.json"; }
    void answer(CannedHttp::Answer b, CannedHttp::Answer s) {
        std::lock_guard<std::mutex> g(mu);
        custom = true;
        bodyAnswer = std::move(b);
        sigAnswer = std::move(s);
    }
    void publish(const std::string& b, const std::string& s) {
        std::lock_guard<std::mutex> g(mu);
        custom = false;
        body = b;
        sig = s;
    }
};

struct Event {
    std::string from, to, direction, outcome;
    bool operator==(const Event&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Event& e) {
    return o << e.from << "->" << e.to << " " << e.direction << " " << e.outcome;
}

class Rollback : public ::testing::Test {
protected:
    platform::ScopedManualLoop loop;
    test::TempDir dir;
    HistorySite site;
    ScopedEnv historyURL{"AMBRELLE_PIN_HISTORY_URL", site.url()};
    ScopedEnv noChannelFile{"AMBRELLE_CHANNEL_FILE", nullptr};
    AppModel& m = AppModel::shared();
    VersionRollback r{PinHistory::Store(dir / "rollback")};
    std::vector<std::function<void()>> idleActions;
    int restarts = 0, setupRestarts = 0;
    std::vector<std::string> channelCalls;
    bool channelOn = true;
    std::optional<std::string> latest = "v1.2.0";
    std::vector<Event> events;
    std::vector<std::string> pushes;

    void SetUp() override {
        CheapGet::shared().forget();
        UpdateAll::shared().resetForTests();
        UpdateAll::shared().evaluate = [this](const std::string& s) { pushes.push_back(s); };
        r.hooks.whenStudioIdle = [this](std::function<void()> a) { idleActions.push_back(std::move(a)); };
        r.hooks.restartPanel = [this] { ++restarts; };
        r.hooks.restartSetup = [this] { ++setupRestarts; };
        r.hooks.channelOn = [this] { return channelOn; };
        r.hooks.latestTag = [this] { return latest; };
        r.hooks.refreshChannel = [this](bool manual) { channelCalls.push_back(manual ? "refresh manual" : "refresh"); };
        r.hooks.switchIfNeeded = [this](bool manual) { channelCalls.push_back(manual ? "switch manual" : "switch"); };
        r.hooks.send = [this](const std::string& event, const json& p) {
            EXPECT_EQ(event, "version_rollback");
            EXPECT_EQ(p.value("install", ""), "mac-app");
            events.push_back({p.value("from", "?"), p.value("to", "?"), p.value("direction", "?"),
                              p.value("outcome", "?")});
        };
        m.phase.set(Phase::running("http://127.0.0.1:1/"));
        m.runningCodeLabel.set("v1.2.0");
    }
    void TearDown() override {
        UpdateAll::shared().evaluate = nullptr;
        UpdateAll::shared().resetForTests();
        m.phase.set(Phase::planning());
        m.runningCodeLabel.set(std::nullopt);
        m.manualStudioUpdate = false;
        m.queuePausedHere = false;
    }
    void switchTo(const std::string& tag) {
        bool done = false;
        r.switchTo(tag, [&] { done = true; });
        ASSERT_TRUE(loop.loop.runUntil([&] { return done; }, 20)) << tag;
    }
    // The studio came up on `tag` after the deferred restart.
    void cameUp(const std::string& tag) {
        m.runningCodeLabel.set(tag);
        r.studioRunning();
    }
    std::string failure() const {
        const auto& s = UpdateAll::shared().state.get();
        return s.is(UpdateAll::SurfaceState::Kind::failed) ? s.text.value_or("") : "";
    }
};

}  // namespace

TEST(RollbackAddress, FromTheEnvironment) {
    struct Case {
        const char *file, *remote, *url, *appTest;
        std::optional<std::string> want;
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, PinHistory::defaultURL()},
        {"", nullptr, "http://127.0.0.1:1/h.json", nullptr, std::nullopt},
        {"/tmp/c.json", nullptr, nullptr, nullptr, std::nullopt},
        {nullptr, "off", "http://127.0.0.1:1/h.json", nullptr, std::nullopt},
        {nullptr, "OFF", nullptr, nullptr, PinHistory::defaultURL()},
        {nullptr, nullptr, "http://127.0.0.1:1/h.json", "1", "http://127.0.0.1:1/h.json"},
        {nullptr, nullptr, "", "1", std::nullopt},
        {nullptr, nullptr, "", nullptr, PinHistory::defaultURL()},
        {nullptr, nullptr, "not a url", nullptr, std::nullopt},
    };
    VersionRollback r{PinHistory::Store(root / "unused")};
    for (const auto& k : cases) {
        ScopedEnv f("AMBRELLE_CHANNEL_FILE", k.file), c("AMBRELLE_REMOTE_CHANNEL", k.remote),
            u("AMBRELLE_PIN_HISTORY_URL", k.url), a("AMBRELLE_APP_TEST", k.appTest);
        EXPECT_EQ(r.url(), k.want) << (k.file ? k.file : "-") << " " << (k.url ? k.url : "-");
    }
    EXPECT_EQ(VersionRollback::base("v1.2.0"), "1.2.0");
    EXPECT_EQ(VersionRollback::base("vv1"), "v1");
    EXPECT_EQ(VersionRollback::base("1.2.0"), "1.2.0");
    EXPECT_EQ(VersionRollback::base(""), "");
}

TEST_F(Rollback, RequestsThatDoNothing) {
    for (const char* tag : {"latest", "1.1.0", "v1.1", "V1.1.0", "v1.1.0 ", "", "v1.2.0"}) {
        r.request(tag);
        loop.loop.drain();
    }
    EXPECT_TRUE(site.http.requests().empty());
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(idleActions.empty());
    EXPECT_EQ(r.lastMessage.get(), std::nullopt);
    EXPECT_EQ(channelLog().find("rollback"), std::string::npos);
}

TEST_F(Rollback, SwitchBackAndReturnToLatest) {
    fs::create_directories(root / "home" / "state");
    std::ofstream(root / "home" / "state" / "panel_settings.json") << R"({"quality":"high"})";

    r.request("v1.1.0");
    ASSERT_TRUE(loop.loop.runUntil([&] { return !idleActions.empty(); }, 20));
    auto seen = site.http.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].path, "/app/Ambrelle-pins/history.json");
    EXPECT_EQ(seen[1].path, "/app/Ambrelle-pins/history.json.sig");
    EXPECT_EQ(seen[0].headers["user-agent"], "AmbrelleApp/1.0.0");

    // The pin is in force at once; the restart waits for the studio to be idle.
    auto state = r.store().state();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->tag, "v1.1.0");
    EXPECT_EQ(state->from, "v1.2.0");
    ASSERT_TRUE(r.active());
    EXPECT_EQ(r.active()->url, dir / "rollback" / "channel.json");
    EXPECT_EQ(r.rolledBackTag(), "v1.1.0");
    EXPECT_EQ(r.fromTag(), "v1.2.0");
    EXPECT_EQ(r.payload(), (json{{"to", "v1.1.0"}, {"latest", "v1.2.0"}}));
    EXPECT_EQ(r.shownVersion.get(), "1.1.0");
    EXPECT_EQ(restarts, 0);
    EXPECT_EQ(events, (std::vector<Event>{{"v1.2.0", "v1.1.0", "back", "started"}}));
    EXPECT_NE(channelLog().find("rollback chosen: v1.2.0 -> v1.1.0"), std::string::npos);
    bool backedUp = false;
    for (const auto& e : fs::directory_iterator(root / "home" / "backups"))
        backedUp |= e.path().filename().string().starts_with("settings-v1.2.0-to-v1.1.0-");
    EXPECT_TRUE(backedUp);

    idleActions.front()();
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(r.trial(), "v1.1.0");
    EXPECT_TRUE(m.manualStudioUpdate);
    EXPECT_TRUE(UpdateAll::shared().state.get().is(UpdateAll::SurfaceState::Kind::switching));

    cameUp("v1.1.0");
    EXPECT_EQ(r.trial(), std::nullopt);
    EXPECT_EQ(events.back(), (Event{"1.2.0", "1.1.0", "back", "ok"}));
    EXPECT_EQ(idleActions.size(), 1u);  // the pin runs: no further restart

    // A second rollback keeps the version from before the first.
    switchTo("v1.0.0");
    EXPECT_EQ(r.store().state()->from, "v1.2.0");
    EXPECT_EQ(events.back(), (Event{"v1.1.0", "v1.0.0", "back", "started"}));
    ASSERT_EQ(idleActions.size(), 2u);
    idleActions.back()();
    cameUp("v1.0.0");
    EXPECT_EQ(events.back(), (Event{"1.2.0", "1.0.0", "back", "ok"}));

    // Back to the latest: the pin goes, and the channel is asked at the user's request.
    r.backToLatest();
    EXPECT_FALSE(r.store().state());
    EXPECT_FALSE(fs::exists(dir / "rollback" / "channel.json"));
    EXPECT_EQ(r.shownVersion.get(), std::nullopt);
    EXPECT_EQ(r.payload(), std::nullopt);
    EXPECT_EQ(events.back(), (Event{"1.0.0", "1.2.0", "latest", "started"}));
    EXPECT_NE(channelLog().find("rollback cleared (was v1.0.0); back to the latest Studio"), std::string::npos);
    loop.loop.drain();
    EXPECT_EQ(channelCalls, std::vector<std::string>{"refresh manual"});
    // Nothing pinned any more: a second return does nothing.
    const size_t before = events.size();
    r.request("latest");
    loop.loop.drain();
    EXPECT_EQ(events.size(), before);
    EXPECT_EQ(channelCalls.size(), 1u);
}

TEST_F(Rollback, ReturnWithoutChannelUsesTheShippedVersion) {
    switchTo("v1.1.0");
    channelOn = false;
    latest = std::nullopt;
    r.backToLatest();
    loop.loop.drain();
    EXPECT_EQ(channelCalls, std::vector<std::string>{"switch manual"});
    // Without a latest tag the event names the version from before the rollback.
    EXPECT_EQ(events.back(), (Event{"1.1.0", "1.2.0", "latest", "started"}));
}

TEST_F(Rollback, RefusalsWriteNothing) {
    const std::string big(PinHistory::maxBytes + 1, ' ');
    const std::string bad = standardHistory + " ";
    struct Case {
        const char* what;
        std::string tag;
        CannedHttp::Answer body, sig;
        std::string want;
        std::string logged;
    } cases[] = {
        {"history missing", "v1.1.0", {404}, {200, "x"}, Copy::Rollback::offline(), ""},
        {"signature missing", "v1.1.0", {200, standardHistory}, {404}, Copy::Rollback::offline(), ""},
        {"history too large", "v1.1.0", {200, big}, {200, signer().signBase64(big)}, Copy::Rollback::offline(), ""},
        {"signature too large", "v1.1.0", {200, standardHistory}, {200, std::string(1025, 'A')},
         Copy::Rollback::offline(), ""},
        {"bad signature", "v1.1.0", {200, bad}, {200, signer().signBase64(standardHistory)},
         Copy::Rollback::unavailable(), "rollback to v1.1.0: bad signature"},
        {"not listed", "v1.1.5", {200, standardHistory}, {200, signer().signBase64(standardHistory)},
         Copy::Rollback::unavailable(), "rollback to v1.1.5: version not in the signed list"},
        {"newer app needed", "v0.9.0", {200, standardHistory}, {200, signer().signBase64(standardHistory)},
         Copy::Rollback::needsApp(), "rollback to v0.9.0: needs a newer app"},
    };
    for (auto& c : cases) {
        CheapGet::shared().forget();
        site.answer(c.body, c.sig);
        switchTo(c.tag);
        EXPECT_EQ(r.lastMessage.get(), c.want) << c.what;
        EXPECT_EQ(failure(), c.want) << c.what;
        EXPECT_NE(channelLog().find("rollback refused: " + c.want), std::string::npos) << c.what;
        if (!c.logged.empty()) {
            EXPECT_NE(channelLog().find(c.logged), std::string::npos) << c.what;
        }
        EXPECT_FALSE(fs::exists(dir / "rollback" / "state.json")) << c.what;
    }
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(idleActions.empty());

    // Rollback off: refused before anything is fetched, and a stored pin counts for nothing.
    site.publish(standardHistory, signer().signBase64(standardHistory));
    CheapGet::shared().forget();
    switchTo("v1.1.0");
    ASSERT_TRUE(r.isActive());
    const size_t asked = site.http.requests().size();
    {
        ScopedEnv off("AMBRELLE_CHANNEL_FILE", "/somewhere/channel.json");
        EXPECT_FALSE(r.isActive());
        EXPECT_EQ(r.payload(), std::nullopt);
        switchTo("v1.0.0");
        EXPECT_EQ(r.lastMessage.get(), Copy::Rollback::unavailable());
    }
    EXPECT_EQ(site.http.requests().size(), asked);
    EXPECT_EQ(r.rolledBackTag(), "v1.1.0");
}

TEST_F(Rollback, AStoreThatCannotWriteRefusesAndLeavesNoPin) {
    VersionRollback blocked{PinHistory::Store(dir / "file" / "rollback")};
    std::ofstream(dir / "file") << "not a folder";
    blocked.hooks = r.hooks;
    bool done = false;
    blocked.switchTo("v1.1.0", [&] { done = true; });
    ASSERT_TRUE(loop.loop.runUntil([&] { return done; }, 20));
    EXPECT_EQ(blocked.lastMessage.get(), Copy::Rollback::unavailable());
    EXPECT_FALSE(blocked.isActive());
    EXPECT_TRUE(idleActions.empty());
    EXPECT_TRUE(events.empty());
}

TEST_F(Rollback, ALaterChoiceWinsTheDeferredRestart) {
    switchTo("v1.1.0");
    switchTo("v1.0.0");
    ASSERT_EQ(idleActions.size(), 2u);
    // The first wait ends after the second choice: it restarts nothing and gives back its pause.
    m.queuePausedHere = true;
    idleActions[0]();
    EXPECT_EQ(restarts, 0);
    EXPECT_FALSE(m.queuePausedHere);
    EXPECT_EQ(r.trial(), std::nullopt);
    idleActions[1]();
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(r.trial(), "v1.0.0");

    // A return to the latest before the wait ends also wins.
    switchTo("v1.1.0");
    r.backToLatest();
    idleActions.back()();
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(r.trial(), std::nullopt);

    // So does a setup run already under way.
    switchTo("v1.1.0");
    m.phase.set(Phase::starting());
    idleActions.back()();
    EXPECT_EQ(restarts, 1);
}

TEST_F(Rollback, AChosenVersionThatWillNotStartGoesBackToTheLatest) {
    EXPECT_FALSE(r.fallbackAfterFailure());
    switchTo("v1.1.0");
    EXPECT_FALSE(r.fallbackAfterFailure());  // no restart into it yet
    idleActions.back()();
    EXPECT_TRUE(r.fallbackAfterFailure());
    EXPECT_FALSE(r.store().state());
    EXPECT_EQ(r.trial(), std::nullopt);
    EXPECT_EQ(setupRestarts, 1);
    EXPECT_EQ(failure(), Copy::Rollback::failed("1.1.0"));
    EXPECT_EQ(failure(), "Version 1.1.0 could not start on this Mac, so Ambrelle went back to the latest version.");
    EXPECT_EQ(events.back(), (Event{"1.2.0", "1.1.0", "back", "failed"}));
    EXPECT_NE(channelLog().find("the chosen Studio v1.1.0 would not start; back to the latest"), std::string::npos);
    EXPECT_FALSE(r.fallbackAfterFailure());
}

TEST_F(Rollback, APinFromAnEarlierLaunchTakesEffectWhenTheStudioComesUp) {
    switchTo("v1.1.0");
    VersionRollback later{PinHistory::Store(dir / "rollback")};
    later.hooks = r.hooks;
    idleActions.clear();
    EXPECT_EQ(later.shownVersion.get(), std::nullopt);  // hidden until the studio has come up
    m.runningCodeLabel.set("v1.2.0");
    later.studioRunning();
    EXPECT_EQ(later.shownVersion.get(), "1.1.0");
    ASSERT_EQ(idleActions.size(), 1u);
    idleActions[0]();
    EXPECT_EQ(later.trial(), "v1.1.0");
    EXPECT_EQ(restarts, 1);
}

TEST_F(Rollback, InstallJoinsThePreferenceTheChannelAndThePage) {
    VersionRollback::install();
    auto& shared = VersionRollback::shared();
    EXPECT_TRUE(UpdatePreferences::automatic());
    shared.hooks = r.hooks;
    bool done = false;
    shared.switchTo("v1.1.0", [&] { done = true; });
    ASSERT_TRUE(loop.loop.runUntil([&] { return done; }, 20));
    EXPECT_FALSE(UpdatePreferences::automatic());
    EXPECT_TRUE(UpdatePreferences::saved());
    pushes.clear();
    UpdateAll::shared().push();
    ASSERT_EQ(pushes.size(), 1u);
    const std::string& s = pushes[0];
    auto payload = json::parse(s.substr(s.find('=') + 1, s.find(";window.dispatchEvent") - s.find('=') - 1));
    EXPECT_EQ(payload["automatic_paused"], true);
    EXPECT_EQ(payload["rolledBack"], (json{{"to", "v1.1.0"}, {"latest", "v1.2.0"}}));
    shared.backToLatest();
    loop.loop.drain();
    EXPECT_TRUE(UpdatePreferences::automatic());
    shared.hooks = {};
    UpdatePreferences::paused() = [] { return false; };
}

// ---------------------------------------------------------------- old studio folders

namespace {

void file(const fs::path& p, const std::string& text = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}
std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}


// A part that cannot be listed keeps its whole version, and a folder that cannot be listed at
// all has nothing chosen from it. 0 when all holds, else the number of the first check that failed.
int unlistableFoldersDeleteNothing(const fs::path& app) {
    auto all = [](const std::vector<std::string>& names) { return names; };
    file(app / "v0.9.0" / "a.txt");
    file(app / "v0.9.0" / "locked" / "b.txt");
    ::chmod((app / "v0.9.0" / "locked").c_str(), 0);
    auto p = StudioFolders::prune(app, all);
    ::chmod((app / "v0.9.0" / "locked").c_str(), 0755);
    if (!p.listed || !p.removed.empty()) return 1;
    if (!fs::exists(app / "v0.9.0" / "a.txt") || !fs::exists(app / "v0.9.0" / "locked" / "b.txt")) return 2;
    int asked = 0;
    ::chmod(app.c_str(), 0300);
    p = StudioFolders::prune(app, [&](const std::vector<std::string>& n) {
        ++asked;
        return n;
    });
    ::chmod(app.c_str(), 0755);
    if (p.listed || asked != 0) return 3;
    if (!fs::exists(app / "v0.9.0" / "a.txt")) return 4;
    return 0;
}

// Runs `fn` in a child process as the unprivileged "nobody" when the test runs as the superuser.
int asPlainUser(const fs::path& owned, const std::function<int()>& fn) {
    if (::geteuid() != 0) return fn();
    for (auto it = fs::recursive_directory_iterator(owned); it != fs::recursive_directory_iterator(); ++it)
        if (::lchown(it->path().c_str(), 65534, 65534) != 0) return 90;
    if (::chown(owned.c_str(), 65534, 65534) != 0) return 91;
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(92);
        ::_exit(fn());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 93;
    return WEXITSTATUS(status);
}

}  // namespace

TEST_F(Rollback, OldStudioFoldersGoAndWhatIsKeptStays) {
    const fs::path app = root / "home" / "app";
    fs::remove_all(app);
    const fs::path outside = dir / "outside";
    file(outside / "precious.txt", "keep me");
    for (const char* v : {"v0.8.0", "v1.0.0", "v1.1.0", "v1.2.0", "v1.3.0", "v1.4.0"})
        file(app / v / "mlx_ltx_panel.py");
    // An old version holding deep folders and links out: the links go, what they point at stays.
    file(app / "v0.8.0" / "lib" / "deep" / "a.txt");
    fs::create_directory_symlink(outside, app / "v0.8.0" / "lib" / "out");
    fs::create_symlink(outside / "precious.txt", app / "v0.8.0" / "precious-link");
    // A name that is a link to a folder outside, and one that is a plain file: neither is a studio folder.
    fs::create_directory_symlink(outside, app / "v0.7.0");
    file(app / "v0.6.0", "a file");
    fs::create_directory_symlink("v1.3.0", app / "current");

    switchTo("v1.0.0");  // pin v1.0.0 from v1.2.0
    idleActions.back()();
    m.runningCodeLabel.set("v1.0.0");
    latest = "v1.4.0";
    std::optional<std::vector<std::string>> removed;
    r.pruneStudioFolders("v1.0.0", [&](std::vector<std::string> names) { removed = std::move(names); });
    ASSERT_TRUE(loop.loop.runUntil([&] { return removed.has_value(); }, 20));
    // Running v1.0.0; v0.8.0 is the newest older one and stays; v1.1.0 is neither kept nor running.
    EXPECT_EQ(*removed, std::vector<std::string>{"v1.1.0"});
    EXPECT_EQ(namesIn(app), (std::vector<std::string>{"current", "v0.6.0", "v0.7.0", "v0.8.0", "v1.0.0", "v1.2.0",
                                                      "v1.3.0", "v1.4.0"}));

    // Without the pin, running v1.4.0: v0.8.0 goes with the links inside it, and what they point at stays.
    r.backToLatest();
    latest = "v1.4.0";
    fs::remove(app / "current");
    fs::create_directory_symlink("v1.4.0", app / "current");
    removed.reset();
    r.pruneStudioFolders("v1.4.0", [&](std::vector<std::string> names) { removed = std::move(names); });
    ASSERT_TRUE(loop.loop.runUntil([&] { return removed.has_value(); }, 20));
    EXPECT_EQ(*removed, (std::vector<std::string>{"v0.8.0", "v1.0.0", "v1.2.0"}));
    EXPECT_EQ(namesIn(app), (std::vector<std::string>{"current", "v0.6.0", "v0.7.0", "v1.3.0", "v1.4.0"}));
    EXPECT_EQ(namesIn(outside), std::vector<std::string>{"precious.txt"});

    // Nothing at all while setup runs, or for a running version that is no tag.
    bool called = false;
    m.phase.set(Phase::starting());
    r.pruneStudioFolders("v1.4.0", [&](std::vector<std::string>) { called = true; });
    m.phase.set(Phase::running("http://127.0.0.1:1/"));
    r.pruneStudioFolders("dev", [&](std::vector<std::string>) { called = true; });
    loop.loop.drain();
    EXPECT_FALSE(called);
}

TEST(StudioFolderPrune, HostileFolders) {
    test::TempDir tmp;
    const fs::path app = tmp / "app", outside = tmp / "outside";
    file(outside / "precious.txt");
    auto all = [](const std::vector<std::string>& names) { return names; };
    // The folder itself a link: nothing is looked at through it.
    fs::create_directory_symlink(outside, tmp / "linked");
    auto p = StudioFolders::prune(tmp / "linked", all);
    EXPECT_FALSE(p.listed);
    EXPECT_TRUE(fs::exists(outside / "precious.txt"));

    // A folder swapped for a link between the listing and the removal is not followed.
    file(app / "v1.0.0" / "a.txt");
    p = StudioFolders::prune(app, [&](const std::vector<std::string>& names) {
        fs::rename(app / "v1.0.0", tmp / "moved");
        fs::create_directory_symlink(outside, app / "v1.0.0");
        return names;
    });
    EXPECT_TRUE(p.listed);
    EXPECT_TRUE(p.removed.empty());
    EXPECT_TRUE(fs::exists(outside / "precious.txt"));
    EXPECT_TRUE(fs::exists(tmp / "moved" / "a.txt"));
    fs::remove(app / "v1.0.0");

    // Names that are no single entry of the folder are never acted on.
    p = StudioFolders::prune(app, [](const std::vector<std::string>&) {
        return std::vector<std::string>{"..", ".", "../outside", "", "missing"};
    });
    EXPECT_TRUE(p.removed.empty());
    EXPECT_TRUE(fs::exists(outside / "precious.txt"));

    // Folders that cannot be listed, walked as a plain user (the superuser reads every folder).
    EXPECT_EQ(asPlainUser(tmp.path(), [&] { return unlistableFoldersDeleteNothing(app); }), 0);
}
