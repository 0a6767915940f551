#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "app/AppModel.hpp"
#include "platform/MainLoop.hpp"
#include "studio/RenderMonitor.hpp"
#include "support/CannedHttp.hpp"
#include "support/StudioStandIn.hpp"

using namespace ambrelle;
using nlohmann::json;
using test::CannedHttp;
using K = Phase::Kind;

namespace {

// The shared model on a manual clock, as if a studio ran on `port`.
class StudioPoll : public ::testing::Test {
protected:
    platform::ScopedManualLoop loop;
    AppModel& m = AppModel::shared();

    void SetUp() override {
        // Monitor and model are shared with other tests. Starting from unknown means a later idle
        // or busy must come from an answer in this test.
        RenderMonitor::shared().reset();
        m.activity.set(StudioActivity::unknown);
    }
    void TearDown() override {
        m.statusTimer.reset();
        m.phase.set(Phase::planning());
        m.port.set(0);
    }
    void running(int port) {
        m.port.set(port);
        // No process is started; copying the panel's present generation makes the port count as
        // the current studio's until a stop begins.
        m.portGeneration = m.panel.generation();
        m.phase.set(Phase::running("http://127.0.0.1:" + std::to_string(port) + "/"));
    }
    // Turns a callback into a return value by running the loop until it is called. The caller
    // names T, as it cannot be deduced from a lambda. A timeout is recorded with EXPECT, because
    // ASSERT returns without a value and would not compile here; the result is then T{}.
    template <class T>
    T await(std::function<void(std::function<void(T)>)> start) {
        std::optional<T> got;
        start([&](T v) { got = std::move(v); });
        EXPECT_TRUE(loop.loop.runUntil([&] { return got.has_value(); }, 20));
        return got.value_or(T{});
    }
    QuietState quiesce() {
        return await<QuietState>([&](auto done) { m.quiesceStudioState(done); });
    }
    std::string waitReason() {
        return await<std::string>([&](auto done) { m.currentWaitReason(done); });
    }
    // Lets answers of requests already started come back.
    void settle(int reads) {
        // reads is an absolute count, so callers add to the number seen at the start. A timeout is
        // not reported here; the expectations that follow have to catch it.
        loop.loop.runUntil([&] { return RenderMonitor::shared().nativeReads() >= reads; }, 10);
    }
};

// GET answers taken in turn (the last one repeats); POSTs answer 200.
struct Script {
    // Guards gets and next, which the server's thread uses while a test may be swapping the
    // answers.
    std::mutex mu;
    std::vector<std::string> gets;
    size_t next = 0;
    CannedHttp::Answer operator()(const std::string& method, const std::string&) {
        std::lock_guard lk(mu);
        // POSTs return before the index moves, so a pause or resume does not use up a scripted
        // read.
        if (method == "POST") return {200, "{}"};
        // With two answers, reads get number 0, 1, 1 and so on. gets must not be empty: size() - 1
        // would wrap, the index would be 0, and at() would throw.
        std::string body = gets.at(std::min(next, gets.size() - 1));
        ++next;
        return {200, body};
    }
};

int count(const std::vector<std::string>& reqs, const std::string& what) {
    return static_cast<int>(std::count(reqs.begin(), reqs.end(), what));
}

}  // namespace

