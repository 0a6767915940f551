// The support center's window, list, send, reply, code and screenshot flows and its automation
// operations, against the stand-in support service on 127.0.0.1. No clock is moved.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "app/AppModel.hpp"
#include "automation/Automation.hpp"
#include "automation/AutomationText.hpp"
#include "platform/Defaults.hpp"
#include "support/CannedHttp.hpp"
#include "support/SupportCenter.hpp"
#include "support/SupportImageShrink.hpp"
#include "support/SupportStandIn.hpp"
#include "support/SupportTokenStores.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Noise comes from a generator with a fixed seed, so each run yields the same bytes. Deflate can
// hardly shrink it, which makes it the way to get a large file; the gradient, x + y wrapped to a
// byte, packs small.
std::string png(int w, int h, bool noise) {
    GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
    std::mt19937 rng(7);
    guchar* px = gdk_pixbuf_get_pixels(p);
    const int stride = gdk_pixbuf_get_rowstride(p);
    // Three bytes a pixel, as there is no alpha channel. Rows are reached through the stride
    // because gdk-pixbuf may pad them; y * w * 3 would drift on such widths.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x) px[y * stride + x] = noise ? static_cast<guchar>(rng()) : static_cast<guchar>(x + y);
    gchar* buf = nullptr;
    gsize len = 0;
    gdk_pixbuf_save_to_buffer(p, &buf, &len, "png", nullptr, "compression", "1", nullptr);
    // Copied with its length, since PNG bytes contain zeros. The buffer is GLib's and has to go
    // back through g_free.
    std::string out(buf, len);
    g_free(buf);
    g_object_unref(p);
    return out;
}

// Makes missing parent folders and replaces an existing file. The stream is a temporary, so it is
// closed at the end of the statement and the bytes can be read as soon as this returns.
void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// One support center with its surroundings, built afresh for each test. Member order matters: the
// folder must exist before the two environment variables that point into it, and both are set
// before the constructor body runs. The hooks write their calls into the counters and lists here,
// which the tests then read.
struct Rig {
    test::TempDir dir;
    test::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
    test::ScopedEnv home{"AMBRELLE_HOME", (dir / "home").string()};
    // Work finishes only while a test turns this loop, so state checked before settle() is what a
    // call leaves behind at once.
    platform::ScopedManualLoop manual;
    test::SupportStandIn service;
    // Shared by the clients that makeClient builds, so a token obtained through one is there for
    // the next.
    std::shared_ptr<MemorySupportTokenStore> store = std::make_shared<MemorySupportTokenStore>();
    int fronted = 0;
    std::vector<std::pair<int, int>> sizes;
    std::vector<std::string> pictures;
    std::unique_ptr<SupportCenter> center;

