// The render watch joined to a real application: keep-awake through the toolkit's inhibitor
// (answered by a stand-in session manager), the preview window, drag content and the
// automation operations.
#include <gtest/gtest.h>

#include <gtkmm.h>
#include <unistd.h>

#include <fstream>

#include "app/AppModel.hpp"
#include "platform/Defaults.hpp"
#include "platform/MainLoop.hpp"
#include "platform/gtk/ApplicationInhibit.hpp"
#include "studio/OutputActions.hpp"
#include "studio/RenderMonitor.hpp"
#include "studio/RenderNotifier.hpp"
#include "studio/gtk/KeepAwakeIndicator.hpp"
#include "studio/gtk/OutputDrag.hpp"
#include "studio/gtk/PreviewWindow.hpp"
#include "studio/gtk/RenderWatchOps.hpp"
#include "studio/gtk/RenderWatchUi.hpp"
#include "support/BusStandIn.hpp"
#include "support/MediaFiles.hpp"
#include "support/TempDir.hpp"
#include "ui/Screens.hpp"

using namespace ambrelle;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The interface the test session manager offers on the bus. Inhibit takes (susu) and returns the
// unsigned cookie that Uninhibit takes back, so a change to these signatures must also reach the
// handler in World and the g_variant_get patterns in the first test.
const char* kSessionManagerXml = R"(<node><interface name="org.gnome.SessionManager">
  <method name="Inhibit"><arg type="s" direction="in"/><arg type="u" direction="in"/>
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="u" direction="out"/></method>
  <method name="Uninhibit"><arg type="u" direction="in"/></method>
  <method name="RegisterClient"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="o" direction="out"/></method>
  <method name="IsInhibited"><arg type="u" direction="in"/><arg type="b" direction="out"/></method>
</interface></node>)";

// One application with its own directories, shared by the tests of this suite. Member order
// matters: the directory comes first because the environment overrides are built from it, and the
// overrides are in force before the constructor body reloads the defaults and registers the
// application.
struct World {
    test::TempDir dir;
    test::ScopedEnv home{"AMBRELLE_HOME", (dir / "home").string()};
    test::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
    // TMPDIR and XDG_RUNTIME_DIR both name the test directory itself, which is where the last test
    // expects to find ambrelle-notify.
    test::ScopedEnv tmp{"TMPDIR", dir.path().string()};
    test::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.path().string()};
    // Inhibit is answered with cookie 42, so the first test can tell that the release hands back
    // the very cookie it was given and not some default.
    test::BusService sessionManager{"org.gnome.SessionManager", "/org/gnome/SessionManager", kSessionManagerXml,
                                    [](const std::string& m, GVariant*) -> GVariant* {
                                        if (m == "Inhibit") return g_variant_new("(u)", 42u);
                                        if (m == "RegisterClient")
                                            return g_variant_new("(o)", "/org/gnome/SessionManager/Client1");
                                        return nullptr;
                                    }};
    Glib::RefPtr<Gtk::Application> app;
    Gtk::Window* window = nullptr;
    Gtk::Label* view = nullptr;
    // What the page is taken to answer to the next script; empty means no answer. A test sets it
    // before the call that asks the page.
    std::optional<std::string> pageAnswer;
    std::vector<std::string> scripts;

    World() {
        fs::create_directories(dir / "home/outputs");
        platform::Defaults::reloadAllForTesting();
        // The process id keeps the application id apart from that of another test process on the
        // same bus. With a shared id the second process would register as a remote of the first.
        app = Gtk::Application::create("app.ambrelle.test.w" + std::to_string(::getpid()));
        // Registering runs the application's startup, which GTK requires before a window is added.
        app->register_application();
        window = new Gtk::Window();
        view = Gtk::make_managed<Gtk::Label>("studio");
        window->set_child(*view);
        app->add_window(*window);
        // The page is replaced by a function that records the script and answers before it
        // returns. That is why the tests can check the preview straight after quickLookSelected,
        // without running the loop.
        RenderWatchUi::install(app, {[this] { return window; }, [this] { return static_cast<Gtk::Widget*>(view); },
                                     [this](const std::string& s, std::function<void(std::optional<std::string>)> done) {
                                         scripts.push_back(s);
                                         done(pageAnswer);
                                     },
                                     nullptr, nullptr});
    }
    ~World() {
        PreviewWindow::shared().close();
        delete window;
    }
};

