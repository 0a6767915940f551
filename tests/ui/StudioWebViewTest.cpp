// The studio's web view for real: WebKit, the web-process extension, pages from HTTP peers on
// 127.0.0.1, downloads into a private folder, and the stand-in studio's own page.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <fstream>
#include <map>
#include <mutex>

#include "app/AppModel.hpp"
#include "platform/MainLoop.hpp"
#include "platform/Workspace.hpp"
#include "studio/StudioBridge.hpp"
#include "studio/gtk/StudioWebView.hpp"
#include "support/CannedHttp.hpp"
#include "support/StudioStandIn.hpp"
#include "support/GtkLoop.hpp"
#include "support/TempDir.hpp"
#include "text/Copy.hpp"

using namespace ambrelle;
using ambrelle::test::CannedHttp;
using ambrelle::test::TempDir;
using ambrelle::test::spin;
using ambrelle::test::until;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A file that does not exist reads as an empty string, so the tests can poll for a download's
// content before the file is there.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Header text goes to the server as written, so it carries its own line ending.
const char* kHtml = "Content-Type: text/html; charset=utf-8\r\n";

// Pages by path; anything else is 404.
struct Site {
    // Guards `pages`, which the tests fill while the server's handler may be reading it. The
    // server is declared last, so it is built after the map and mutex its handler uses and
    // destroyed before them.
    std::mutex mu;
    std::map<std::string, CannedHttp::Answer> pages;
    CannedHttp http{[this](const std::string&, const std::string& path) {
        std::lock_guard lk(mu);
        // The query is cut off before the lookup: "/a?x=1" finds "/a". Without a question mark
        // find() gives npos and the whole path is used.
        auto it = pages.find(path.substr(0, path.find('?')));
        return it == pages.end() ? CannedHttp::Answer(404, "no") : it->second;
    }};
    void page(const std::string& path, std::string html, double delay = 0) {
        std::lock_guard lk(mu);
        // Setting a path again replaces its earlier answer. The delay is in seconds and holds the
        // answer back, which lets a test act while a page is still loading.
        pages[path] = CannedHttp::Answer(200, std::move(html), kHtml, delay);
    }
    void answer(const std::string& path, CannedHttp::Answer a) {
        std::lock_guard lk(mu);
        pages[path] = std::move(a);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(http.port()) + path; }
};

// Posts a "versionSwitch" message whose tag names the sender: the bridge hands the tag over.
std::string postTag(const std::string& tag, const std::string& from = "window") {
    // `from` is the window whose poster is used: "parent" makes a frame speak through its
    // parent's. The tag is pasted between single quotes unescaped, so it must not contain one.
    return from + ".webkit.messageHandlers.ambrelle.postMessage({type: 'versionSwitch', tag: '" + tag + "'});";
}

// A text to place inside a script element: "</" would end the element.
std::string inScript(std::string s) {
    // "</script>" becomes "<\/script>", which a JavaScript string reads as the same text. The
    // replacement is three characters long, so the search goes on right behind it.
    for (size_t at = 0; (at = s.find("</", at)) != std::string::npos; at += 3) s.replace(at, 2, "<\\/");
    return s;
}