    Rig() {
        // Runs after the environment members are in place, so that settings are not carried over
        // from whatever the process held before this rig.
        platform::Defaults::reloadAllForTesting();
        fs::create_directories(dir / "home");
        SupportCenter::Hooks h;
        h.makeClient = [this] { return std::make_shared<SupportClient>(store, service.base()); };
        // The panel counts as visible exactly while the shared model's modal is the support one;
        // no real window is involved.
        h.supportWindowVisible = [] { return AppModel::shared().modal.get() == AppModal::support; };
        h.notify = [](const platform::NotificationRequest&) {};
        h.setBadge = [](const std::optional<std::string>&) {};
        // Counts the call and reports success in one expression, as the counter is above zero
        // after the increment.
        h.showMainWindow = [this] { return ++fronted > 0; };
        // A fixed id that a test can recognise: support_state gives 7 back as window_id once the
        // panel is up, and -1 before.
        h.mainWindow = [] { return 7LL; };
        h.resizeMainWindow = [this](int w, int hh) { sizes.push_back({w, hh}); };
        // Writes no picture. It notes the path and answers straight away, so an empty list proves
        // that a refused path never got this far.
        h.snapshot = [this](const std::string& path, std::function<void(bool, std::string)> done) {
            pictures.push_back(path);
            done(true, "1280x800");
        };
        center = std::make_unique<SupportCenter>(std::move(h));
    }
    // Pending work is finished first because the hooks hold a pointer to this rig. The center then
    // goes while the service and the store still exist. The modal is cleared by hand, since the
    // shared model outlives the test and the next one would start with the panel up.
    ~Rig() {
        settle();
        center.reset();
        AppModel::shared().modal.set(std::nullopt);
        platform::Defaults::reloadAllForTesting();
    }
    // Turns the loop until the center has nothing pending, or fails at the time limit. The
    // assertion leaves only this function, so a caller carries on after a failure. The check for
    // no center keeps the condition valid without one.
    void settle() {
        ASSERT_TRUE(manual.loop.runUntil([&] { return !center || center->pending() == 0; }, 60));
    }
    // Creates a ticket through the client directly and waits for its id. The center's own list and
    // selection are not touched, so a test must load or open the ticket to see it. It also leaves
    // a token in the store, which lets later list loads ask the service.
    std::string ticket(const std::string& subject) {
        return center->client()
            ->createTicket(SupportPayload::ticket(subject, "It stops at 40%", "render", std::nullopt, {}, std::nullopt))
            .id;
    }
    // The ids of the POSTs to one route, in the order the service logged them. Two equal ids mean
    // that a resend was marked as a repeat; the length tells how many sends really went out.
    std::vector<std::string> requestIDs(const std::string& route) const {
        std::vector<std::string> out;
        for (const auto& e : service.log())
            if (e.value("route", "") == route && e.value("method", "") == "POST" && e.contains("request_id") &&
                e["request_id"].is_string())
                out.push_back(e["request_id"]);
        return out;
    }
    // Counts the whole log whatever the route, so comparing two readings shows whether anything at
    // all was asked.
    int requests() const { return static_cast<int>(service.log().size()); }
    // Runs an automation command; the reply, or none when the center does not know the op.
    std::optional<json> op(const json& command) {
        std::optional<json> got;
        // The reply may come during this call or later from the loop, so it is put into a local
        // that the wait below watches.
        bool known = center->automation(command, [&](json r) { got = std::move(r); });
        if (!known) {
            EXPECT_FALSE(got) << "reply for an op the center refused";
            return std::nullopt;
        }
        // An EXPECT, as gtest's ASSERT macros cannot be used in a function that returns a value.
        // On a timeout the result is empty, just as for an unknown op.
        EXPECT_TRUE(manual.loop.runUntil([&] { return got.has_value(); }, 60)) << command.dump();
        return got;
    }
};

}  // namespace

TEST(SupportFlows, TheWindowShowsATicketOrTheFormOfAKind) {
    Rig rig;
    ASSERT_TRUE(rig.service.ready());
    const auto a = rig.ticket("Render stops");
    auto& c = *rig.center;

    // A ticket wins over a kind; the screen is normalised; the panel is up and the window fronted.
    c.openWindow(a, "  SETUP ", SupportKind::feature);
    EXPECT_EQ(AppModel::shared().modal.get(), AppModal::support);
    EXPECT_EQ(rig.fronted, 1);
    EXPECT_EQ(c.selectedID(), a);
    EXPECT_FALSE(c.showNew());
    EXPECT_EQ(c.draft().screen, "setup");
    // The feature kind passed along with the ticket leaves no trace: the draft still has its
    // default kind.
    EXPECT_EQ(c.draft().kind, SupportKind::bug);
    rig.settle();
    ASSERT_TRUE(c.thread());

    // Re-opening the shown ticket keeps it without a loading state; the screen stays without one given.
    c.openWindow(a);
    // Read before the loop turns: the thread already held stays on screen, with no gap while
    // anything is fetched.
    EXPECT_TRUE(c.thread());
    EXPECT_FALSE(c.loadingThread());
    EXPECT_EQ(c.draft().screen, "setup");
    rig.settle();

    // A screen name that is not known becomes "unknown" instead of being passed on, and with no
    // ticket given the form of the kind is shown.
    c.openWindow(std::nullopt, "nowhere", SupportKind::bug);
    EXPECT_EQ(c.draft().screen, "unknown");
    EXPECT_TRUE(c.showNew());
    EXPECT_TRUE(c.draft().frozenDiagnostics);

    // The same kind keeps what was typed but freezes a new snapshot; another kind starts afresh.
    c.draft.modify([](SupportDraft& d) {
        d.subject = "Slow";
        d.diagnostics = false;
        d.frozenDiagnostics.reset();
    });
    // The draft is already a bug, so the subject survives. Diagnostics come back on although they
    // were switched off above, and a snapshot is taken again.
    c.openNew(SupportKind::bug);
    EXPECT_EQ(c.draft().subject, "Slow");
    EXPECT_TRUE(c.draft().diagnostics);
    EXPECT_TRUE(c.draft().frozenDiagnostics);
    // Going from bug to question clears the subject and sets the kind's own category, but the
    // screen is kept, as it tells where the user came from and not what was typed.
    c.openNew(SupportKind::question);
    EXPECT_EQ(c.draft().subject, "");
    EXPECT_EQ(c.draft().category, "other");
    EXPECT_EQ(c.draft().screen, "unknown");

    // The category decides the rest: "install" gives a bug on the setup screen. The false switches
    // diagnostics off, so no snapshot is frozen.
    c.openNewRequest("install", false);
    EXPECT_EQ(c.draft().kind, SupportKind::bug);
    EXPECT_EQ(c.draft().category, "install");
    EXPECT_EQ(c.draft().screen, "setup");
    EXPECT_FALSE(c.draft().frozenDiagnostics);
    EXPECT_TRUE(c.showNew());
}

