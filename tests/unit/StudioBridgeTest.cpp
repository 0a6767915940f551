/*
 * Checks how messages from the studio page reach native code and which scripts go back. A message
 * first has to come from the main frame at the live local port; then it is parsed and handed to
 * the outlet or model flag its type names, and one that fails either step is dropped. The
 * fixture's outlets log a line each, and a recording page keeps the scripts it is given. Port,
 * generation and corner flag live in the shared AppModel, so the fixture sets them before each
 * test.
 */
#include <gtest/gtest.h>

#include "app/AppModel.hpp"
#include "studio/StudioBridge.hpp"
#include "studio/StudioPage.hpp"
#include "text/Copy.hpp"

using namespace ambrelle;
using nlohmann::json;

namespace {

// A page that keeps what native code asked of it.
class RecordingPage final : public StudioPage {
public:
    void load(const std::string& url) override { uri_ = url; }
    void reload() override {}
    void evaluate(const std::string& script) override { evaluated.push_back(script); }
    void evaluate(const std::string& script, std::function<void(std::optional<std::string>)> done) override {
        evaluated.push_back(script);
        // Answers at once with no result, so a caller isn't left waiting. The check is needed
        // because calling an empty std::function throws.
        if (done) done(std::nullopt);
    }
    // Replaces the whole list, so scripts holds the latest set and not a history.
    void setUserScripts(const std::vector<std::string>& s) override { scripts = s; }
    std::string uri() const override { return uri_; }
    std::vector<std::string> evaluated;
    std::vector<std::string> scripts;

private:
    std::string uri_;
};

// Every outlet writes one line, so a table can say what a message reached.
class Bridge : public ::testing::Test {
protected:
    void SetUp() override {
        auto& o = bridge.outlets;
        o.status = [this](const json& s) { got.push_back("status " + s.dump()); };
        o.checkUpdate = [this] { got.push_back("checkUpdate"); };
        o.setAutomaticUpdates = [this](bool on) { got.push_back(std::string("automatic ") + (on ? "on" : "off")); };
        o.updateAll = [this] { got.push_back("updateAll"); };
        o.versionSwitch = [this](const std::string& tag) { got.push_back("version " + tag); };
        o.openSupport = [this](std::optional<std::string> kind, std::string screen) {
            got.push_back("support " + kind.value_or("-") + " " + screen);
        };
        o.startRemote = [this] { got.push_back("startRemote"); };
        o.modelsDrive = [this](const std::string& path) {
            got.push_back("drive [" + path + "]");
            // The quotes in the text make the JSON reply prove its escaping.
            return std::pair<bool, std::string>{false, "Not \"there\""};
        };
        o.modelStorage = [this] { got.push_back("modelStorage"); };
        o.drag = [this](const std::string& path, std::optional<std::string> image, StudioPage&) {
            got.push_back("drag " + path + " " + image.value_or("-"));
        };
        AppModel::shared().port.set(8930);
        // Taken from the panel anew for each test, because the shared panel outlives a test that
        // stopped it.
        AppModel::shared().portGeneration = AppModel::shared().panel.generation();
        AppModel::shared().studioOwnsCorner.set(true);
    }
    // The model is shared, so the port must not stay set for tests that follow.
    void TearDown() override { AppModel::shared().port.set(0); }

    StudioBridge bridge;
    RecordingPage page;
    std::vector<std::string> got;
};

}  // namespace