// Puts a real web view in a window and wires the shared bridge and the opener to record what
// reaches them. Each test serves pages from `studio`, loads one, runs scripts in it, and then
// reads `tags`, `opened`, `statuses` or the page itself. Page, bridge and downloads all report
// through the main loop, so results are waited for with until().
class StudioWebViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::initGtk();
    }

    void SetUp() override {
        // Comes before the web view is made, so no download can start with another folder in
        // place.
        StudioWebView::setDownloadsFolder(downloads.path());
        auto& o = StudioBridge::shared().outlets;
        o.versionSwitch = [this](const std::string& tag) { tags.push_back(tag); };
        o.status = [this](const json& s) { statuses.push_back(s); };
        o.beep = [this] { ++beeps; };
        o.startRemote = [this] { tags.push_back("startRemote"); };
        // The reply repeats the path in brackets, so the text shown in the page also tells which
        // path was passed.
        o.modelsDrive = [](const std::string& path) { return std::pair<bool, std::string>{true, "Moved to [" + path + "]"}; };
        // Records the address and reports success, so no browser or mail program starts during the
        // tests.
        platform::Workspace::setOpenerForTesting([this](const std::string& uri) {
            opened.push_back(uri);
            return true;
        });
        // An ephemeral session keeps its website data in memory, so cookies and storage do not
        // carry over from test to test.
        session = webkit_network_session_new_ephemeral();
        page = StudioWebView::makeWebView(session);
        AppModel::shared().setWebView(page);
        window = GTK_WINDOW(gtk_window_new());
        gtk_window_set_default_size(window, 900, 700);
        gtk_window_set_child(window, GTK_WIDGET(page->view()));
        gtk_window_present(window);
        // Makes `studio` the current studio; a test that wants another peer calls setPort() again.
        setPort(studio.http.port());
    }
    void TearDown() override {
        // The window goes first, then the model's hold on the page, then the fixture's own, and
        // the session last, since the page was made from it.
        gtk_window_destroy(window);
        AppModel::shared().setWebView(nullptr);
        page.reset();
        g_object_unref(session);
        // Gives the loop a moment to finish what closing the view has queued before the shared
        // state is reset.
        spin(0.05);
        platform::Workspace::setOpenerForTesting(nullptr);
        StudioBridge::shared().remoteKeyProblem.reset();
        AppModel::shared().port.set(0);
        AppModel::shared().phase.set(Phase::planning());
    }

    void setPort(int port) {
        // The port is stored together with the panel's current generation. After panel.stop() the
        // same number must no longer count, as the test on the stopped studio checks.
        AppModel::shared().port.set(port);
        AppModel::shared().portGeneration = AppModel::shared().panel.generation();
    }

    bool loaded() { return !webkit_web_view_is_loading(page->view()); }
    bool load(const std::string& url) {
        page->load(url);
        // Both conditions are needed: the address can change before the document has finished
        // loading.
        return until([&] { return page->uri() == url && loaded(); });
    }
    // The value of a script expression, as JSON text.
    std::optional<std::string> js(const std::string& expr) {
        std::optional<std::string> out;
        bool done = false;
        // The answer comes through a callback, so the loop is turned until it has arrived. Results
        // are JSON text: a string comes back with its quotes, and null as the word null.
        page->evaluate("JSON.stringify((() => { return " + expr + "; })())", [&](std::optional<std::string> v) {
            out = v;
            done = true;
        });
        until([&] { return done; });
        return out;
    }
    // Runs statements in the page; true once they ran.
    bool run(const std::string& statements) {
        // If a statement throws, the constant true is not returned and the result is false. A true
        // result says that the script ran, not that a message it posted was accepted.
        return js("(() => { " + statements + "; return true; })()") == std::optional<std::string>("true");
    }
    bool jsTrue(const std::string& expr, double seconds = 10) {
        // Asks the page again and again. An expression that throws because an element is not there
        // yet just counts as not true so far.
        return until([&] { return js(expr) == std::optional<std::string>("true"); }, seconds);
    }
    bool has(const std::string& tag) { return std::find(tags.begin(), tags.end(), tag) != tags.end(); }

    TempDir downloads;
    // Two servers on ports of their own; `other` plays a page that does not belong to the current
    // studio.
    Site studio, other;
    WebKitNetworkSession* session = nullptr;
    std::shared_ptr<GtkStudioPage> page;
    GtkWindow* window = nullptr;
    std::vector<std::string> tags, opened;
    std::vector<json> statuses;
    int beeps = 0;
};

}  // namespace