TEST(SupportFlows, TheListKeepsTheSelectionInStepWithTheService) {
    Rig rig;
    ASSERT_TRUE(rig.service.ready());
    auto& c = *rig.center;

    // Without a token nothing is asked, so showing the panel never registers.
    c.tickets.set({SupportTicket{}});
    // The list was given a row beforehand, so finding it empty shows that loading without a token
    // clears old rows and does not just return early.
    c.loadList();
    EXPECT_TRUE(c.tickets().empty());
    EXPECT_FALSE(c.listError());
    EXPECT_EQ(rig.requests(), 0);

    const auto a = rig.ticket("First");
    const auto b = rig.ticket("Second");
    c.loadList();
    // The loading state is set at once, and only because there are no rows yet; the later load
    // with rows present shows none.
    EXPECT_TRUE(c.loadingList());
    rig.settle();
    EXPECT_FALSE(c.loadingList());
    ASSERT_EQ(c.tickets().size(), 2u);
    // Taken from the answer and not from the order of creation, because the service decides which
    // ticket comes first.
    const auto first = c.tickets().front().id;
    EXPECT_EQ(c.selectedID(), first);  // nothing was selected: the service's first is opened
    rig.settle();

    // A selection the service no longer lists is dropped, then the first is opened again.
    c.selectedID.set("GONE1");
    c.loadList();
    EXPECT_FALSE(c.loadingList());  // rows are shown: no loading state
    rig.settle();
    EXPECT_EQ(c.selectedID(), first);

    // Only the GET fails. The rows from the last good load must remain beside the error text, so a
    // passing outage does not empty the panel.
    rig.service.faults(json::array({{{"route", "tickets"}, {"method", "GET"}, {"status", 500}}}));
    c.loadList();
    rig.settle();
    EXPECT_EQ(c.listError(), "Couldn't reach support; try sending again in a moment.");
    EXPECT_EQ(c.tickets().size(), 2u);
    (void)a, (void)b;
}