World& world() {
    // Built at first use and kept until the process ends, so toolkit objects are not torn down
    // during static destruction. The tests therefore share its recorded scripts and bus calls, and
    // must look at the newest entry or count from a known point.
    static World* w = new World();
    return *w;
}

void spin(double seconds) {
    // The condition is false throughout, so the loop runs for the full time given.
    platform::MainLoop::shared().runUntil([] { return false; }, seconds);
}

}  // namespace

TEST(RenderWatchUi, KeepAwakeFollowsTheRenderThroughTheApplicationInhibitor) {
    auto& w = world();
    // Without the bus name the inhibitor's calls would not arrive here, and the call list checked
    // at the end would say nothing.
    ASSERT_TRUE(w.sessionManager.owned());
    auto& monitor = RenderMonitor::shared();
    KeepAwakeIndicator cup;
    EXPECT_FALSE(cup.get_reveal_child());
    // The top bar gets its cup through the shell's slot.
    std::unique_ptr<Gtk::Widget> slot(Screens::make("KeepAwakeIndicator"));
    auto* barCup = dynamic_cast<KeepAwakeIndicator*>(slot.get());
    ASSERT_NE(barCup, nullptr);
    // Two progress reports of the same job, 40 and then 50 percent. Both keep the render going,
    // but the second must not take another inhibitor: the list at the end holds a single Inhibit.
    monitor.ingest(json{{"current", {{"id", "j1"}, {"progress", {{"pct", 40}}}}}}, true);
    monitor.ingest(json{{"current", {{"id", "j1"}, {"progress", {{"pct", 50}}}}}}, true);
    EXPECT_TRUE(monitor.keepingAwake.get());
    EXPECT_TRUE(cup.get_reveal_child());
    EXPECT_TRUE(barCup->get_reveal_child());
    // A report with an empty queue and no current job ends the render. The flag and the cup change
    // inside ingest, while the bus call follows later.
    monitor.ingest(json{{"queue", json::array()}}, true);
    EXPECT_FALSE(monitor.keepingAwake.get());
    EXPECT_FALSE(cup.get_reveal_child());
    // Releasing does not wait for the session manager's answer.
    platform::MainLoop::shared().runUntil([&] { return w.sessionManager.calls().back().method == "Uninhibit"; }, 5);

    // The recorded calls are reduced to text in order of arrival, leaving out others such as
    // RegisterClient. In the expected "Inhibit ... 4", 4 is GTK's suspend flag; idle would add 8
    // and give 12.
    std::vector<std::string> seen;
    for (const auto& c : w.sessionManager.calls()) {
        if (c.method == "Inhibit") {
            const gchar* reason = nullptr;
            guint32 flags = 0;
            // The two nullptrs skip the application id and the window id. &s borrows the reason
            // from the call's parameters, so it is copied into seen while they are alive and is
            // not freed.
            g_variant_get(c.params.get(), "(&su&su)", nullptr, nullptr, &reason, &flags);
            seen.push_back(std::string("Inhibit ") + reason + " " + std::to_string(flags));
        } else if (c.method == "Uninhibit") {
            guint32 cookie = 0;
            g_variant_get(c.params.get(), "(u)", &cookie);
            seen.push_back("Uninhibit " + std::to_string(cookie));
        }
    }
    // Suspend only: the display may still sleep.
    EXPECT_EQ(seen, (std::vector<std::string>{"Inhibit Ambrelle is rendering 4", "Uninhibit 42"}));
}