// The main page posts "main", then adds three frames: one from the studio, one from a data address
// and one from srcdoc. Each reports 'ran' after its attempts, and on the third report the page
// posts "main-after". Waiting for that tag therefore waits for the frames' attempts too.
TEST_F(StudioWebViewTest, MessagesCountOnlyFromTheStudiosMainFrame) {
    // Each frame tries its own poster and, when its parent is of another origin, the parent's; then
    // it tells the main frame that it ran. (A frame of the studio's own origin can run any code in
    // its parent anyway.) The policy lets only studio and in-page addresses into frames.
    const std::string frameHtml =
        "<script>try { " + postTag("frame-own") + " } catch (e) {}"
        "let same = true; try { parent.document; } catch (e) { same = false; }"
        "if (!same) { try { " + postTag("frame-parent", "parent") + " } catch (e) {} }"
        "parent.postMessage('ran', '*');</script>";
    studio.page("/frame", frameHtml);
    // A frame of the page's own making: same origin, so it reaches the parent's poster itself.
    const std::string srcdocHtml = "<script>try { " + postTag("srcdoc-parent", "parent") + " } catch (e) {}"
                                   "parent.postMessage('ran', '*');</script>";
    studio.page("/", "<body><script>let ran = 0; addEventListener('message', (e) => { if (e.data === 'ran' && ++ran === 3) {" +
                         postTag("main-after") + "} });" + postTag("main") +
                         "for (const src of ['/frame', 'data:text/html,' + encodeURIComponent(" + inScript(json(frameHtml).dump()) +
                         ")]) { const f = document.createElement('iframe'); f.src = src; document.body.appendChild(f); }"
                         "const s = document.createElement('iframe'); s.srcdoc = " + inScript(json(srcdocHtml).dump()) +
                         "; document.body.appendChild(s);"
                         "</script></body>");
    ASSERT_TRUE(load(studio.url("/")));
    ASSERT_TRUE(until([&] { return has("main-after"); })) << tags.size();
    // The whole list is compared, so a single tag from a frame, by its own poster or its parent's,
    // fails the test.
    EXPECT_EQ(tags, (std::vector<std::string>{"main", "main-after"}));
}

TEST_F(StudioWebViewTest, APageOnAnotherPortOrWithNoStudioIsNotHeard) {
    other.page("/", "<p>old studio</p>");
    studio.page("/", "<script>" + postTag("studio") + "</script>");
    setPort(other.http.port());  // the page of a studio that has since restarted elsewhere
    ASSERT_TRUE(load(other.url("/")));
    // The page stays loaded while the current port moves away from it, so its next message comes
    // from the wrong port.
    setPort(studio.http.port());
    EXPECT_TRUE(run(postTag("other")));
    ASSERT_TRUE(load(studio.url("/")));
    ASSERT_TRUE(until([&] { return has("studio"); }));

    // Port 0 stands for no studio at all; even the page that was heard a moment ago must now be
    // ignored.
    setPort(0);
    EXPECT_TRUE(run(postTag("no-studio")));
    // Gives the message time to arrive while the port is still 0. Restoring the port at once could
    // let it be judged by the new value.
    spin(0.3);
    setPort(studio.http.port());
    // The same page is heard again, which shows that the port decided and not a broken poster.
    EXPECT_TRUE(run(postTag("again")));
    ASSERT_TRUE(until([&] { return has("again"); }));
    EXPECT_EQ(tags, (std::vector<std::string>{"studio", "again"}));
}

TEST_F(StudioWebViewTest, OnceTheStudioStopsItsOldPortIsNeitherLoadedNorHeard) {
    studio.page("/", "<p>studio</p>");
    ASSERT_TRUE(load(studio.url("/")));
    // Counted after the load has finished, so any later request must come from the reload.
    const auto before = studio.http.requests().size();
    AppModel::shared().panel.stop();  // a restart begins; anyone may bind the port next
    webkit_web_view_reload(page->view());  // as after a web process crash or Reload Studio
    // Nothing is expected to happen, so there is no event to wait for; a fixed time has to do.
    spin(0.6);
    EXPECT_EQ(studio.http.requests().size(), before);
    // The old document is still in the view and can run scripts, but what it posts must not reach
    // the outlets.
    EXPECT_TRUE(run(postTag("late")));
    spin(0.3);
    EXPECT_FALSE(has("late"));
}

TEST_F(StudioWebViewTest, ALongMessageIsRefused) {
    studio.page("/", "<p>studio</p>");
    ASSERT_TRUE(load(studio.url("/")));
    // The tag alone is as long as the limit, so the message around it is certain to exceed it.
    EXPECT_TRUE(run("window.webkit.messageHandlers.ambrelle.postMessage({type: 'versionSwitch', tag: 'x'.repeat(" +
                    std::to_string(StudioBridge::maxMessageBytes) + ")})"));
    EXPECT_TRUE(run(postTag("short")));
    // The short message was posted second, so once it has arrived the long one has had its turn.
    ASSERT_TRUE(until([&] { return has("short"); }));
    EXPECT_EQ(tags, std::vector<std::string>{"short"});
}

