// The one-click driver's answer to a found update, by session and switch.
#include <gtest/gtest.h>

#include "platform/Defaults.hpp"
#include "platform/MainLoop.hpp"
#include "support/TempDir.hpp"
#include "updates/OneClickUpdateDriver.hpp"
#include "updates/UpdateAll.hpp"
#include "updates/UpdatePreferences.hpp"
#include "updates/Updater.hpp"

using namespace ambrelle;
using engine::Choice;

// Every row answers one found update through a fresh driver, while the session flags sit on the
// shared Updater, which the driver is not handed directly.
TEST(OneClickUpdateDriver, AnswersAFoundUpdateBySession) {
    test::TempDir config;
    test::ScopedEnv xdg("XDG_CONFIG_HOME", config.path().string());
    platform::Defaults::reloadAllForTesting();
    platform::ScopedManualLoop loop;
    UpdateAll::shared().evaluate = [](const std::string&) {};
    struct Case {
        const char* name;
        bool automaticSession, inStudio, automaticOn, informationOnly, autoInstall;
        Choice reply;
        bool installRequested;
    };
    // Information only wins over the session: both such rows expect dismiss even with the switch
    // on. installRequested separates the two kinds of install reply: the automatic session leaves
    // it false, while the studio session and the auto-install run end with it true.
    const std::vector<Case> cases = {
        {"automatic session", true, false, true, false, false, Choice::install, false},
        {"automatic session, switch off", true, false, false, false, false, Choice::dismiss, false},
        {"studio session", false, true, true, false, false, Choice::install, true},
        {"studio session, information only", false, true, true, true, false, Choice::dismiss, false},
        {"automatic session, information only", true, false, true, true, false, Choice::dismiss, false},
        {"test run with auto install", false, false, true, false, true, Choice::install, true},
        {"user check in a test run", false, false, true, false, false, Choice::dismiss, false},
    };
    auto& u = Updater::shared();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScopedEnv appTest("AMBRELLE_APP_TEST", "1");
        test::ScopedEnv auto_("AMBRELLE_UPDATE_AUTO_INSTALL", c.autoInstall ? "1" : nullptr);
        UpdatePreferences::setAutomatic(c.automaticOn);
        u.automaticSession = c.automaticSession;
        u.inStudioSession = c.inStudio;
        OneClickUpdateDriver driver;
        // Starting from true gives the false expectations their meaning: in those rows the driver
        // must have cleared the flag itself.
        driver.installRequested = true;
        engine::FeedItem item;
        item.version = "1.2.0";
        // An item without a url is what makes the update information only.
        if (!c.informationOnly) item.url = "https://releases.invalid/a.tar.zst";
        std::optional<Choice> reply;
        driver.updateFound(item, [&](Choice ch) { reply = ch; });
        // The loop is manual, so work posted to it runs only when drained here; an answer that
        // never came then stops the test at the ASSERT.
        loop.loop.drain();
        ASSERT_TRUE(reply);
        EXPECT_EQ(*reply, c.reply);
        EXPECT_EQ(driver.installRequested, c.installRequested);
    }
    // Updater and UpdateAll are shared by the whole process, so flags left set would leak into
    // later tests.
    u.automaticSession = u.inStudioSession = false;
    UpdateAll::shared().evaluate = nullptr;
    UpdateAll::shared().resetForTests();
    platform::Defaults::reloadAllForTesting();
}