TEST_F(StudioPoll, TimerFollowsIdleAndBusyIntervalsAndPageFeeds) {
    Script script;
    script.gets = {R"({"queue":[],"paused":false})"};
    // The lambda refers to script because its mutex makes it impossible to copy, and because later
    // changes to gets must reach the server. Declaring script first keeps it alive until the
    // server is gone.
    CannedHttp server([&](const std::string& me, const std::string& p) { return script(me, p); });
    running(server.port());
    const int reads0 = RenderMonitor::shared().nativeReads();

    m.startStatusPoll();
    settle(reads0 + 1);
    EXPECT_EQ(m.activity.get(), StudioActivity::idle);
    EXPECT_NEAR(loop.loop.nextTimerIn(), 10, 1e-9);  // idle studio: 10 s

    {
        std::lock_guard lk(script.mu);
        script.gets = {R"({"current":{"id":"a","progress":{"pct":50}},"queue":[]})"};
        script.next = 0;
    }
    loop.loop.advance(10);
    settle(reads0 + 2);
    EXPECT_EQ(m.activity.get(), StudioActivity::busy);
    loop.loop.advance(10);  // the timer set before the busy answer still ran on 10 s
    settle(reads0 + 3);
    EXPECT_NEAR(loop.loop.nextTimerIn(), 1.5, 1e-9);

    // A page that fed status within 0.9 of the interval silences the native read.
    loop.loop.advance(1.0);
    // The timer is now 0.5 s away. It fires with the feed 0.5 s old, less than 0.9 * 1.5 = 1.35 s,
    // and skips the read; 1.5 s later the feed is 2 s old and the read goes out.
    RenderMonitor::shared().ingest(json::parse(R"({"current":{"id":"a"},"queue":[]})"), true);
    loop.loop.advance(0.5);
    loop.loop.runUntil([] { return false; }, 0.3);
    EXPECT_EQ(RenderMonitor::shared().nativeReads(), reads0 + 3);
    EXPECT_EQ(count(server.requests(), "GET /status"), 3);
    loop.loop.advance(1.5);  // 2 s since the feed: due again
    settle(reads0 + 4);
    EXPECT_EQ(count(server.requests(), "GET /status"), 4);

    m.statusTimer.reset();
    EXPECT_EQ(loop.loop.pendingTimers(), 0);
}

TEST_F(StudioPoll, ASlowStudioGetsOnePollAtATime) {
    CannedHttp server([](const std::string&, const std::string&) {
        // The last field delays the answer by half a second, which leaves the first read in flight
        // while four more polls are asked for and dropped.
        return CannedHttp::Answer{200, R"({"queue":[]})", "", 0.5};
    });
    running(server.port());
    for (int i = 0; i < 5; ++i) m.pollStatusNow();
    ASSERT_TRUE(loop.loop.runUntil([&] { return m.activity.get() == StudioActivity::idle; }, 20));
    EXPECT_EQ(server.requests(), std::vector<std::string>{"GET /status"});
    m.pollStatusNow();
    EXPECT_TRUE(loop.loop.runUntil([&] { return server.requests().size() == 2; }, 20));
}

TEST_F(StudioPoll, AnAnswerThatArrivesAfterAStopBeganIsDropped) {
    CannedHttp server([](const std::string&, const std::string&) {
        return CannedHttp::Answer{200, R"({"current":{"id":"r"},"queue":[]})", "", 0.5};
    });
    running(server.port());
    m.pollStatusNow();
    m.panel.stop();  // a restart begins while the read is on its way
    RenderMonitor::shared().reset();
    // Waits for the late answer itself; checking sooner would pass merely because nothing had
    // arrived. It reports a render, so accepting it would have made the activity busy.
    ASSERT_TRUE(loop.loop.runUntil([&] { return !m.statusPollInFlight; }, 20));
    EXPECT_FALSE(RenderMonitor::shared().keepingAwake.get());
    EXPECT_NE(m.activity.get(), StudioActivity::busy);
}

TEST_F(StudioPoll, UnusableAnswersCountAsNoAnswer) {
    CannedHttp server([](const std::string&, const std::string&) { return CannedHttp::Answer{200, R"({"paused":true})"}; });
    running(server.port());
    m.activity.set(StudioActivity::busy);
    RenderMonitor::shared().ingest(json::parse(R"({"current":{"id":"a"}})"), false);
    // Direct status reads report nothing for an answer lacking both current and queue, yet they do
    // not add to the misses: after three of these and one poll the count is 1.
    for (int i = 0; i < 3; ++i) {
        bool answered = false;
        m.studioStatus(2, [&](std::optional<json> s) {
            EXPECT_FALSE(s.has_value());
            answered = true;
        });
        ASSERT_TRUE(loop.loop.runUntil([&] { return answered; }, 10));
    }
    m.pollStatusNow();
    loop.loop.runUntil([&] { return m.activity.get() == StudioActivity::unknown; }, 10);
    EXPECT_EQ(m.activity.get(), StudioActivity::unknown);
    EXPECT_EQ(RenderMonitor::shared().misses(), 1);
}

