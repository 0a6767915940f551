// The notifier against a stand-in notification server on a private session bus.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "app/AppModel.hpp"
#include "platform/Defaults.hpp"
#include "platform/MainLoop.hpp"
#include "studio/OutputActions.hpp"
#include "studio/RenderNotifier.hpp"
#include "support/BusStandIn.hpp"
#include "support/SupportCenter.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle;
using ambrelle::test::BusService;
using ambrelle::test::ScopedEnv;
using ambrelle::test::TempDir;

namespace {

// The parts of one Notify call that the tests compare, copied out of the message so that they
// outlive it.
struct Posted {
    std::string summary, body;
    std::vector<std::string> actions;
    std::optional<std::string> image;
};

// Unpacks the arguments of a Notify call into owned strings. The signature must match the message
// exactly, as GVariant checks the types when it unpacks.
Posted decode(GVariant* p) {
    Posted out;
    const gchar *summary = nullptr, *body = nullptr;
    GVariantIter* actions = nullptr;
    GVariant* hints = nullptr;
    // Null skips an argument: the application name, the replaced id, the icon and the timeout. The
    // &s strings point into the message and are not freed, but the iterator and the hints are
    // owned here and are released below.
    g_variant_get(p, "(&su&s&s&sas@a{sv}i)", nullptr, nullptr, nullptr, &summary, &body, &actions, &hints, nullptr);
    out.summary = summary;
    out.body = body;
    const gchar* a = nullptr;
    while (g_variant_iter_next(actions, "&s", &a)) out.actions.push_back(a);
    g_variant_iter_free(actions);
    const gchar* image = nullptr;
    // The found string points into the hints, so it is copied before they are released.
    if (g_variant_lookup(hints, "image-path", "&s", &image)) out.image = image;
    g_variant_unref(hints);
    return out;
}

// A successfully finished job. Without a prompt or an output, those fields are absent, and the
// error is absent in each case.
FinishedJob done(const std::string& id, std::optional<std::string> output = std::nullopt,
                 std::optional<std::string> prompt = std::nullopt) {
    return FinishedJob{id, FinishedJob::Outcome::done, std::move(output), std::move(prompt), std::nullopt};
}

// Gives each test its own folder, settings location and notification server, and points the
// process-wide notifier at them. The members are built in the order written: the folder comes
// first because the settings path lies in it, and the server is up before SetUp asks whether it
// owns its name.
class RenderNotifierBus : public ::testing::Test {
protected:
    TempDir dir;
    ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
    // Next id the server will give out. The old value is returned, so the first notification gets
    // 1 and nextId - 1 is the latest one sent.
    std::atomic<guint32> nextId{1};
    BusService server{"org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                      ambrelle::test::kNotificationsXml, [this](const std::string& method, GVariant*) -> GVariant* {
                          if (method == "Notify") return g_variant_new("(u)", nextId.fetch_add(1));
                          return nullptr;
                      }};
    RenderNotifier& notifier = RenderNotifier::shared();
    bool front = false;
    int broughtForward = 0;
    // Output paths the notifier asked the studio to show, in order.
    std::vector<std::string> shown;

    void SetUp() override {
        ASSERT_TRUE(server.owned());
        std::filesystem::create_directories(dir / "home/outputs");
        // The settings path has just changed, so values cached from an earlier test must be
        // dropped, or its answer about permission would carry over.
        platform::Defaults::reloadAllForTesting();
        // The notifier is one object for the whole process, so its log, badge flag and hooks are
        // put back by hand before each test.
        notifier.log.clear();
        notifier.badgesAllowed = false;
        notifier.hooks = {};
        notifier.hooks.home = [this] { return dir / "home"; };
        notifier.hooks.studioWindowFront = [this] { return front; };
        notifier.hooks.bringStudioForward = [this] { ++broughtForward; };
        notifier.hooks.showOutput = [this](const std::string& p) { shown.push_back(p); };
        // Hands the output itself back as its thumbnail, so a test can predict the image address
        // from the file's path.
        notifier.hooks.thumbnail = [](const std::filesystem::path& p) { return std::optional(p); };
        notifier.start();
        AppModel::shared().section.set(Section::studio);
        AppModel::shared().modal.set(std::nullopt);
    }