TEST(SupportFlows, ANewRequestGoesOutOnceWithItsScreenshotAndIsShown) {
    Rig rig;
    ASSERT_TRUE(rig.service.ready());
    auto& c = *rig.center;
    write(rig.dir / "shot.png", png(64, 48, false));
    ASSERT_TRUE(c.addScreenshot(rig.dir / "shot.png"));
    // A file that cannot be read is refused and adds nothing; the ticket below ends up with a
    // single attachment.
    EXPECT_FALSE(c.addScreenshot(rig.dir / "missing.png"));
    c.draft.modify([](SupportDraft& d) {
        d.subject = "Render stops";
        d.body = "At 40% every time";
        d.category = "render";
    });

    // A refused create keeps the draft; sending it again unchanged carries the same request id.
    // The service took the first one but its answer broke off.
    rig.service.faults(json::array({{{"route", "tickets"}, {"method", "POST"}, {"cut", true}}}));
    // Two layers: the outer is empty until the callback has run, the inner is empty on success and
    // holds the error text on failure. A single optional could not tell "not answered yet" from
    // "sent".
    std::optional<std::optional<std::string>> outcome;
    c.submitDraft([&](std::optional<std::string> o) { outcome = o; });
    rig.settle();
    ASSERT_TRUE(outcome);
    // An answer that breaks off is reported as being offline, though the service has stored the
    // request by then.
    EXPECT_EQ(*outcome, "You're offline; your draft stays in this window. Reconnect and press Send again.");
    EXPECT_EQ(c.draft().subject, "Render stops");
    EXPECT_TRUE(c.draft().frozenDiagnostics);  // frozen on preparing, sent as it is

    // Cleared so that the first outcome cannot pass for the second. The fault is not cleared: it
    // was spent on the first request, and this one gets through.
    outcome.reset();
    c.submitDraft([&](std::optional<std::string> o) { outcome = o; });
    rig.settle();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, std::nullopt);
    const auto ids = rig.requestIDs("tickets");
    // Two POSTs with one id lead to one stored ticket below. With a fresh id on the second try the
    // user would have two.
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], ids[1]);

    const auto stored = rig.service.tickets();
    ASSERT_EQ(stored.size(), 1u) << stored.dump();
    ASSERT_FALSE(c.tickets().empty());
    const auto id = c.tickets().front().id;
    EXPECT_EQ(c.selectedID(), id);
    EXPECT_EQ(c.lastExpect(), "within two working days");
    // After a success the whole draft is back to its defaults, so pressing Send again cannot
    // repeat the request.
    EXPECT_EQ(c.draft(), SupportDraft{});
    ASSERT_TRUE(c.thread());
    ASSERT_TRUE(c.thread()->messages);
    ASSERT_EQ(c.thread()->messages->size(), 1u);  // the repeat changed nothing
    ASSERT_TRUE(c.thread()->messages->front().attachments);
    EXPECT_EQ(c.thread()->messages->front().attachments->size(), 1u);
}

TEST(SupportFlows, RepliesGoOutOncePerTicketAndFailuresStayWithTheirTicket) {
    Rig rig;
    ASSERT_TRUE(rig.service.ready());
    auto& c = *rig.center;
    const auto a = rig.ticket("Render stops");
    c.open(a);
    rig.settle();
    const int before = rig.requests();

    // Nothing to send: no selection and no id, or only blanks.
    c.selectedID.set(std::nullopt);
    c.sendReply();
    // Blanks are stored as typed and turned away on sending. No error is set either, as there is
    // nothing to tell the user.
    c.replies.modify([&](SupportReplyDrafts& r) { r.set(a, {" \n ", {}, {}}); });
    c.sendReply(a);
    rig.settle();
    EXPECT_EQ(rig.requests(), before);
    EXPECT_TRUE(c.replyErrors().empty());

    c.selectedID.set(a);
    c.replies.modify([&](SupportReplyDrafts& r) { r.set(a, {"Still stuck", {}, {}}); });
    rig.service.faults(json::array({{{"route", "messages"}, {"cut", true}}}));
    c.sendReply();
    // The sending mark is set before the loop turns, and it is what makes the second press below
    // do nothing.
    EXPECT_TRUE(c.replies().isSending(a));
    c.sendReply();  // a second press while sending does nothing
    rig.settle();
    EXPECT_FALSE(c.replies().isSending(a));
    EXPECT_EQ(c.replyErrors().at(a), "You're offline; your draft stays in this window. Reconnect and press Send again.");
    // The text stays in the ticket's draft after the failure, so the next call can send it
    // unchanged.
    EXPECT_EQ(c.replies().get(a).text, "Still stuck");

    c.sendReply();
    // The old error goes as soon as the resend starts, not when it succeeds; hence the check on
    // both sides of settle().
    EXPECT_FALSE(c.replyErrors().count(a));
    rig.settle();
    EXPECT_FALSE(c.replyErrors().count(a));
    EXPECT_EQ(c.replies().get(a).text, "");
    const auto ids = rig.requestIDs("messages");
    // Two, not three: the failed send and the resend. The press made while sending left no
    // request.
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], ids[1]);
    ASSERT_TRUE(c.thread() && c.thread()->messages);
    EXPECT_EQ(c.thread()->messages->back().body, "Still stuck");
}