TEST_F(StudioPoll, NoRequestUnlessRunning) {
    CannedHttp server([](const std::string&, const std::string&) { return CannedHttp::Answer{200, R"({"queue":[]})"}; });
    // The port leads to a live server, so the empty request list at the end is due to the phase
    // alone.
    m.port.set(server.port());
    const std::pair<Phase, QuietState> cases[] = {
        {Phase::movingModels(), QuietState::rendering}, {Phase::settingUp(), QuietState::busy},
        {Phase::starting(), QuietState::busy},          {Phase::planning(), QuietState::busy},
        {Phase::failed("x"), QuietState::quiet},        {Phase::linksMissing("y"), QuietState::quiet},
    };
    for (const auto& [phase, want] : cases) {
        m.phase.set(phase);
        EXPECT_EQ(quiesce(), want) << phase.name();
        bool none = false;
        // Outside running the callback is called before studioStatus returns, so none can be
        // checked without running the loop.
        m.studioStatus(2, [&](std::optional<json> s) { none = !s; });
        EXPECT_TRUE(none);
    }
    m.phase.set(Phase::movingModels());
    EXPECT_EQ(waitReason(), "model_download");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(StudioPoll, QuiesceAgainstScriptedAnswers) {
    struct Case {
        const char* name;
        std::vector<std::string> gets;
        QuietState want;
        int pauses, resumes;
        StudioActivity activity;
    };
    // An idle studio is read, paused and read again: if still idle, the pause stays for the
    // caller; if a job has begun, the pause is undone and the result is busy. A pause already set
    // by the user leads to no POST at all. Unknown as the wanted activity means that the starting
    // value is still there at the end.
    const Case cases[] = {
        {"idle: paused and left paused", {R"({"queue":[],"paused":false})"}, QuietState::quiet, 1, 0, StudioActivity::idle},
        {"rendering", {R"({"current":{"id":"a"},"queue":[]})"}, QuietState::rendering, 0, 0, StudioActivity::busy},
        {"lane busy", {R"({"queue":[],"h3":{"state":"installing"}})"}, QuietState::busy, 0, 0, StudioActivity::busy},
        {"own pause undone when a job starts meanwhile",
         {R"({"queue":[],"paused":false})", R"({"current":{"id":"b"},"queue":[]})"}, QuietState::busy, 1, 1,
         StudioActivity::unknown},
        {"user pause kept while jobs wait",
         {R"({"queue":[{}],"paused":true,"restart_busy":true,"restart_busy_reason":"queue"})"}, QuietState::busy, 0, 0,
         StudioActivity::unknown},
        {"user pause, nothing waiting", {R"({"queue":[],"paused":true})"}, QuietState::quiet, 0, 0, StudioActivity::idle},
        {"no answer", {"oops"}, QuietState::unknown, 0, 0, StudioActivity::unknown},
    };
    for (const auto& c : cases) {
        Script script;
        script.gets = c.gets;
        CannedHttp server([&](const std::string& me, const std::string& p) { return script(me, p); });
        running(server.port());
        m.activity.set(StudioActivity::unknown);
        EXPECT_EQ(quiesce(), c.want) << c.name;
        auto reqs = server.requests();
        EXPECT_EQ(count(reqs, "POST /queue/pause"), c.pauses) << c.name;
        EXPECT_EQ(count(reqs, "POST /queue/resume"), c.resumes) << c.name;
        EXPECT_EQ(m.activity.get(), c.activity) << c.name;
    }
}

TEST_F(StudioPoll, QuiesceFailsUnknownWhenPauseIsRefused) {
    CannedHttp server([](const std::string& me, const std::string&) {
        // The queue looks idle, but without a pause a job could start at once, so the result is
        // unknown rather than quiet.
        return me == "POST" ? CannedHttp::Answer{500, ""} : CannedHttp::Answer{200, R"({"queue":[]})"};
    });
    running(server.port());
    EXPECT_EQ(quiesce(), QuietState::unknown);
}

TEST_F(StudioPoll, WaitReasons) {
    // A current job wins over the stated reason, so the first row says render although it names
    // queue. Otherwise the stated reason is passed on, a running deferred download gives
    // model_download, and an active download counts as render. An empty reason, or an answer that
    // is not a status, gives an empty string.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"current":{"id":"a"},"restart_busy_reason":"queue"})", "render"},
        {R"({"queue":[],"restart_busy":true,"restart_busy_reason":"queue"})", "queue"},
        {R"({"queue":[],"deferred_downloads":{"state":"running"}})", "model_download"},
        {R"({"queue":[],"download":{"active":true}})", "render"},
        {R"({"queue":[],"restart_busy_reason":""})", ""},
        {R"({"neither":1})", ""},
    };
    for (const auto& [status, want] : cases) {
        // Copied because a lambda cannot capture a structured binding before C++20, and declared
        // ahead of the server so that it outlives it.
        std::string body = status;
        CannedHttp server([&](const std::string&, const std::string&) { return CannedHttp::Answer{200, body}; });
        running(server.port());
        EXPECT_EQ(waitReason(), want) << status;
    }
}