    // Records that permission was already asked for. Without it the first announcement takes the
    // asking path, which posts even with the studio in view.
    void grantEarlier() { platform::Defaults::standard().set("notificationsAsked", true); }

    // Creates a small file in the outputs folder and returns its path. The content does not
    // matter, since the thumbnail hook never opens it.
    std::string output(const std::string& name) {
        auto p = dir / "home/outputs" / name;
        std::ofstream(p) << "x";
        return p.string();
    }

    // Waits for n calls since the test began, not since the last wait, and returns what was posted
    // so far. On a timeout the list is shorter, so callers check its size before they index it.
    std::vector<Posted> waitPosted(size_t n) {
        platform::MainLoop::shared().runUntil([&] { return server.calls().size() >= n; }, 5);
        // Anything beyond n would arrive with the same turn of the loop.
        platform::MainLoop::shared().runUntil([] { return false; }, 0.2);
        std::vector<Posted> out;
        for (const auto& c : server.calls()) {
            if (c.method == "Notify") out.push_back(decode(c.params.get()));
        }
        return out;
    }
};

TEST_F(RenderNotifierBus, FirstFinishedRenderAsksOnceThenPostsEvenInView) {
    // The studio is in front, which would normally hold a notification back. The very first one
    // goes out all the same, since it comes with the request for permission.
    front = true;
    const std::string clip = output("clip.mp4");
    notifier.announce({done("a", clip, "a red fox")}, true);
    auto posted = waitPosted(1);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].summary, "Render finished");
    EXPECT_EQ(posted[0].body, "a red fox");
    EXPECT_EQ(posted[0].actions, (std::vector<std::string>{"default", ""}));
    ASSERT_TRUE(posted[0].image);
    EXPECT_EQ(*posted[0].image, OutputActions::fileUri(std::filesystem::canonical(clip)));
    EXPECT_EQ(notifier.log,
              (std::vector<std::string>{"asking permission after the first finished render", "posted done a"}));
    EXPECT_TRUE(notifier.badgesAllowed);
    EXPECT_TRUE(platform::Defaults::standard().boolValue("notificationsAsked"));

    // Asked once: from now on the studio in view holds the notification back.
    notifier.announce({done("b", clip), done("c", clip)}, true);
    // The number in brackets is how many finished jobs were held back together.
    EXPECT_EQ(notifier.log.back(), "skip: studio in view (2)");
}

TEST_F(RenderNotifierBus, KeepsTheLastThreeAndSkipsWhatTheUserIsLookingAt) {
    grantEarlier();
    // Five jobs in one batch: the first two are dropped and j3 to j5 are posted in their original
    // order.
    notifier.announce({done("j1", {}, "p1"), done("j2", {}, "p2"), done("j3", {}, "p3"), done("j4", {}, "p4"),
                       done("j5", {}, "p5")},
                      true);
    auto posted = waitPosted(3);
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[0].body, "p3");
    EXPECT_EQ(posted[2].body, "p5");
    EXPECT_EQ(notifier.log, (std::vector<std::string>{"posted done j3", "posted done j4", "posted done j5"}));

    // Skipping needs all three conditions at once: window in front, studio section chosen and no
    // modal open over it. Each further row breaks one of them.
    struct Case {
        bool front;
        Section section;
        std::optional<AppModal> modal;
        bool skipped;
    } cases[] = {
        {true, Section::studio, std::nullopt, true},
        {true, Section::studio, AppModal::support, false},
        {true, Section::setup, std::nullopt, false},
        {false, Section::studio, std::nullopt, false},
    };
    for (const auto& c : cases) {
        notifier.log.clear();
        front = c.front;
        AppModel::shared().section.set(c.section);
        AppModel::shared().modal.set(c.modal);
        notifier.announce({done("x"), done("y")}, true);
        EXPECT_EQ(notifier.log.front() == "skip: studio in view (2)", c.skipped) << notifier.log.front();
    }

    notifier.log.clear();
    // The second argument is the studio's own notification setting; when it is off, nothing is
    // posted even though the window is not in front.
    notifier.announce({done("z")}, false);
    EXPECT_EQ(notifier.log, (std::vector<std::string>{"skip: studio setting off"}));
}