TEST(RenderWatchUi, QuickLookOpensThePreviewAndClosesItOnTheSecondPress) {
    auto& w = world();
    w.window->present();
    AppModel::shared().phase.set(Phase::running("http://127.0.0.1:1/"));
    const fs::path still = w.dir / "home/outputs/still.png";
    ASSERT_TRUE(test::writePicture(still, 64, 48, 0x336699));
    w.pageAnswer = still.string();
    OutputActions::shared().quickLookSelected();
    EXPECT_TRUE(PreviewWindow::shared().visible());
    // Compared in canonical form, because the temporary directory may itself be reached through a
    // symbolic link.
    EXPECT_EQ(PreviewWindow::shared().file(), fs::canonical(still));
    EXPECT_EQ(w.scripts.back(), OutputActions::kSelectedScript);
    // The page still answers with the same picture, so the second press closes the window because
    // it is open, not because the selection is gone.
    OutputActions::shared().quickLookSelected();
    EXPECT_FALSE(PreviewWindow::shared().visible());

    // This path lies under the application's home but beside outputs, so being inside home is not
    // enough for a preview.
    w.pageAnswer = (w.dir / "home/state.key").string();
    OutputActions::shared().quickLookSelected();
    EXPECT_FALSE(PreviewWindow::shared().visible()) << "a path outside the outputs shows nothing";
}

TEST(RenderWatchUi, DragCarriesTheFileListAndAPictureOfTheCard) {
    auto& w = world();
    const fs::path clip = w.dir / "home/outputs/clip.webm";
    std::ofstream(clip) << "x";
    auto provider = OutputDrag::content(clip);
    // ref_formats returns a new reference and the union call consumes it, so the one unref below
    // releases everything. The union adds the MIME types GDK can serialize to, which is how a
    // provider holding a file list comes to offer text/uri-list.
    GdkContentFormats* formats = gdk_content_formats_union_serialize_mime_types(
        gdk_content_provider_ref_formats(provider->gobj()));
    EXPECT_TRUE(gdk_content_formats_contain_mime_type(formats, "text/uri-list"));
    gdk_content_formats_unref(formats);

    const fs::path thumb = w.dir / "thumb.png";
    ASSERT_TRUE(test::writePicture(thumb, 240, 20, 0xffffff));
    gchar* bytes = nullptr;
    gsize len = 0;
    ASSERT_TRUE(g_file_get_contents(thumb.c_str(), &bytes, &len, nullptr));
    gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(bytes), len);
    const std::string url = std::string("data:image/png;base64,") + b64;
    g_free(bytes);
    g_free(b64);
    auto texture = OutputDrag::pictureFromDataUrl(url);
    ASSERT_TRUE(texture);
    // A very flat picture tests the lower limit. Scaled to 160 wide, 240x20 would be only about 13
    // high, yet the expected height is 48, so the drag picture does not keep the proportions here.
    auto [dw, dh] = OutputActions::dragSize(texture->get_width(), texture->get_height());
    EXPECT_EQ(dw, 160);
    EXPECT_EQ(dh, 48);
    // Four base64 characters hold at most three bytes, less than a PNG signature, so the result
    // must be empty instead of a broken texture.
    EXPECT_FALSE(OutputDrag::pictureFromDataUrl(std::string("data:image/png;base64,AAAA")));
}

TEST(RenderWatchUi, AutomationOperations) {
    auto& w = world();
    std::vector<json> replies;
    auto reply = [&](json j) { replies.push_back(std::move(j)); };
    const fs::path clip = w.dir / "home/outputs/probe.webm";
    std::ofstream(clip) << "x";

    // The page has a card: the bridge's probe answers with what the drag would carry.
    w.pageAnswer = "sent";
    RenderWatchOps::dragProbe(json::object(), reply, [&](const std::string& s, auto done) {
        EXPECT_NE(s.find("\".car-card[data-path] img.car-thumb\""), std::string::npos);
        done(w.pageAnswer);
    });
    // "sent" says just that the page took the request. The reply waits for the drag itself, which
    // the next line starts directly in the page's place.
    EXPECT_TRUE(replies.empty());
    // No picture is passed, hence has_picture is false in the reply.
    OutputActions::shared().startDrag(clip.string(), std::nullopt);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["accepted"], true);
    EXPECT_EQ(replies[0]["has_picture"], false);

    // No card: the probe is taken back.
    RenderWatchOps::dragProbe(json::object(), reply, [](const std::string&, auto done) { done("none"); });
    EXPECT_EQ(replies.back(), (json{{"error", "no card"}}));
    // A probe left set would catch the next startDrag and answer a request that has already had
    // its error.
    EXPECT_FALSE(OutputActions::shared().probe);

    RenderWatchOps::dockPng(json{{"path", (w.dir / "dock.png").string()}}, reply);
    EXPECT_EQ(replies.back()["ok"], true);
    EXPECT_TRUE(fs::exists(w.dir / "dock.png"));

    RenderWatchOps::notifyTest(json::object(), reply);
    EXPECT_EQ(replies.back(), (json{{"error", "path"}}));
    // Counted first because notifyTest with a path replies late: the count must stay the same
    // right after the call and grow by exactly one after the wait of 2.5 seconds.
    const size_t before = replies.size();
    RenderWatchOps::notifyTest(json{{"path", clip.string()}, {"prompt", "hello"}}, reply);
    EXPECT_EQ(replies.size(), before) << "the log is read two seconds later";
    spin(2.5);
    ASSERT_EQ(replies.size(), before + 1);
    const auto log = replies.back()["log"];
    ASSERT_TRUE(log.is_array());
    // rfind with position 0 matches at the start alone, so this tests the prefix and leaves the
    // rest of the entry open.
    EXPECT_EQ(log.back().get<std::string>().rfind("posted done test-", 0), 0u) << log.dump();

    const json n = RenderWatchOps::native();
    // Only the presence of the keys is checked, so state left in the shared singletons by earlier
    // tests cannot change the result.
    for (const char* key : {"busy", "pct", "queued", "dock_badge", "dock_plate", "keeping_awake", "page_feeds",
                            "native_reads", "poll_interval", "drags", "notify_log"}) {
        EXPECT_TRUE(n.contains(key)) << key;
    }
}