TEST_F(StudioPoll, WhenIdleRetriesUntilQuiet) {
    Script script;
    script.gets = {R"({"current":{"id":"a"},"queue":[]})"};
    CannedHttp server([&](const std::string& me, const std::string& p) { return script(me, p); });
    running(server.port());
    int ran = 0;
    m.whenStudioIdle(30, 12, {}, [&] { ++ran; });
    auto gets = [&] { return count(server.requests(), "GET /status"); };
    // The request is counted before its answer is back, and the timer is set only after that;
    // waiting for both keeps the next advance from coming too early.
    loop.loop.runUntil([&] { return gets() == 1 && loop.loop.pendingTimers() == 1; }, 10);
    EXPECT_NEAR(loop.loop.nextTimerIn(), 30, 1e-9);
    loop.loop.advance(30);
    loop.loop.runUntil([&] { return gets() == 2 && loop.loop.pendingTimers() == 1; }, 10);
    EXPECT_EQ(ran, 0);
    {
        std::lock_guard lk(script.mu);
        script.gets = {R"({"queue":[],"paused":false})"};
        script.next = 0;
    }
    loop.loop.advance(30);
    ASSERT_TRUE(loop.loop.runUntil([&] { return ran == 1; }, 10));
    // The pause is left in place for the action; a resume here would let a job start under it.
    EXPECT_EQ(count(server.requests(), "POST /queue/pause"), 1);
    EXPECT_EQ(count(server.requests(), "POST /queue/resume"), 0);
    EXPECT_EQ(loop.loop.pendingTimers(), 0);
}