TEST_F(StudioWebViewTest, ADocumentBeingLeftForTheStudioIsNotHeard) {
    // An in-page document keeps posting while the view already loads the (slow) studio page.
    studio.page("/slow", "<script>" + postTag("studio") + "</script>", 1.5);
    ASSERT_TRUE(load("data:text/html,<script>setInterval(() => { try { " + postTag("left") +
                     " } catch (e) {} }, 10)</script>"));
    // The answer takes 1.5 seconds and the old document posts every 10 ms, so about 150 messages
    // fall into the time when the view is already on its way to the studio.
    page->load(studio.url("/slow"));
    ASSERT_TRUE(until([&] { return has("studio"); }));
    EXPECT_FALSE(has("left")) << tags.size();
}

TEST_F(StudioWebViewTest, NavigationOutcomes) {
    studio.page("/second", "<p id='second'>second</p>");
    studio.page("/frame", "<a id='mail' href='mailto:help@example.com'>mail</a>");
    studio.page("/", "<a id='ext' href='https://example.com/clicked'>x</a>"
                     "<a id='mail' href='mailto:help@example.com'>mail</a>"
                     "<a id='file' href='file:///etc/passwd'>file</a>"
                     "<a id='blank' target='_blank' href='https://example.com/blank'>blank</a>"
                     "<a id='studioBlank' target='_blank' href='/second'>studio</a>"
                     "<iframe id='f' src='/frame'></iframe>");
    ASSERT_TRUE(load(studio.url("/")));
    // Some cases click inside the frame, so its document has to be there first.
    ASSERT_TRUE(jsTrue("!!document.getElementById('f').contentDocument.getElementById('mail')"));
    const std::string home = studio.url("/");

    // `opened` lists the addresses expected to go to the outside opener; an empty list means the
    // attempt leads nowhere. The mail link opens from the main page but not from the frame, and
    // the file link not at all.
    struct Case {
        const char* script;
        std::vector<std::string> opened;
    } cases[] = {
        {"document.getElementById('ext').click()", {"https://example.com/clicked"}},
        {"location.href = 'https://example.com/script'", {}},
        {"document.getElementById('mail').click()", {"mailto:help@example.com"}},
        {"document.getElementById('f').contentDocument.getElementById('mail').click()", {}},
        {"document.getElementById('file').click()", {}},
        {"document.getElementById('blank').click()", {"https://example.com/blank"}},
        {"window.__w = window.open('https://example.com/opened')", {"https://example.com/opened"}},
        {"window.open('data:text/html,<p>x</p>')", {}},
        // Long after any user's action: a script's own click or window is nobody's gesture.
        {"setTimeout(() => document.getElementById('mail').click(), 1500)", {}},
        {"setTimeout(() => document.getElementById('ext').click(), 1500)", {}},
        {"setTimeout(() => window.open('https://example.com/later'), 1500)", {}},
    };
    // The cases share one loaded page, so each must also leave the view where it was, or the next
    // would run in the wrong document.
    for (const auto& c : cases) {
        opened.clear();
        run(c.script);
        // The timers fire after 1.5 seconds, so those cases wait 2; for the others 0.4 is enough
        // to see whether something was opened.
        spin(std::string(c.script).starts_with("setTimeout") ? 2.0 : 0.4);
        EXPECT_EQ(opened, c.opened) << c.script;
        EXPECT_EQ(page->uri(), home) << c.script;
    }
    // The address went to the opener, yet the script gets no window object back.
    EXPECT_EQ(js("window.__w"), std::optional<std::string>("null"));

    // A blank target on the studio opens in this view.
    opened.clear();
    run("document.getElementById('studioBlank').click()");
    EXPECT_TRUE(until([&] { return page->uri() == studio.url("/second") && loaded(); }));
    EXPECT_TRUE(opened.empty());
}