TEST(SupportFlows, ACodeIsSentNormalisedAndItsRefusalsHaveTheirTexts) {
    Rig rig;
    ASSERT_TRUE(rig.service.ready());
    auto& c = *rig.center;
    c.openCode(std::nullopt);
    EXPECT_EQ(c.codeSheet(), "");
    EXPECT_EQ(AppModel::shared().modal.get(), AppModal::support);
    EXPECT_EQ(c.draft().screen, "support");

    // A null fault lets the service answer normally, and an empty text means that the code was
    // accepted. "S-1234" has four characters after the dash where eight are needed; the others
    // differ only in the answer they meet.
    struct Case {
        std::string typed;
        json fault;
        std::optional<std::string> text;
    } cases[] = {
        {"S-1234", nullptr, "That code doesn't look right. It starts with S- followed by 8 letters and numbers."},
        {" s-abcd2345 ", {{"route", "diagnostics"}, {"status", 404}},
         "This code is not valid any more. Reply to Support's email and ask for a new one."},
        {" s-abcd2345 ", {{"route", "diagnostics"}, {"status", 500}},
         "Couldn't reach support; try sending again in a moment."},
        {" s-abcd2345 ", nullptr, std::nullopt},
    };
    for (const auto& k : cases) {
        // Set anew for each case; the empty array removes anything left from the case before.
        rig.service.faults(k.fault.is_null() ? json::array() : json::array({k.fault}));
        std::optional<std::optional<std::string>> got;
        c.sendCode(k.typed, [&](std::optional<std::string> o) { got = o; });
        rig.settle();
        ASSERT_TRUE(got) << k.typed;
        EXPECT_EQ(*got, k.text) << k.typed;
    }
    const auto uploads = rig.service.diagnostics();
    // Of four attempts one was stored: the malformed code and the two faulted answers left
    // nothing. The one that did arrive was trimmed and put in capitals.
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0]["code"], "S-ABCD2345");
}

TEST(SupportFlows, ScreenshotsComeInAsTheyAreOrReencoded) {
    test::TempDir dir;
    const std::string small = png(40, 30, false);
    const std::string big = png(2600, 700, true);
    // Guards the test itself: at or under keepBytes the picture would be taken as it is and the
    // re-encoding would not be tried.
    ASSERT_GT(big.size(), SupportImages::keepBytes);
    std::string jpeg;
    {
        // The stream reads the string's own memory without copying, so the string has to outlive
        // it.
        GInputStream* in = g_memory_input_stream_new_from_data(small.data(), small.size(), nullptr);
        GdkPixbuf* p = gdk_pixbuf_new_from_stream(in, nullptr, nullptr);
        g_object_unref(in);
        jpeg = *SupportImageShrink::encode(p, 90);
        g_object_unref(p);
    }
    // An empty name means that the file is refused; otherwise "same" tells whether the bytes must
    // come through unchanged. The photo row keeps its bytes but gets a .jpg name, as the content
    // counts and not the extension.
    struct Case {
        std::string file, bytes;
        std::optional<std::string> name;
        bool same;
    } cases[] = {
        {"small.png", small, "small.png", true},
        {"photo.png", jpeg, "photo.jpg", true},  // named by what it is
        {"big.png", big, "big.jpg", false},
        {"notes.png", "not an image at all", std::nullopt, false},
        {"empty.png", "", std::nullopt, false},
    };
    for (const auto& k : cases) {
        write(dir / k.file, k.bytes);
        auto got = SupportImages::load(dir / k.file);
        ASSERT_EQ(got.has_value(), k.name.has_value()) << k.file;
        if (!got) continue;
        EXPECT_EQ(got->name, *k.name);
        EXPECT_EQ(got->data == k.bytes, k.same) << k.file;
        if (!k.same) {
            auto [w, h] = SupportImageShrink::pixelSize(got->data);
            // 2600 wide is brought down to 2400, and the height follows in proportion: 700 * 2400
            // / 2600 = 646.15, so 646.
            EXPECT_EQ(w, 2400) << k.file;
            EXPECT_EQ(h, 646) << k.file;
            EXPECT_EQ(got->kind(), "JPEG");
        }
    }
    EXPECT_FALSE(SupportImages::load(dir.path()));  // a folder
}