TEST(RenderWatchUi, AFinishedClipIsPostedWithAStillOfItsFrame) {
    auto& w = world();
    // The first Notify gets id 100, the id that NotificationClosed names at the end. Declared
    // before the server, whose handler holds a reference to it.
    std::atomic<guint32> ids{100};
    test::BusService server("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                            test::kNotificationsXml, [&](const std::string& m, GVariant*) -> GVariant* {
                                return m == "Notify" ? g_variant_new("(u)", ids.fetch_add(1)) : nullptr;
                            });
    ASSERT_TRUE(server.owned());
    platform::Defaults::standard().set("notificationsAsked", true);
    AppModel::shared().section.set(Section::setup);
    const fs::path clip = w.dir / "home/outputs/final.webm";
    ASSERT_TRUE(test::writeClip(clip, 1280, 720, 0xff0000, 0x00ff00, 10));

    RenderNotifier::shared().announce({FinishedJob{"v1", FinishedJob::Outcome::done, clip.string(), "", {}}}, true);
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return !server.calls().empty(); }, 20));
    GVariant* hints = nullptr;
    // Child 6 of a Notify call is its hints dictionary. This returns a new reference, released
    // below, while the uri found in it is merely borrowed, so it is turned into a file name before
    // the unref.
    g_variant_get_child(server.calls()[0].params.get(), 6, "@a{sv}", &hints);
    const gchar* uri = nullptr;
    ASSERT_TRUE(g_variant_lookup(hints, "image-path", "&s", &uri));
    gchar* file = g_filename_from_uri(uri, nullptr, nullptr);
    ASSERT_TRUE(file);
    const fs::path still = file;
    g_free(file);
    g_variant_unref(hints);
    EXPECT_EQ(still.parent_path(), w.dir / "ambrelle-notify");
    int sw = 0, sh = 0;
    // Reads format and size from the file without loading the picture. The format belongs to
    // GdkPixbuf and is not freed. The 1280x720 frame must come out at half size, 640x360.
    GdkPixbufFormat* fmt = gdk_pixbuf_get_file_info(still.c_str(), &sw, &sh);
    ASSERT_TRUE(fmt);
    EXPECT_STREQ(gdk_pixbuf_format_get_name(fmt), "jpeg");
    EXPECT_EQ(sw, 640);
    EXPECT_EQ(sh, 360);

    // The still is only this notification's: once the server closes it, the file goes.
    platform::MainLoop::shared().runUntil([] { return false; }, 0.3);  // its id came back
    // Reason 2 means the user dismissed it. The short wait before this matters: until the id has
    // come back, the notifier cannot tell which still number 100 belongs to.
    server.emit("org.freedesktop.Notifications", "NotificationClosed", g_variant_new("(uu)", 100u, 2u));
    EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return !fs::exists(still); }, 10));
}