TEST_F(StudioWebViewTest, DownloadsTakeAFreeNameAndNeverOverwrite) {
    // With "clip.mp4" and "clip 1.mp4" taken, the next download of that name must become "clip
    // 2.mp4".
    std::ofstream(downloads / "clip.mp4") << "OLD0";
    std::ofstream(downloads / "clip 1.mp4") << "OLD1";
    auto attachment = [](const std::string& name, const std::string& body) {
        return CannedHttp::Answer(200, body, "Content-Type: video/mp4\r\nContent-Disposition: attachment; filename=\"" +
                                                 name + "\"\r\n");
    };
    studio.answer("/clip", attachment("clip.mp4", "NEW-CLIP"));
    studio.answer("/escape", attachment("../../escape.txt", "ESCAPE"));
    studio.answer("/archive", CannedHttp::Answer(200, "ARCHIVE", "Content-Type: application/x-tar\r\n"));
    studio.answer("/note.txt", CannedHttp::Answer(200, "NOTE", "Content-Type: text/plain\r\n"));
    studio.page("/", "<a id='save' href='/note.txt' download='saved note.txt'>save</a>");
    ASSERT_TRUE(load(studio.url("/")));
    const std::string home = studio.url("/");

    run("location.href = '/clip'");
    // Compares the content and not just the existence, so a file still being written does not end
    // the wait.
    ASSERT_TRUE(until([&] { return slurp(downloads / "clip 2.mp4") == "NEW-CLIP"; }));
    EXPECT_EQ(slurp(downloads / "clip.mp4"), "OLD0");
    EXPECT_EQ(slurp(downloads / "clip 1.mp4"), "OLD1");

    // A name that climbs out of the folder keeps only its base name, inside the folder.
    run("location.href = '/escape'");
    ASSERT_TRUE(until([&] { return slurp(downloads / "escape.txt") == "ESCAPE"; }));
    EXPECT_FALSE(fs::exists(downloads.path().parent_path() / "escape.txt"));

    // A type the view cannot show is saved, not shown; a link asking for a download is saved too.
    run("location.href = '/archive'");
    ASSERT_TRUE(until([&] {
        // The test does not rely on the name this file is saved under and looks for its content
        // instead.
        for (const auto& e : fs::directory_iterator(downloads.path()))
            if (slurp(e.path()) == "ARCHIVE") return true;
        return false;
    }));
    run("document.getElementById('save').click()");
    ASSERT_TRUE(until([&] {
        for (const auto& e : fs::directory_iterator(downloads.path()))
            if (slurp(e.path()) == "NOTE") return true;
        return false;
    }));
    // Leaves time for the last download to drop its temporary name before the folder is checked
    // for such leftovers.
    spin(0.3);
    // Four downloads were started from this page, and none may have navigated it away.
    EXPECT_EQ(page->uri(), home);
    for (const auto& e : fs::directory_iterator(downloads.path()))
        EXPECT_FALSE(e.path().filename().string().ends_with(".wkdownload")) << e.path();
}

TEST_F(StudioWebViewTest, ACrashedPageComesBackAndGivesUpTheCorner) {
    studio.page("/", "<script>window.__marker = 1;</script>");
    ASSERT_TRUE(load(studio.url("/")));
    ASSERT_TRUE(jsTrue("window.__marker === 1"));
    EXPECT_EQ(js("navigator.userAgent"), std::optional<std::string>(json(StudioWebConfig::userAgent).dump()));
    AppModel::shared().studioOwnsCorner.set(true);
    // The page sets the marker to 1 on loading and the test changes it to 2. Reading 1 again later
    // proves a fresh load and not a surviving document.
    run("window.__marker = 2");
    webkit_web_view_terminate_web_process(page->view());
    // The flag was set by hand above and this page does not claim it again, so it must drop when
    // the process ends.
    EXPECT_TRUE(until([&] { return !AppModel::shared().studioOwnsCorner.get(); }));
    EXPECT_TRUE(jsTrue("window.__marker === 1", 15));
}