TEST_F(StudioPoll, PressOlderThanGraceSwitchesUnlessRendering) {
    struct Case {
        const char* name;
        std::vector<std::string> gets;  // quiesce read, its check again, the pre-pause read, the final read
        bool switches;
        int pauses, resumes;
    };
    const char* waiting = R"({"queue":[{}],"paused":false,"restart_busy":true,"restart_busy_reason":"queue"})";
    const char* userPausedLane = R"({"queue":[],"paused":true,"app_models":{"active":true}})";
    const char* rendering = R"({"current":{"id":"r"},"queue":[]})";
    // In row one quiesce reads, pauses, still finds jobs waiting and resumes; as the press has
    // outlived the grace, the queue is read, paused and read again, and with no render the action
    // runs with the pause kept. That makes 2 pauses and 1 resume. In row two the final read finds
    // a render, so the second pause is undone too. Under a user pause neither round posts
    // anything, and quiesce needs no second read.
    const Case cases[] = {
        {"waiting jobs switch", {waiting, waiting, waiting, waiting}, true, 2, 1},
        {"a render that started holds", {waiting, waiting, waiting, rendering}, false, 2, 2},
        // A queue the user paused is neither paused again nor resumed.
        {"user pause stays", {userPausedLane, userPausedLane, rendering}, false, 0, 0},
        // No answer before the pause: nothing is paused or resumed.
        {"an unknown queue is left alone", {waiting, waiting, "<html>", rendering}, false, 1, 1},
    };
    for (const auto& c : cases) {
        Script script;
        script.gets = c.gets;
        CannedHttp server([&](const std::string& me, const std::string& p) { return script(me, p); });
        running(server.port());
        const double pressed = loop.loop.now() - 13;
        int ran = 0;
        m.whenStudioIdle(30, 12, [pressed] { return std::optional<double>(pressed); }, [&] { ++ran; });
        if (c.switches) {
            EXPECT_TRUE(loop.loop.runUntil([&] { return ran == 1; }, 10)) << c.name;
        } else {
            // It goes back to waiting min(grace, retry) seconds.
            EXPECT_TRUE(loop.loop.runUntil([&] { return loop.loop.pendingTimers() == 1; }, 10)) << c.name;
            EXPECT_NEAR(loop.loop.nextTimerIn(), 12, 1e-9) << c.name;
            EXPECT_EQ(ran, 0) << c.name;
        }
        auto reqs = server.requests();
        EXPECT_EQ(count(reqs, "POST /queue/pause"), c.pauses) << c.name;
        EXPECT_EQ(count(reqs, "POST /queue/resume"), c.resumes) << c.name;
        // Drop the pending retry before the next case.
        while (loop.loop.pendingTimers() > 0) {
            // The waiting action writes to this case's ran, so it has to run before that variable
            // goes away.
            double next = loop.loop.nextTimerIn();
            m.phase.set(Phase::failed("stop"));  // a non-running phase is quiet: the retry runs the action
            loop.loop.advance(next);
            loop.loop.drain();
        }
    }
}

TEST_F(StudioPoll, RealStudioQuiescesAndKeepsUserPause) {
    {
        test::StudioStandIn studio;
        ASSERT_TRUE(studio.ready());
        running(studio.port());
        EXPECT_EQ(quiesce(), QuietState::quiet);
        EXPECT_EQ(studio.status()["paused"], true);  // left paused for the restart
    }
    {
        // One job waits behind a pause the studio started with; quiesce has to report busy and
        // leave that pause alone.
        test::StudioStandIn studio(json{{"start_paused", true}, {"jobs", json::array({json{{"seconds", 1}}})}});
        ASSERT_TRUE(studio.ready());
        running(studio.port());
        EXPECT_EQ(quiesce(), QuietState::busy);
        EXPECT_EQ(studio.status()["paused"], true);
        EXPECT_EQ(waitReason(), "queue");
    }
    {
        // The 20 s jobs here and below outlast the checks. This one is in the app_models lane,
        // which makes the studio busy without counting as a render, and the queue must not be left
        // paused.
        test::StudioStandIn studio(json{{"jobs", json::array({json{{"seconds", 20}, {"lane", "app_models"}}})}});
        ASSERT_TRUE(studio.ready());
        running(studio.port());
        EXPECT_EQ(quiesce(), QuietState::busy);
        EXPECT_EQ(waitReason(), "model_download");
        EXPECT_EQ(studio.status()["paused"], false);
    }
    {
        test::StudioStandIn studio(json{{"jobs", json::array({json{{"seconds", 20}, {"label", "long"}}})}});
        ASSERT_TRUE(studio.ready());
        running(studio.port());
        EXPECT_EQ(quiesce(), QuietState::rendering);
        EXPECT_EQ(waitReason(), "render");
        EXPECT_EQ(m.activity.get(), StudioActivity::busy);
    }
}