TEST(StudioBridgeOrigin, OnlyTheStudiosMainFrame) {
    // Scheme, literal address and port all have to match: localhost and a URL with no port are
    // refused, and so is a blob URL, though the studio's origin stands inside it. Port 0 means no
    // studio and matches nothing.
    struct Case {
        bool main;
        const char* uri;
        int port;
        bool ok;
    } cases[] = {
        {true, "http://127.0.0.1:8930/", 8930, true},
        {true, "http://127.0.0.1:8930/studio?x#y", 8930, true},
        {false, "http://127.0.0.1:8930/", 8930, false},
        {true, "http://127.0.0.1:8930/", 0, false},
        {true, "http://127.0.0.1:8931/", 8930, false},
        {true, "https://127.0.0.1:8930/", 8930, false},
        {true, "http://localhost:8930/", 8930, false},
        {true, "http://127.0.0.1/", 8930, false},
        {true, "about:blank", 8930, false},
        {true, "data:text/html,x", 8930, false},
        {true, "blob:http://127.0.0.1:8930/x", 8930, false},
        {true, "", 8930, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StudioBridge::accepts(c.main, c.uri, c.port), c.ok) << c.main << " " << c.uri << " " << c.port;
}

TEST_F(Bridge, EachMessageReachesItsOwnerAndMalformedOnesNothing) {
    // The type is case-sensitive, and a required field of the wrong JSON type drops the message.
    // Optional ones are softer: an unknown kind such as rant is logged as a dash, a screen that
    // isn't a string becomes unknown, and modelsDrive without a path passes an empty one. The last
    // rows are JSON that isn't an object and text cut short, which must not make receive throw.
    struct Case {
        const char* body;
        const char* want;  // "" for nothing
    } cases[] = {
        {R"({"type":"status","status":{"paused":true}})", R"(status {"paused":true})"},
        {R"({"type":"status"})", ""},
        {R"({"type":"status","status":"busy"})", ""},
        {R"({"type":"checkUpdate"})", "checkUpdate"},
        {R"({"type":"setAutomaticUpdates","enabled":false})", "automatic off"},
        {R"({"type":"setAutomaticUpdates","enabled":"yes"})", ""},
        {R"({"type":"updateAll"})", "updateAll"},
        {R"({"type":"versionSwitch","tag":"v1.2"})", "version v1.2"},
        {R"({"type":"versionSwitch","tag":12})", ""},
        {R"({"type":"openSupport","kind":"bug","screen":"studio"})", "support bug studio"},
        {R"({"type":"openSupport","kind":"rant"})", "support - unknown"},
        {R"({"type":"openSupport","screen":7})", "support - unknown"},
        {R"({"type":"startRemote"})", "startRemote"},
        {R"({"type":"modelsDrive","path":"/media/disk"})", "drive [/media/disk]"},
        {R"({"type":"modelsDrive"})", "drive []"},
        {R"({"type":"modelStorage"})", "modelStorage"},
        {R"({"type":"drag","path":"/o/a.mp4","image":"data:image/png;base64,AA"})", "drag /o/a.mp4 data:image/png;base64,AA"},
        {R"({"type":"drag","path":"/o/a.mp4","image":null})", "drag /o/a.mp4 -"},
        {R"({"type":"drag","image":"x"})", ""},
        {R"({"type":"Status","status":{}})", ""},
        {R"({"type":7})", ""},
        {R"({"status":{}})", ""},
        {R"(["status"])", ""},
        {R"("status")", ""},
        {R"({"type":)", ""},
    };
    for (const auto& c : cases) {
        got.clear();
        bridge.receive(true, "http://127.0.0.1:8930/", c.body, page);
        EXPECT_EQ(got.empty() ? "" : got.front(), std::string(c.want)) << c.body;
        // Comparing the first line alone would miss a message that reached two outlets.
        EXPECT_LE(got.size(), 1u) << c.body;
    }
}

TEST_F(Bridge, MessagesFromElsewhereReachNothing) {
    const char* body = R"({"type":"checkUpdate"})";
    bridge.receive(false, "http://127.0.0.1:8930/", body, page);
    bridge.receive(true, "http://127.0.0.1:8931/", body, page);
    // The third message comes from the right page, and only the cleared port turns it away.
    AppModel::shared().port.set(0);
    bridge.receive(true, "http://127.0.0.1:8930/", body, page);
    EXPECT_TRUE(got.empty());
}

TEST_F(Bridge, OnceAStopBeginsTheOldPortIsNotTheStudio) {
    const char* body = R"({"type":"checkUpdate"})";
    bridge.receive(true, "http://127.0.0.1:8930/", body, page);
    ASSERT_EQ(got, std::vector<std::string>{"checkUpdate"});
    // A stop, restart, move or import: whoever binds the port next is not heard.
    AppModel::shared().panel.stop();
    bridge.receive(true, "http://127.0.0.1:8930/", body, page);
    // The log isn't cleared after the first message, so a single entry shows that the second added
    // none.
    EXPECT_EQ(got, std::vector<std::string>{"checkUpdate"});
    EXPECT_EQ(AppModel::shared().livePort(), 0);
}

TEST_F(Bridge, TopbarCornerWithoutOwnsClearsTheFlag) {
    auto& m = AppModel::shared();
    bridge.receive(true, "http://127.0.0.1:8930/", R"({"type":"topbarCorner","owns":true})", page);
    EXPECT_TRUE(m.studioOwnsCorner.get());
    bridge.receive(true, "http://127.0.0.1:8930/", R"({"type":"topbarCorner","owns":"yes"})", page);
    EXPECT_FALSE(m.studioOwnsCorner.get());
    // Set again so that the missing field has to do the clearing.
    m.studioOwnsCorner.set(true);
    bridge.receive(true, "http://127.0.0.1:8930/", R"({"type":"topbarCorner"})", page);
    EXPECT_FALSE(m.studioOwnsCorner.get());
}

TEST_F(Bridge, ModelsDriveAnswersThePageWithJson) {
    bridge.receive(true, "http://127.0.0.1:8930/", R"({"type":"modelsDrive"})", page);
    ASSERT_EQ(page.evaluated.size(), 1u);
    // The outlet's pair becomes ok and message, in the key order of a sorted JSON object. The
    // guard before && skips the call when the page hasn't defined the function.
    EXPECT_EQ(page.evaluated[0], R"(window.ambrModelsDriveDone&&ambrModelsDriveDone({"message":"Not \"there\"","ok":false}))");
}