TEST_F(RenderNotifierBus, FailedJobsAndUnacceptedPathsGoWithoutPicture) {
    grantEarlier();
    // A failed job shows the first line of its error, so "boom\ntrace" becomes "boom". The second
    // job has no prompt, so its file name is the text; its path lies outside the outputs folder,
    // so it gets no picture.
    notifier.announce({FinishedJob{"f", FinishedJob::Outcome::failed, std::nullopt, std::nullopt, "boom\ntrace"},
                       done("outside", (dir / "elsewhere.png").string())},
                      true);
    auto posted = waitPosted(2);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].summary, "Render failed");
    EXPECT_EQ(posted[0].body, "boom");
    EXPECT_FALSE(posted[0].image);
    EXPECT_EQ(posted[1].body, "elsewhere.png");
    EXPECT_FALSE(posted[1].image);
}

TEST_F(RenderNotifierBus, ClickBringsTheStudioForwardAndShowsAnExistingOutput) {
    grantEarlier();
    const std::string kept = output("kept.png");
    const std::string gone = output("gone.png");
    notifier.announce({done("k", kept), done("g", gone)}, true);
    ASSERT_EQ(waitPosted(2).size(), 2u);
    // Removed after posting, so the click has to check that the file exists at that moment and not
    // rely on what was true when it was announced.
    std::filesystem::remove(gone);

    // Ids are handed out in call order: 1 is "k", 2 is "g", whatever earlier tests used.
    const guint32 last = nextId.load() - 1;
    // The first id belongs to k and the second to g. Both clicks raise the studio, but only k
    // still has an output to show.
    server.emit("org.freedesktop.Notifications", "ActionInvoked", g_variant_new("(us)", last - 1, "default"));
    server.emit("org.freedesktop.Notifications", "ActionInvoked", g_variant_new("(us)", last, "default"));
    platform::MainLoop::shared().runUntil([&] { return broughtForward == 2; }, 5);
    EXPECT_EQ(broughtForward, 2);
    EXPECT_EQ(shown, (std::vector<std::string>{kept}));
}

// Support's reply notifications share the one notification connection: their clicks go to
// support, every other click still reaches the notifier.
TEST_F(RenderNotifierBus, ASupportReplysClickOpensItsTicketAndARendersStillReachesTheStudio) {
    grantEarlier();
    std::vector<std::string> opened;
    // The handler is registered under the name of the info entry it reads, which carries the
    // ticket's id.
    platform::Notifications::shared().setClickHandler(
        "ticket", [&](const std::map<std::string, std::string>& info) { opened.push_back(info.at("ticket")); });
    SupportTicket reply;
    reply.id = "TK42";
    reply.subject = "Render stops";
    platform::Notifications::shared().add(SupportCenter::notification(reply));
    ASSERT_EQ(waitPosted(1).size(), 1u);
    // Taken before the render is announced, while the latest id is still the support reply's.
    const guint32 support = nextId.load() - 1;
    notifier.announce({done("k", output("kept.png"))}, true);
    ASSERT_EQ(waitPosted(2).size(), 2u);
    const guint32 render = nextId.load() - 1;

    server.emit("org.freedesktop.Notifications", "ActionInvoked", g_variant_new("(us)", support, "default"));
    server.emit("org.freedesktop.Notifications", "ActionInvoked", g_variant_new("(us)", render, "default"));
    // Waits for both effects before checking, and the checks then show that each click reached one
    // receiver and not the other as well.
    platform::MainLoop::shared().runUntil([&] { return broughtForward == 1 && !opened.empty(); }, 5);
    EXPECT_EQ(opened, std::vector<std::string>{"TK42"});
    EXPECT_EQ(broughtForward, 1);
}

}  // namespace