// The stand-in studio's own page, with the host's scripts, answering every call native code makes.
TEST_F(StudioWebViewTest, PageActionsReachTheStandInStudiosPage) {
    ambrelle::test::StudioStandIn real(json{{"queue_add_seconds", 20}});
    ASSERT_TRUE(real.ready());
    auto& m = AppModel::shared();
    auto& bridge = StudioBridge::shared();
    // Port and phase are set before the load, so the page already counts as the studio's when its
    // first messages arrive.
    setPort(real.port());
    const std::string url = "http://127.0.0.1:" + std::to_string(real.port()) + "/";
    m.phase.set(Phase::running(url));
    bridge.remoteKeyProblem = "The keychain is locked.";
    bridge.setOpensOnVideo(true, *page);
    ASSERT_TRUE(load(url));
    // The function is defined by the page's own script, so its presence shows that the script has
    // run.
    ASSERT_TRUE(jsTrue("typeof refreshStatus === 'function'"));
    // The load hooks placed the model card's style; with the model lane at rest the page keeps
    // its own first-run card.
    EXPECT_TRUE(jsTrue("document.querySelectorAll('#ambrelle-native-model-card').length === 1 && "
                       "!document.getElementById('firstRunCard').hidden"));

    // The page claims the corner; its status fetches reach the render monitor through the tap.
    EXPECT_TRUE(until([&] { return m.studioOwnsCorner.get(); }));
    EXPECT_TRUE(until([&] { return !statuses.empty(); }));
    EXPECT_TRUE(statuses.back().contains("paused") && statuses.back().contains("history"));

    // Generate with an empty prompt: the button's title in the page's toast, nothing queued.
    bridge.generate();
    EXPECT_TRUE(jsTrue("!document.getElementById('toast').hidden && "
                       "document.getElementById('toast').textContent === 'Type a prompt first.'"));
    // Queue and history together must be empty: the request may neither be waiting nor have
    // finished already.
    EXPECT_EQ(real.status()["queue"].size() + real.status()["history"].size(), 0u);

    // Generate from the focused prompt, then stop the render it started.
    run("const p = document.getElementById('prompt'); p.focus(); p.value = 'a lighthouse';"
        " p.dispatchEvent(new Event('input'))");
    bridge.generate();
    ASSERT_TRUE(until([&] { return !real.status()["current"].is_null(); }, 15));
    EXPECT_EQ(real.status()["current"]["params"]["prompt"], "a lighthouse");
    // The server knows of the render first and the page only with its next status. The stop goes
    // through the page, so the page has to know as well.
    ASSERT_TRUE(jsTrue("!!(LAST_STATUS && LAST_STATUS.current)"));
    bridge.stop();
    ASSERT_TRUE(until([&] {
        auto h = real.status()["history"];
        return h.size() == 1 && h[0]["status"] == "stopped";
    }, 15));
    // A stop that had something to stop makes no sound; the beep is kept for the idle case below.
    EXPECT_EQ(beeps, 0);
    // Waits until the page has seen the end of the render, or the second stop would still find
    // one.
    ASSERT_TRUE(jsTrue("!LAST_STATUS.current"));
    bridge.stop();  // nothing to stop
    EXPECT_TRUE(until([&] { return beeps == 1; }));

    // A finished output: showOutput selects its card, from another workflow too.
    run("fetch('/queue/add', {method: 'POST', body: new URLSearchParams({prompt: 'x', seconds: '0'})})");
    std::string out;
    // The stopped render is in the history too, so the loop looks for the entry marked done and
    // takes its path.
    ASSERT_TRUE(until([&] {
        auto now = real.status();
        for (auto& h : now["history"])
            if (h["status"] == "done") out = h["output_path"];
        return !out.empty();
    }, 30)) << real.status().dump();
    ASSERT_TRUE(jsTrue("document.querySelectorAll('#cards .car-card').length === 1"));
    // Moves the page to another workflow first, so showOutput has to bring the right cards back by
    // itself.
    run("workflowSwitch('image')");
    bridge.showOutput(out);
    // json(...).dump() turns the path into a quoted, escaped literal that can stand in the script.
    EXPECT_TRUE(jsTrue("activePath === " + json(out).dump() +
                       " && document.querySelector('#cards .car-card.selected') !== null && _scOnOutputsTab()"));
    // An image has a natural width only after it was fetched and decoded, so this checks the
    // thumbnail's data too.
    EXPECT_TRUE(jsTrue("document.querySelector('#cards img.car-thumb').naturalWidth > 0"));

    // The first-run card goes; the model card's style element stays one.
    m.hideStudioFirstRunCard();
    // The load already placed the style element; syncing again must reuse it and not add a second.
    m.syncStudioModelCard();
    EXPECT_TRUE(jsTrue("document.getElementById('firstRunCard').hidden && "
                       "document.querySelectorAll('#ambrelle-native-model-card').length === 1 && "
                       "!!document.getElementById('modelsInline')"));

    // The page's native controls and what comes back to them.
    EXPECT_TRUE(jsTrue("!document.getElementById('modelsDriveBtn').hidden"));
    run("document.getElementById('modelsDriveBtn').click()");
    // This is the reply of the modelsDrive outlet set in SetUp; the empty brackets show that the
    // page passed no path.
    EXPECT_TRUE(jsTrue("document.getElementById('modelsDriveResult').textContent === 'Moved to []'"));
    run("document.getElementById('remoteBtn').click()");
    EXPECT_TRUE(jsTrue("document.querySelector('#rmLuxWait h3').textContent === " +
                       json(Copy::Remote::keyTitle()).dump() + " && document.querySelector('#rmLuxWait p').textContent === " +
                       json(Copy::Remote::keyBody("The keychain is locked.")).dump()));
    run("document.getElementById('versionTag').value = 'v2.0', document.getElementById('versionSwitchBtn').click()");
    // The button takes the same way as the posted test messages and ends in the versionSwitch
    // outlet.
    EXPECT_TRUE(until([&] { return has("v2.0"); }));

    // Open on video: the first load of the run forgot the workflow; a reload keeps the chosen one.
    run("workflowSwitch('audio')");
    // A mark on the current document. Once it is undefined again, the reload has really replaced
    // the page.
    run("window.__before = 1");
    m.reloadStudio();
    EXPECT_TRUE(jsTrue("window.__before === undefined && typeof refreshStatus === 'function'"));
    EXPECT_TRUE(jsTrue("document.body.dataset.workflow === 'audio'"));
}