TEST_F(Bridge, ScriptSetFollowsTheKeyProblemAndTheOpenOnVideoSwitch) {
    bridge.install(page);
    ASSERT_EQ(page.scripts.size(), 2u);
    EXPECT_EQ(page.scripts[0], StudioBridge::pageScript());
    EXPECT_EQ(page.scripts[1], StudioBridge::appChromeScript());

    // The switch call below hands the page a whole new set that takes in this problem too, so both
    // extra scripts appear at once, after the two fixed ones and with the problem first.
    bridge.remoteKeyProblem = "The keychain is locked.";
    bridge.setOpensOnVideo(true, page);
    ASSERT_EQ(page.scripts.size(), 4u);
    EXPECT_EQ(page.scripts[2], StudioBridge::remoteKeyScript("The keychain is locked."));
    EXPECT_EQ(page.scripts[3], StudioBridge::openOnVideoScript(StudioBridge::runToken()));
    // The waiting box gets the catalogue's texts, the problem inside the body.
    EXPECT_NE(page.scripts[2].find(json(Copy::Remote::keyTitle()).dump()), std::string::npos);
    EXPECT_NE(page.scripts[2].find(json(Copy::Remote::keyBody("The keychain is locked.")).dump()), std::string::npos);

    bridge.remoteKeyProblem.reset();
    bridge.setOpensOnVideo(false, page);
    EXPECT_EQ(page.scripts, (std::vector<std::string>{StudioBridge::pageScript(), StudioBridge::appChromeScript()}));
    // The token stays the same between calls, which is what lets the installed video script be
    // compared above with one built afresh.
    EXPECT_EQ(StudioBridge::runToken(), StudioBridge::runToken());
    EXPECT_EQ(StudioBridge::runToken().size(), 36u);
}
