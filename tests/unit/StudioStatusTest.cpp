#include <gtest/gtest.h>

#include <chrono>

#include <filesystem>
#include <thread>

#include "platform/MainLoop.hpp"
#include "studio/RenderMonitor.hpp"
#include "studio/StudioStatus.hpp"
#include "support/CannedHttp.hpp"
#include "support/Trickle.hpp"
#include "support/StudioStandIn.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle;
using ambrelle::test::CannedHttp;

TEST(StudioStatus, OnlyA200ObjectWithCurrentOrQueueIsAStatus) {
    struct Case {
        const char* name;
        CannedHttp::Answer answer;
        bool isStatus;
    };
    // The outer object counts as a level, so 63 arrays inside it make 64 and are still accepted.
    // The padding alone is 1 << 20 = 1048576 bytes, so the text around it takes that reply past 1
    // MiB.
    const Case cases[] = {
        {"queue only", {200, R"({"queue":[]})"}, true},
        {"current null counts", {200, R"({"current":null})"}, true},
        {"neither key", {200, R"({"paused":true})"}, false},
        {"empty object", {200, "{}"}, false},
        {"array", {200, "[1,2]"}, false},
        {"not JSON", {200, "<html>busy</html>"}, false},
        {"server error", {500, R"({"queue":[]})"}, false},
        {"redirect is not followed", {302, "", "Location: /elsewhere\r\n"}, false},
        {"nested 100,000 deep", {200, R"({"queue":[],"download":)" + std::string(100000, '[') + std::string(100000, ']') + "}"}, false},
        {"nested as deep as allowed", {200, R"({"queue":)" + std::string(63, '[') + std::string(63, ']') + "}"}, true},
        {"larger than 1 MiB", {200, R"({"queue":[],"pad":")" + std::string(1 << 20, 'x') + "\"}"}, false},
    };
    for (const auto& c : cases) {
        CannedHttp server([&](const std::string& m, const std::string& path) {
            // The redirect target would be a good status, so following it would show both in the
            // result and as a second request.
            if (m == "GET" && path == "/elsewhere") return CannedHttp::Answer{200, R"({"queue":[]})"};
            return c.answer;
        });
        auto status = StudioStatus::parse(StudioStatus::send("GET", server.port(), "/status", 2));
        EXPECT_EQ(status.has_value(), c.isStatus) << c.name;
        EXPECT_EQ(server.requests(), (std::vector<std::string>{"GET /status"})) << c.name;
    }
}

TEST(StudioStatus, SlowAnswerTimesOutAndNoPeerFails) {
    CannedHttp slow([](const std::string&, const std::string&) {
        return CannedHttp::Answer{200, R"({"queue":[]})", "", 4};
    });
    auto t0 = std::chrono::steady_clock::now();
    auto r = StudioStatus::send("GET", slow.port(), "/status", 1);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(r.httpStatus, 0);
    // Allows slack on a loaded machine but stays under the 4 s delay, so the send cannot have
    // waited for the answer.
    EXPECT_LT(took, 3.0);

    int closedPort;
    { CannedHttp gone([](const std::string&, const std::string&) { return CannedHttp::Answer{}; });
      // The port was just in use by a server that is now gone, so the number is valid but the
      // server no longer listens on it.
      closedPort = gone.port(); }
    EXPECT_EQ(StudioStatus::send("POST", closedPort, "/queue/pause", 1).httpStatus, 0);
    EXPECT_EQ(StudioStatus::send("GET", 0, "/status", 1).httpStatus, 0);
}

TEST(StudioStatus, ATricklingAnswerEndsAtTheDeadline) {
    for (const char* method : {"GET", "POST"}) {
        // Bytes that keep arriving must not push the deadline back; a limit on silence alone would
        // not end this reply.
        test::Trickle peer;
        auto t0 = std::chrono::steady_clock::now();
        auto r = StudioStatus::send(method, peer.port(), "/status", 1);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_EQ(r.httpStatus, 0) << method;
        EXPECT_LT(took, 5.0) << method;
    }
}

TEST(StudioStatus, LoopbackIgnoresTheProxySettings) {
    CannedHttp server([](const std::string&, const std::string&) { return CannedHttp::Answer{200, R"({"queue":[]})"}; });
    test::ScopedEnv a("http_proxy", "http://127.0.0.1:9");
    test::ScopedEnv b("HTTP_PROXY", "http://127.0.0.1:9");
    // An exemption for loopback in the surrounding environment could otherwise make the request go
    // direct for the wrong reason.
    test::ScopedEnv c("no_proxy", nullptr);
    EXPECT_EQ(StudioStatus::send("GET", server.port(), "/status", 2).httpStatus, 200);
}