TEST(SupportFlows, DiagnosticsNameNoFileOrFolderOfTheModelsDrive) {
    Rig rig;
    // The models live on a drive mounted outside every known root; the log and the studio's
    // part speak of the files there.
    const fs::path drive = fs::path(AMBRELLE_BUILD_DIR) / ("drive-" + std::to_string(::getpid())) / "ClientWork";
    // The process id in the folder name keeps test runs side by side apart. This lies outside the
    // rig's temporary folder, so it is removed by hand at the end.
    fs::create_directories(drive / "AmbrelleModels");
    write(drive / "AmbrelleModels" / "secret-lora.safetensors", "x");
    const fs::path home = rig.dir / "home";
    // The home's models folder is a link to the drive, so the same files can be named by two
    // paths.
    fs::create_symlink(drive / "AmbrelleModels", home / "models");
    write(home / "logs" / "panel.log",
          "loading " + (drive / "AmbrelleModels" / "secret-lora.safetensors").string() + "\n" +
              "ERROR could not read " + (drive / "AmbrelleModels").string() + "/other-file.bin\n" +
              "saved " + (home / "outputs" / "holiday-video.mp4").string() + "\n");
    rig.center->draft.modify([&](SupportDraft& d) {
        d.studio = json{{"models_dir", (drive / "AmbrelleModels").string()}};
    });
    // The third source of paths, next to the log and the studio's part: a failed job whose error
    // text quotes a file.
    const json job = {{"id", "j1"}, {"status", "failed"},
                      {"error", "cannot open " + (drive / "AmbrelleModels" / "secret-lora.safetensors").string()}};
    // The whole report is searched as one text, so a name that slips into an unexpected field is
    // found as well.
    const std::string text = rig.center->diagnostics(job).dump();
    EXPECT_NE(text.find("cannot open <drive>/<path>"), std::string::npos) << text;
    // "drive-" with its dash matches the folder made above but not the <drive> mark that replaces
    // it.
    for (const char* leak : {"ClientWork", "AmbrelleModels", "secret-lora", "other-file", "holiday-video", "drive-"})
        EXPECT_EQ(text.find(leak), std::string::npos) << leak << " in " << text;
    EXPECT_NE(text.find("\"drive\""), std::string::npos) << text;  // where the models are, by kind only
    std::error_code ec;
    // With an error code given, a failed removal does not throw and cannot turn a passed test into
    // a failure.
    fs::remove_all(drive.parent_path(), ec);
}

TEST(SupportFlows, TheStudiosFactsComeFromItsOwnAnswersAndRefreezeTheSnapshot) {
    Rig rig;
    auto& c = *rig.center;
    auto& model = AppModel::shared();
    // The server's handler holds this by reference, so assigning to it later changes what the next
    // request gets.
    std::string partAnswer = "404";
    test::CannedHttp studio([&](const std::string&, const std::string& path) -> test::CannedHttp::Answer {
        // A prefix match, because the path arrives with its query, such as ?screen=setup.
        if (path.rfind("/panel/support-diagnostics", 0) == 0) {
            if (partAnswer == "404") return {404, "{}"};
            return {200, partAnswer};
        }
        if (path == "/status") return {500, R"({"history": [{"id": "j1", "status": "done"}, {"id": "j2", "status": "failed"}]})"};
        return {404, ""};
    });
    // A snapshot that could not come from real facts. If it is still in the draft afterwards, no
    // new one was taken.
    const json marker = {{"marker", true}};
    auto reset = [&](bool diagnostics) {
        c.draft.set(SupportDraft{});
        c.draft.modify([&](SupportDraft& d) {
            d.screen = "setup";
            d.diagnostics = diagnostics;
            d.frozenDiagnostics = diagnostics ? std::optional<json>(marker) : std::nullopt;
        });
    };

    // No studio running: nothing is asked.
    model.port.set(0);
    reset(true);
    c.refreshLastJob();
    rig.settle();
    EXPECT_TRUE(studio.requests().empty());
    EXPECT_EQ(c.draft().frozenDiagnostics, marker);

    // The part refused, the status read whatever its code: only the job, and a new snapshot.
    model.port.set(studio.port());
    reset(true);
    c.refreshLastJob();
    rig.settle();
    // The 404 leaves the studio's part unset without stopping the rest: the failed job j2 is still
    // found in the status body, although that came with a 500.
    EXPECT_FALSE(c.draft().studio);
    ASSERT_TRUE(c.draft().job);
    EXPECT_EQ((*c.draft().job)["id"], "j2");
    ASSERT_TRUE(c.draft().frozenDiagnostics);
    EXPECT_NE(c.draft().frozenDiagnostics, marker);
    EXPECT_NE(std::find(studio.requests().begin(), studio.requests().end(),
                        "GET /panel/support-diagnostics?screen=setup"),
              studio.requests().end())
        << json(studio.requests()).dump();

    // Diagnostics off: the facts are kept, no snapshot is taken.
    partAnswer = R"({"diagnostics": {"panel": "ok"}})";
    reset(false);
    c.refreshLastJob();
    rig.settle();
    // The part is stored without its outer "diagnostics" member.
    EXPECT_EQ(c.draft().studio, (json{{"panel", "ok"}}));
    EXPECT_FALSE(c.draft().frozenDiagnostics);
    // The port belongs to the shared model and the rig does not reset it; left set, it would send
    // later tests to a server that is gone.
    model.port.set(0);
}