TEST_F(StudioWebViewTest, ThePagesDialogsAnswerAsTheUserDid) {
    studio.page("/", "<p>dialogs</p>");
    ASSERT_TRUE(load(studio.url("/")));
    // Finds the visible script dialog among the toplevel windows by its widget name, or gives null
    // while there is none.
    auto dialog = [] {
        GListModel* all = gtk_window_get_toplevels();
        for (guint i = 0; i < g_list_model_get_n_items(all); ++i) {
            auto* w = GTK_WIDGET(g_list_model_get_item(all, i));
            // g_list_model_get_item() returns a new reference. It is dropped at once, since an
            // open toplevel is kept alive by GTK.
            g_object_unref(w);
            if (gtk_widget_get_visible(w) && g_strcmp0(gtk_widget_get_name(w), "studio-script-dialog") == 0)
                return GTK_DIALOG(w);
        }
        return static_cast<GtkDialog*>(nullptr);
    };
    auto field = [](GtkDialog* d) -> GtkEditable* {
        for (GtkWidget* w = GTK_WIDGET(d); w;) {  // depth-first walk for the prompt's field
            if (g_strcmp0(gtk_widget_get_name(w), "studio-prompt-field") == 0) return GTK_EDITABLE(w);
            // Goes down to the first child where there is one; otherwise it climbs until an
            // ancestor has a next sibling. Climbing past the dialog leaves null, which ends the
            // walk.
            if (GtkWidget* c = gtk_widget_get_first_child(w)) { w = c; continue; }
            while (w && !gtk_widget_get_next_sibling(w)) w = gtk_widget_get_parent(w);
            if (w) w = gtk_widget_get_next_sibling(w);
        }
        return nullptr;
    };
    // An emptied field with OK must give an empty string, while Cancel gives null even though text
    // was typed.
    struct Case {
        const char* script;
        const char* text;  // what the user leaves in the field; null: no field
        int response;
        const char* want;
    } cases[] = {
        {"prompt('Name?', 'clip')", "", GTK_RESPONSE_OK, "\"\""},
        {"prompt('Name?', 'clip')", "sunset", GTK_RESPONSE_OK, "\"sunset\""},
        {"prompt('Name?', 'clip')", "sunset", GTK_RESPONSE_CANCEL, "null"},
        {"confirm('Sure?')", nullptr, GTK_RESPONSE_OK, "true"},
        {"confirm('Sure?')", nullptr, GTK_RESPONSE_CANCEL, "false"},
        {"alert('Done.')", nullptr, GTK_RESPONSE_OK, "null"},
    };
    for (const auto& c : cases) {
        run("window.__answer = undefined; setTimeout(() => { window.__answer = " + std::string(c.script) + " ?? null; }, 0)");
        ASSERT_TRUE(until([&] { return dialog() != nullptr; })) << c.script;
        GtkDialog* d = dialog();
        if (c.text) {
            GtkEditable* e = field(d);
            ASSERT_TRUE(e) << c.script;
            // The prompt's default must be in the field before the test replaces it.
            if (std::string(c.script).find("'clip'") != std::string::npos) {
                EXPECT_STREQ(gtk_editable_get_text(e), "clip");
            }
            gtk_editable_set_text(e, c.text);
        }
        // Sends the response as a press on the dialog's button would, which lets the waiting
        // script go on.
        gtk_dialog_response(d, c.response);
        EXPECT_TRUE(until([&] { return js("window.__answer") == std::optional<std::string>(c.want); }))
            << c.script << " " << js("window.__answer").value_or("?");
    }
}
