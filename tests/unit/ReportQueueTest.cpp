/*
 * Runs the Reporter against a local HTTP service and a temporary home, and checks what is posted
 * and where the report file ends up. A report is written to the pending folder and posted; a final
 * answer moves it to the sent folder, and another answer leaves it for a timed retry. The manual
 * loop supplies the clock, so waits of half an hour pass at once, while the HTTP traffic is real
 * and has to be waited for. Settings and the cause of the last session's end are shared by the
 * process, so tests reload or reset them.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/Defaults.hpp"
#include "platform/MainLoop.hpp"
#include "reporting/Reporter.hpp"
#include "reporting/Telemetry.hpp"
#include "support/CannedHttp.hpp"
#include "support/Files.hpp"
#include "support/TempDir.hpp"
#include "support/Trickle.hpp"

using namespace ambrelle;
using ambrelle::test::CannedHttp;
using ambrelle::test::ScopedEnv;
using ambrelle::test::TempDir;
using ambrelle::test::writeFile;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Sorted file names of a folder, because directory order is not defined. A folder that does not
// exist gives an empty list instead of an exception, as happens before the first report is
// written.
std::vector<std::string> names(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        out.push_back(it->path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A report service on 127.0.0.1 answering with `status`, and a home, user folder and defaults of its own.
struct Rig {
    TempDir dir;
    ScopedEnv home{"AMBRELLE_HOME", (dir / "app").string()};
    ScopedEnv user{"HOME", (dir / "user").string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
    ScopedEnv test{"AMBRELLE_APP_TEST", nullptr};
    // Read when a request is answered, so a test can change the service's answer between two
    // posts. Atomic because the server may answer on a thread of its own.
    std::atomic<int> status{200};
    std::atomic<double> delay{0};
    CannedHttp server{[this](const std::string&, const std::string&) {
        return CannedHttp::Answer(status.load(), "{}", "", delay.load());
    }};
    // Declared after the server because it needs the port the server was given.
    ScopedEnv url{"AMBRELLE_REPORTS_URL", "http://127.0.0.1:" + std::to_string(server.port()) + "/api/v1/reports"};
    platform::ScopedManualLoop manual;
    platform::ManualLoop& loop = manual.loop;

    // Runs after the members above have changed the settings location, so the reporter starts from
    // empty settings.
    Rig() { platform::Defaults::reloadAllForTesting(); }
    ~Rig() { platform::Defaults::reloadAllForTesting(); }
    fs::path pending() const { return dir / "app/reports/pending"; }
    fs::path sent() const { return dir / "app/reports/sent"; }
    size_t posts() const { return server.requests().size(); }
    // Sends a manual report and runs the loop until its outcome arrives. On a timeout the
    // expectation fails and notSaved is returned, so the caller still gets a value.
    ReportOutcome submit(Reporter& r, const std::string& text, const std::string& note = "") {
        std::optional<ReportOutcome> got;
        r.submitManual(text, note, [&](ReportOutcome o) { got = o; });
        EXPECT_TRUE(loop.runUntil([&] { return got.has_value(); }, 20));
        return got.value_or(ReportOutcome::notSaved);
    }
    // Waits until the service has received n posts in total. The answer may not be handled yet, so
    // tests that look at files or timers call settle afterwards.
    void waitPosts(size_t n) { EXPECT_TRUE(loop.runUntil([&] { return posts() >= n; }, 20)) << n; }
    // Runs until the reporter is idle again: a retry scheduled or the queue empty.
    void settle(Reporter& r) {
        EXPECT_TRUE(loop.runUntil([&] { return r.retryScheduled() || names(pending()).empty(); }, 20));
        loop.drain();
    }
};

}  // namespace

TEST(ReportQueue, ManualOutcomesMoveTheFileOnlyForFinalAnswers) {
    // Success and the two refusals, 400 and 413, are final, so the file leaves the queue. A 500 or
    // 404 may pass, so the report stays pending with a retry set.
    struct Case {
        int status;
        ReportOutcome want;
        bool pending, sent, retry;
    } cases[] = {
        {200, ReportOutcome::sent, false, true, false},
        {201, ReportOutcome::sent, false, true, false},
        {400, ReportOutcome::refused, false, true, false},
        {413, ReportOutcome::refused, false, true, false},
        {500, ReportOutcome::queued, true, false, true},
        {404, ReportOutcome::queued, true, false, true},
    };
    for (auto& c : cases) {
        Rig rig;
        rig.status = c.status;
        Reporter r;
        // The blanks and the newline around the note must be gone from the posted body.
        EXPECT_EQ(rig.submit(r, "the text", "  it broke\n"), c.want) << c.status;
        EXPECT_EQ(r.lastOutcome.get(), c.want);
        EXPECT_EQ(names(rig.pending()).size(), c.pending ? 1u : 0u) << c.status;
        EXPECT_EQ(names(rig.sent()).size(), c.sent ? 1u : 0u) << c.status;
        EXPECT_EQ(r.retryScheduled(), c.retry) << c.status;
        EXPECT_EQ(r.hasPending(), c.pending);

        auto body = json::parse(rig.server.bodies().at(0));
        EXPECT_EQ(body["kind"], "log");
        EXPECT_EQ(body["text"], "the text");
        EXPECT_EQ(body["note"], "it broke");
        // The file is named after the report's id, which ties the file on disk to the body that
        // was posted.
        EXPECT_EQ(body["report_id"].get<std::string>() + ".json",
                  (c.pending ? names(rig.pending()) : names(rig.sent())).at(0));
        EXPECT_NE(rig.server.heads().at(0).find("User-Agent: Ambrelle-Mac/1.0.0\r\n"), std::string::npos);
        EXPECT_NE(rig.server.heads().at(0).find("Content-Type: application/json"), std::string::npos);
    }
    // A queued report counts as settled for the user because it will be sent later. A refused one
    // does not, so its message offers another way.
    EXPECT_TRUE(isSettled(ReportOutcome::queued));
    EXPECT_FALSE(isSettled(ReportOutcome::refused));
    EXPECT_EQ(message(ReportOutcome::refused),
              "The report service couldn't accept this report, so it wasn't sent. Email support@ambrelle.app instead.");
}

// Only the status counts: a service whose answer body never ends still delivers the report.
TEST(ReportQueue, AnAnswerWhoseBodyNeverEndsCountsByItsStatus) {
    Rig rig;
    test::Trickle slow;
    // Covers the Rig's own address until the end of the test, so the post goes to the slow
    // service.
    ScopedEnv url{"AMBRELLE_REPORTS_URL", "http://127.0.0.1:" + std::to_string(slow.port()) + "/api/v1/reports"};
    Reporter r;
    EXPECT_EQ(rig.submit(r, "the text"), ReportOutcome::sent);
    EXPECT_EQ(names(rig.sent()).size(), 1u);
}

TEST(ReportQueue, PayloadFields) {
    Rig rig;
    Reporter r;
    auto p = r.payload("crash", "t", std::nullopt);
    EXPECT_EQ(p["schema"], 1);
    EXPECT_TRUE(Telemetry::isUUID(p["report_id"].get<std::string>()));
    EXPECT_EQ(p["app_version"], "1.0.0 (100)");
    EXPECT_EQ(p["distribution"], "mac-app");
    EXPECT_TRUE(p["ram_gb"].is_number_integer());
    // 20 characters is the length of a UTC time to the second, in the form YYYY-MM-DDThh:mm:ssZ.
    EXPECT_EQ(p["created_at"].get<std::string>().size(), 20u);
    EXPECT_FALSE(p.contains("panel_version"));
    EXPECT_FALSE(p.contains("note"));
    // A note of nothing but white space is left out, as if none had been given.
    EXPECT_FALSE(r.payload("log", "t", " \n\t \n").contains("note"));
    std::string words;
    while (words.size() < 3000) words += "ab ";
    // A note keeps its first 2000 characters, unlike the report text, which keeps its end.
    EXPECT_EQ(r.payload("log", "t", words)["note"], words.substr(0, 2000));
    EXPECT_EQ(r.payload("log", "t", std::string(3000, 'x'))["note"], "<long token>") << "scrubbed before the cut";
    EXPECT_EQ(r.payload("log", "t", "mail ann@example.org")["note"], "mail <email>");
    // Stands in for a running studio; without a version from it the field is absent, as checked
    // above.
    r.studioVersion = [] { return std::optional<std::string>("2.5.0"); };
    EXPECT_EQ(r.payload("log", "t", std::nullopt)["panel_version"], "2.5.0");
}

TEST(ReportQueue, ATextBeyondTheCapIsCutBeforeItIsQueued) {
    // The service answers 413 for good to anything larger, so such a report would never arrive.
    for (std::string unit : {"x", "\u00e9", "\U0001F600"}) {
        Rig rig;
        std::string text;
        while (text.size() < 2 * Reporter::maxText) text += unit;
        text += "the end";
        Reporter r;
        EXPECT_EQ(rig.submit(r, text), ReportOutcome::sent);
        auto sent = json::parse(rig.server.bodies().at(0))["text"].get<std::string>();
        EXPECT_LE(sent.size(), Reporter::maxText) << unit;
        // Up to 3 bytes may be given up to avoid splitting a 4-byte character; losing more would
        // mean the cut is too early.
        EXPECT_GT(sent.size() + 4, Reporter::maxText) << unit;
        // The end of the text is what is kept, so the latest lines of a log survive.
        EXPECT_TRUE(text.ends_with(sent)) << unit;
        EXPECT_EQ(r.payload("log", text, std::nullopt)["text"], sent);
    }
}

TEST(ReportQueue, AnUnwritableHomePostsDirectlyAndKeepsNothing) {
    // With no place to keep the file, the report gets a single direct post. A 500 therefore ends
    // as notSaved instead of queued, as nothing is left to retry.
    for (auto [status, want] : {std::pair{200, ReportOutcome::sent}, {413, ReportOutcome::refused},
                                {500, ReportOutcome::notSaved}}) {
        Rig rig;
        writeFile(rig.dir / "file", "x");
        // The home lies below a regular file, so its folders cannot be created.
        ScopedEnv home("AMBRELLE_HOME", (rig.dir / "file/app").string());
        rig.status = status;
        Reporter r;
        EXPECT_EQ(rig.submit(r, "t"), want) << status;
        EXPECT_EQ(rig.posts(), 1u);
        EXPECT_FALSE(r.retryScheduled());
    }
}

TEST(ReportQueue, RetriesDoubleUpToHalfAnHourThenStopWhenSent) {
    Rig rig;
    rig.status = 500;
    Reporter r;
    EXPECT_EQ(rig.submit(r, "t"), ReportOutcome::queued);
    size_t posts = 1;
    // Each failure doubles the wait from 30 s: 960 would become 1920 and is held at 1800, which
    // then repeats.
    for (double want : {30, 60, 120, 240, 480, 960, 1800, 1800}) {
        ASSERT_TRUE(r.retryScheduled());
        EXPECT_DOUBLE_EQ(rig.loop.nextTimerIn(), want);
        rig.loop.advance(want);
        rig.waitPosts(++posts);
        // The next timer is set once the failed answer has been handled, so reading it any earlier
        // would find none.
        rig.settle(r);
    }
    rig.status = 200;
    rig.loop.advance(rig.loop.nextTimerIn());
    rig.waitPosts(++posts);
    rig.settle(r);
    EXPECT_FALSE(r.hasPending());
    EXPECT_FALSE(r.retryScheduled());
    // Success puts the delay back to its start, so a later failure does not inherit the half hour.
    EXPECT_DOUBLE_EQ(r.retryDelay(), 30);
    EXPECT_EQ(names(rig.sent()).size(), 1u);
}

TEST(ReportQueue, NudgeAtMostOnceAMinuteAndOnlyWithAReportWaiting) {
    Rig rig;
    Reporter r;
    r.nudge();
    rig.loop.drain();
    EXPECT_EQ(rig.posts(), 0u) << "nothing pending";

    rig.status = 500;
    rig.submit(r, "t");
    // Comes before the 30 s retry is due and posts at once. Its failure sets 30 s again and not
    // 60, because a nudge starts the delay afresh.
    r.nudge();
    rig.waitPosts(2);
    rig.settle(r);
    EXPECT_DOUBLE_EQ(rig.loop.nextTimerIn(), 30);
    rig.loop.advance(30);  // the retry
    rig.waitPosts(3);
    rig.settle(r);
    EXPECT_DOUBLE_EQ(rig.loop.nextTimerIn(), 60);
    r.nudge();  // 30 s after the last nudge
    rig.loop.drain();
    EXPECT_EQ(rig.posts(), 3u);
    EXPECT_DOUBLE_EQ(rig.loop.nextTimerIn(), 60);
    // Takes the clock to 61 s after the first nudge but only 31 s into the 60 s wait, so the
    // fourth post can come from the nudge alone.
    rig.loop.advance(31);
    r.nudge();  // 61 s after it
    rig.waitPosts(4);
    rig.settle(r);
    EXPECT_DOUBLE_EQ(rig.loop.nextTimerIn(), 30) << "the delay starts again";
}

TEST(ReportQueue, AReportInFlightIsNotPostedTwice) {
    Rig rig;
    // Holds the answer back long enough for the flush below to run while the post is still open.
    rig.delay = 0.3;
    Reporter r;
    std::optional<ReportOutcome> got;
    r.submitManual("t", "", [&](ReportOutcome o) { got = o; });
    bool flushed = false, empty = false;
    // The callback runs before flush returns, and the file being posted does not count as left
    // over.
    r.flush([&](bool e) { flushed = true, empty = e; });
    EXPECT_TRUE(flushed) << "the only file is in flight, so the pass ends at once";
    EXPECT_TRUE(empty);
    ASSERT_TRUE(rig.loop.runUntil([&] { return got.has_value(); }, 20));
    EXPECT_EQ(*got, ReportOutcome::sent);
    EXPECT_EQ(rig.posts(), 1u);
}

TEST(ReportQueue, AnUnreadablePendingFileIsSkippedAndStaysPending) {
    Rig rig;
    fs::create_directories(rig.pending());
    // A link to nothing is listed in the folder but cannot be opened. The pass must go on to
    // a.json and not stop at it.
    fs::create_symlink(rig.dir / "gone", rig.pending() / "broken.json");
    writeFile(rig.pending() / "a.json", "{}");
    // Without the .json ending this is not a report, so it is neither posted nor moved.
    writeFile(rig.pending() / "notes.txt", "x");
    Reporter r;
    bool done = false, empty = true;
    r.flush([&](bool e) { done = true, empty = e; });
    ASSERT_TRUE(rig.loop.runUntil([&] { return done; }, 20));
    EXPECT_FALSE(empty);
    EXPECT_EQ(rig.posts(), 1u);
    EXPECT_EQ(names(rig.sent()), std::vector<std::string>{"a.json"});
    EXPECT_TRUE(r.hasPending());
}

TEST(ReportQueue, AutomaticReportsNeedConsentAndComeOncePerHourAndKind) {
    Rig rig;
    Reporter r;
    r.autoReport("crash", "boom", false);
    rig.loop.drain();
    EXPECT_TRUE(names(rig.pending()).empty()) << "no consent";

    // Consent is stored in the settings; the same call before it wrote nothing at all.
    r.setEnabled(true);
    {
        ScopedEnv testRun("AMBRELLE_APP_TEST", "1");
        ScopedEnv noUrl("AMBRELLE_REPORTS_URL", nullptr);
        r.autoReport("crash", "boom", false);
        EXPECT_TRUE(names(rig.pending()).empty()) << "a test run without a report address";
    }
    {
        // The first report of the hour cannot be written; it still spends the hour.
        writeFile(rig.dir / "file", "x");
        ScopedEnv home("AMBRELLE_HOME", (rig.dir / "file/app").string());
        // The time of the attempt is recorded even though the write fails, so the next crash
        // report is held back. The studio report is another kind with its own hour and goes
        // through.
        r.autoReport("crash", "boom", false);
    }
    r.autoReport("crash", "boom again", false);
    rig.status = 500;
    r.autoReport("studio", "it stopped", false);
    rig.waitPosts(1);
    rig.settle(r);
    ASSERT_EQ(rig.posts(), 1u);
    auto body = json::parse(rig.server.bodies().at(0));
    EXPECT_EQ(body["kind"], "studio");
    EXPECT_EQ(body["text"], "summary: it stopped");
    EXPECT_FALSE(body.contains("note"));
    EXPECT_TRUE(r.retryScheduled());

    auto& d = platform::Defaults::standard();
    // Moves the recorded time back by 3601 s, one second past the hour, as the settings use no
    // manual clock here.
    d.set("lastAutoReport.crash", d.doubleValue("lastAutoReport.crash") - 3601);
    {
        ScopedEnv testRun("AMBRELLE_APP_TEST", "1");
        ScopedEnv badUrl("AMBRELLE_REPORTS_URL", "not a url");
        // An address that cannot be used falls back to the public service, which is why a test run
        // must not queue anything with it.
        EXPECT_EQ(r.endpoint(), "https://ambrelle.app/api/v1/reports");
        r.autoReport("crash", "an hour later", false);  // an address that is no address allows nothing
    }
    EXPECT_EQ(names(rig.pending()).size(), 1u);
    // Succeeds within the same hour because the call refused above did not use it up. The service
    // still answers 500, so both reports stay pending.
    r.autoReport("crash", "an hour later", false);
    EXPECT_EQ(names(rig.pending()).size(), 2u);
}

TEST(ReportQueue, LaunchReportsTheLastCrashArmsTheRecordAndFlushes) {
    Rig rig;
    auto& d = platform::Defaults::standard();
    d.set("sendReports", true);
    writeFile(rig.pending() / "left-over.json", "{}");
    // Plays an earlier session that ended without a clean exit; launched turns this cause into a
    // report.
    Telemetry::lastSessionCause = "killed";
    Reporter r;
    r.launched(false);
    EXPECT_TRUE(d.boolValue("sessionOpen"));
    // One post is the file left from before, the other is the report about the last session.
    rig.waitPosts(2);
    rig.settle(r);
    EXPECT_EQ(names(rig.sent()).size(), 2u);
    std::set<std::string> texts;
    // The left-over body is an empty object, so a default is needed where it has no text.
    for (auto& b : rig.server.bodies()) texts.insert(json::parse(b).value("text", ""));
    EXPECT_TRUE(texts.contains("summary: the app did not quit cleanly last time"));
    r.quitRequested();
    EXPECT_TRUE(d.boolValue("sessionQuitAsked"));
    r.cleanExit();
    // The default of true makes a missing entry fail the check: a clean exit has to write false.
    EXPECT_FALSE(d.boolValue("sessionOpen", true));
    // The cause is static and would otherwise reach the next test that launches a reporter.
    Telemetry::lastSessionCause.reset();
}

TEST(ReportQueue, ASecondCopyLeavesTheRecordAloneButStillFlushes) {
    Rig rig;
    auto& d = platform::Defaults::standard();
    d.set("sendReports", true);
    // Set as the first copy would have left it. The second copy must not clear it, or a crash of
    // the first would look like a clean exit.
    d.set("sessionOpen", true);
    writeFile(rig.pending() / "left-over.json", "{}");
    Telemetry::lastSessionCause = "crash_report";
    Reporter r;
    // True marks a second copy: the cause above is not reported, but files already waiting are
    // still sent.
    r.launched(true);
    rig.waitPosts(1);
    rig.settle(r);
    EXPECT_EQ(rig.posts(), 1u) << "no launch report";
    r.quitRequested();
    r.cleanExit();
    // Neither call may touch the record, so the quit entry must be absent and not just false.
    EXPECT_FALSE(d.has("sessionQuitAsked"));
    EXPECT_TRUE(d.boolValue("sessionOpen"));
    Telemetry::lastSessionCause.reset();
}