TEST(SupportFlows, AutomationOperationsDriveThePanel) {
    Rig rig;
    ASSERT_TRUE(rig.service.ready());
    auto& c = *rig.center;

    EXPECT_FALSE(rig.op({{"op", "support_nonsense"}}));
    // An op that is not a string is declined like an unknown name and does not throw.
    EXPECT_FALSE(rig.op({{"op", 3}}));

    auto state = *rig.op({{"op", "support_state"}});
    EXPECT_EQ(state["chip"], "");
    EXPECT_EQ(state["thread_messages"], 0);
    EXPECT_EQ(state["update_button"], false);
    EXPECT_EQ(state["window_id"], -1);
    EXPECT_EQ(state["has_token"], false);
    // Pins the exact number of fields, so adding one to the state means changing this line too.
    EXPECT_EQ(state.size(), 11u) << state.dump();

    // A kind starts a fresh form; a later call with only a subject keeps it.
    EXPECT_EQ(*rig.op({{"op", "support_new"}, {"kind", "feature"}, {"screen", "Setup"}}), Automation::ok());
    EXPECT_EQ(c.draft().category, "feature");
    EXPECT_TRUE(c.draft().diagnostics && c.draft().frozenDiagnostics);
    EXPECT_TRUE(c.showNew());
    EXPECT_EQ((*rig.op({{"op", "support_state"}}))["window_id"], 7);
    // Without a kind the form is kept and just the given fields change; switching diagnostics off
    // also drops the frozen snapshot.
    rig.op({{"op", "support_new"}, {"subject", "Dark theme"}, {"body", "Please"}, {"diagnostics", false}});
    EXPECT_EQ(c.draft().kind, SupportKind::feature);
    EXPECT_EQ(c.draft().subject, "Dark theme");
    EXPECT_FALSE(c.draft().frozenDiagnostics);

    // A screenshot is read only from the rig's folders, never through a link that leads out.
    write(rig.dir / "outside" / "shot.png", png(20, 20, false));
    fs::create_directories(rig.dir / "home" / "shots");
    fs::create_symlink(rig.dir / "outside" / "shot.png", rig.dir / "home" / "shots" / "link.png");
    rig.op({{"op", "support_new"}, {"attach", (rig.dir / "outside" / "shot.png").string()}});
    rig.op({{"op", "support_new"}, {"attach", (rig.dir / "home" / "shots" / "link.png").string()}});
    // Begins inside the home folder, but its two steps up lead to the outside folder. A check that
    // only compares the start of the path would let it through.
    rig.op({{"op", "support_new"}, {"attach", (rig.dir / "home" / "shots" / ".." / ".." / "outside" / "shot.png").string()}});
    EXPECT_TRUE(c.draft().attachments.empty());
    write(rig.dir / "home" / "shots" / "mine.png", png(20, 20, false));
    // A real file inside the home folder is accepted, which shows that the three refusals came
    // from the place and not from the picture. With show false the form is not left open.
    rig.op({{"op", "support_new"}, {"attach", (rig.dir / "home" / "shots" / "mine.png").string()}, {"show", false}});
    ASSERT_EQ(c.draft().attachments.size(), 1u);
    EXPECT_EQ(c.draft().attachments[0].name, "mine.png");
    EXPECT_FALSE(c.showNew());

    auto preview = *rig.op({{"op", "support_preview_text"}});
    EXPECT_NE(preview["text"].get<std::string>().find("Dark theme"), std::string::npos) << preview.dump();

    std::vector<std::string> actions;
    auto sub = c.uiActions.connect([&](const std::string& a) { actions.push_back(a); });
    rig.op({{"op", "support_ui"}, {"action", "preview"}});
    EXPECT_EQ(actions, std::vector<std::string>{"preview"});

    auto sent = *rig.op({{"op", "support_send"}});
    // The reply waits for the service, as it already carries the new ticket's id and the expected
    // answer time.
    EXPECT_EQ(sent["ok"], true) << sent.dump();
    EXPECT_EQ(sent["ticket"], c.selectedID().value_or("?"));
    EXPECT_EQ(sent["expect"], "within two working days");
    EXPECT_FALSE(c.showNew());
    rig.settle();
    const std::string id = sent["ticket"];

    rig.service.supportReply(id, "Thanks, noted");
    rig.op({{"op", "support_select"}, {"ticket", id}});
    rig.settle();
    state = *rig.op({{"op", "support_state"}});
    // The request itself and the support reply added just above.
    EXPECT_EQ(state["thread_messages"], 2);
    EXPECT_EQ(state["selected"], id);
    EXPECT_EQ(state["has_token"], true);
    EXPECT_NE(state["chip"], "");
    ASSERT_EQ(state["tickets"].size(), 1u);
    // rfind with position 0 succeeds only at the start, so the row must begin with the id and a
    // space.
    EXPECT_EQ(state["tickets"][0].get<std::string>().rfind(id + " ", 0), 0u);

    // With send false the text is only put into the ticket's reply draft.
    rig.op({{"op", "support_reply"}, {"body", "Kept here"}, {"send", false}});
    EXPECT_EQ(c.replies().get(id).text, "Kept here");
    EXPECT_FALSE(c.replies().isSending(id));

    // Pictures only into the rig's folders; the default goes to the private capture folder.
    auto refused = *rig.op({{"op", "support_snapshot"}, {"path", (rig.dir / "outside" / "s.png").string()}});
    EXPECT_EQ(refused["ok"], false);
    // A link inside that points out is not written through.
    fs::create_symlink(rig.dir / "outside" / "s.png", rig.dir / "home" / "shots" / "out.png");
    // The link's target does not exist yet, so where it leads has to be worked out without relying
    // on a file being there.
    refused = *rig.op({{"op", "support_snapshot"}, {"path", (rig.dir / "home" / "shots" / "out.png").string()}});
    EXPECT_EQ(refused["ok"], false);
    EXPECT_TRUE(rig.pictures.empty());
    auto shot = *rig.op({{"op", "support_snapshot"}});
    EXPECT_EQ(shot["ok"], true);
    EXPECT_EQ(shot["size"], "1280x800");
    EXPECT_EQ(shot["sheet"], false);
    ASSERT_EQ(rig.pictures.size(), 1u);
    EXPECT_EQ(fs::path(rig.pictures[0]).parent_path(), AutomationPaths::privateFolder());

    rig.op({{"op", "support_window_size"}});
    rig.op({{"op", "support_window_size"}, {"w", 900}, {"h", "tall"}});
    // A missing size falls back to 1280 by 800, and each side does so on its own: "tall" is not a
    // number, so 800 is used while the 900 is kept.
    EXPECT_EQ(rig.sizes, (std::vector<std::pair<int, int>>{{1280, 800}, {900, 800}}));

    rig.op({{"op", "support_code"}, {"code", "S-ABCD2345"}});
    EXPECT_EQ(c.codeSheet(), "S-ABCD2345");
    rig.op({{"op", "support_code_close"}});
    EXPECT_FALSE(c.codeSheet());
}