TEST(StudioStatus, AsyncFormsAnswerOnTheMainLoop) {
    platform::ScopedManualLoop loop;
    CannedHttp server([](const std::string& m, const std::string& path) {
        if (m == "POST" && path == "/queue/pause") return CannedHttp::Answer{200, "{}"};
        if (m == "POST") return CannedHttp::Answer{500, ""};
        return CannedHttp::Answer{200, R"({"current":{"id":"a"},"queue":[]})"};
    });
    std::optional<nlohmann::json> got;
    bool fetched = false, onMain = false;
    StudioStatus::fetch(server.port(), 2, [&](std::optional<nlohmann::json> s) {
        got = std::move(s);
        fetched = true;
        // Recorded inside the callback, the only place where the delivering thread can be seen.
        onMain = loop.loop.isMainThread();
    });
    // Empty means not called yet, which keeps a refused POST apart from a missing answer; the wait
    // below tests for presence, not for the value.
    std::optional<bool> paused, resumed;
    StudioStatus::post(server.port(), "/queue/pause", [&](bool ok) { paused = ok; });
    StudioStatus::post(server.port(), "/queue/resume", [&](bool ok) { resumed = ok; });
    ASSERT_TRUE(loop.loop.runUntil([&] { return fetched && paused && resumed; }, 10));
    EXPECT_TRUE(onMain);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ((*got)["current"]["id"], "a");
    EXPECT_TRUE(*paused);
    EXPECT_FALSE(*resumed);
}

TEST(StudioStatus, RealStandInStudioAnswersAndPauses) {
    test::StudioStandIn studio;
    ASSERT_TRUE(studio.ready());
    auto s = StudioStatus::parse(StudioStatus::send("GET", studio.port(), "/status", 5));
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ((*s)["paused"], false);
    EXPECT_EQ(StudioStatus::send("POST", studio.port(), "/queue/pause", 5).httpStatus, 200);
    // Asks the studio itself, as a 200 alone does not show that the queue was paused.
    EXPECT_EQ(studio.status()["paused"], true);
    EXPECT_EQ(StudioStatus::send("POST", studio.port(), "/queue/resume", 5).httpStatus, 200);
    EXPECT_EQ(studio.status()["paused"], false);
}

TEST(StudioStatus, RealStudioJobsReachTheMonitor) {
    platform::ScopedManualLoop loop;
    test::StudioStandIn studio(nlohmann::json{
        {"start_paused", true},
        {"jobs", nlohmann::json::array({nlohmann::json{{"seconds", 0.3}, {"label", "Dunes"}},
                                        nlohmann::json{{"seconds", 0.3}, {"fail", true}, {"error", "boom"}}})}});
    ASSERT_TRUE(studio.ready());
    RenderMonitor monitor;
    std::vector<FinishedJob> finished;
    bool sawBusy = false;
    monitor.outlets.announce = [&](const std::vector<FinishedJob>& jobs, bool) {
        finished.insert(finished.end(), jobs.begin(), jobs.end());
    };
    auto read = [&] {
        auto s = StudioStatus::parse(StudioStatus::send("GET", studio.port(), "/status", 5));
        // ASSERT leaves only this lambda, so the test itself goes on after a failed read.
        ASSERT_TRUE(s.has_value());
        monitor.ingest(*s, false);
        // Latched, because the busy state is gone again by the last read.
        sawBusy = sawBusy || (monitor.snapshot() && monitor.snapshot()->busy);
    };
    read();  // seeds: nothing finished yet
    EXPECT_EQ(monitor.snapshot()->queued, 2);
    EXPECT_TRUE(monitor.snapshot()->paused);
    // Two jobs are queued, but nothing runs while the queue is paused, so the slow interval
    // applies.
    EXPECT_EQ(monitor.pollInterval(), PollPolicy::idle);
    ASSERT_EQ(studio.post("/queue/resume"), 200);
    // At least 5 s in all for 0.6 s of work, and 50 ms steps are short enough to catch a 0.3 s job
    // while it runs.
    for (int i = 0; i < 100 && finished.size() < 2; ++i) {
        read();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_TRUE(sawBusy);
    EXPECT_EQ(finished[0].prompt, "Dunes");
    EXPECT_EQ(finished[0].outcome, FinishedJob::Outcome::done);
    ASSERT_TRUE(finished[0].output.has_value());
    EXPECT_TRUE(std::filesystem::is_regular_file(*finished[0].output));
    EXPECT_EQ(finished[1].outcome, FinishedJob::Outcome::failed);
    EXPECT_EQ(finished[1].error, "boom");
    EXPECT_FALSE(monitor.snapshot()->busy);
}
