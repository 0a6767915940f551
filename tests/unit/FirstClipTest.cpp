/*
 * Drives the first clip from its offer through submitting and rendering to done or failed, without
 * a running studio. The clip first asks the studio page to start the job; for some refusals it
 * posts a form to /queue/add instead, and from then on a timer polls /status and update turns the
 * answer into a state. The fixture keeps the page callbacks for the test to call, answers HTTP
 * from preset fields and moves the clock by hand. Answers can pass through the loop, so it has to
 * be drained or advanced before their effect is checked.
 */
#include <gtest/gtest.h>

#include "platform/Defaults.hpp"
#include "platform/MainLoop.hpp"
#include "setup/FirstClip.hpp"
#include "text/Copy.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle;
using ambrelle::test::ScopedEnv;
using ambrelle::test::TempDir;
using Kind = FirstClip::State::Kind;
using nlohmann::json;

namespace {

// Answers inside the call itself, before get or post returns, so no request stays open when a test
// ends. The URLs pile up over the calls, while type, body and timeout are those of the latest
// post.
struct FakeHttp final : FirstClipHttp {
    void get(const std::string& url, double, Answer a) override {
        gets.push_back(url);
        // An unset status is answered with nullopt, which plays a request that failed.
        a(status ? std::optional<std::string>(status->dump()) : std::nullopt);
    }
    void post(const std::string& url, const std::string& type, const std::string& body, double timeout,
              Answer a) override {
        posts.push_back(url);
        postType = type;
        postBody = body;
        postTimeout = timeout;
        a(queueAnswer);
    }
    std::vector<std::string> gets, posts;
    std::string postType, postBody;
    double postTimeout = 0;
    // Holds a usable id by default, so the fallback succeeds unless a test changes it.
    std::optional<std::string> queueAnswer = std::string(R"({"id":"job-7"})");
    std::optional<json> status;
};

// Members are destroyed in reverse order, so the clip goes before the transport, the store and the
// loop it uses. Keep it declared after them.
struct Clip : ::testing::Test {
    platform::ScopedManualLoop clock;
    TempDir dir;
    platform::Defaults store{dir / "defaults.json"};
    // Keeps a value set outside the test run from bringing the offer back.
    ScopedEnv again{"AMBRELLE_FIRST_CLIP", nullptr};
    std::shared_ptr<FakeHttp> http = std::make_shared<FakeHttp>();
    FirstClip clip{http};
    int studioPort = 8930;
    std::vector<std::function<void(const json&)>> scripts;
    std::vector<std::string> reports, timings;
    int hides = 0;

    void SetUp() override {
        clip.defaults = &store;
        clip.hooks.port = [this] { return studioPort; };
        clip.hooks.runScript = [this](const std::string&, std::function<void(const json&)> cb) {
            // The callback is kept, not called, so a test decides when the page answers, if at
            // all, even after a dismiss or a retry.
            scripts.push_back(std::move(cb));
        };
        clip.hooks.hideStudioFirstRunCard = [this] { ++hides; };
        clip.hooks.autoReport = [this](const std::string& k, const std::string& s) { reports.push_back(k + ":" + s); };
        clip.hooks.recordTiming = [this](const std::string& k, double) { timings.push_back(k); };
    }

    // make() with the page answering `result`, then the posted answers run.
    void makeWith(const json& result) {
        clip.make();
        // A failed ASSERT leaves makeWith but not the test that called it.
        ASSERT_FALSE(scripts.empty());
        // The last entry belongs to the make() just above; callbacks of earlier attempts stay in
        // the list.
        scripts.back()(result);
        clock.loop.drain();
    }
};

}  // namespace

TEST_F(Clip, OfferIsDueOnceUnlessAskedAgain) {
    clip.offerIfDue();
    EXPECT_TRUE(clip.state.get().is(Kind::offer));
    EXPECT_EQ(hides, 1);
    clip.dismiss();
    EXPECT_TRUE(store.boolValue(FirstClip::doneKey));
    // Unset, "0" and "yes" must not bring a dismissed offer back, while "1" below does. The cast
    // gives the list its element type, since nullptr and string literals share none that could be
    // deduced.
    for (const char* v : {(const char*)nullptr, "0", "yes"}) {
        ScopedEnv e("AMBRELLE_FIRST_CLIP", v);
        clip.offerIfDue();
        EXPECT_TRUE(clip.state.get().is(Kind::none));
    }
    ScopedEnv e("AMBRELLE_FIRST_CLIP", "1");
    clip.offerIfDue();
    EXPECT_TRUE(clip.state.get().is(Kind::offer));
}

TEST_F(Clip, OfferWhileRenderingChangesNothing) {
    makeWith({{"ok", true}, {"id", "job-1"}});
    const auto before = clip.state.get();
    clip.offerIfDue();
    EXPECT_EQ(clip.state.get(), before);
    EXPECT_EQ(hides, 0);
}

TEST_F(Clip, MakeWithoutStudioDoesNothing) {
    // Port 0 means that no studio is running, so make() must stop before it asks the page.
    studioPort = 0;
    clip.make();
    EXPECT_TRUE(scripts.empty());
    EXPECT_TRUE(clip.state.get().is(Kind::none));
}

TEST_F(Clip, PageAnswerDecidesBetweenJobFallbackAndFailure) {
    // The id has to be a string, so the number 3 fails although ok is true. "form" and "disabled"
    // lead to the post, while "not_accepted" and a null answer fail without one.
    struct Case {
        json result;
        Kind kind;
        bool posted;
    } cases[] = {
        {{{"ok", true}, {"id", "job-3"}}, Kind::rendering, false},
        {{{"ok", true}, {"id", 3}}, Kind::failed, false},
        {{{"ok", false}, {"why", "form"}}, Kind::rendering, true},
        {{{"ok", false}, {"why", "disabled"}}, Kind::rendering, true},
        {{{"ok", false}, {"why", "not_accepted"}}, Kind::failed, false},
        {nullptr, Kind::failed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result.dump());
        http->posts.clear();
        // The cases share one clip, so each make() also has to replace the job or failure left by
        // the case before.
        makeWith(c.result);
        EXPECT_EQ(clip.state.get().kind, c.kind);
        EXPECT_EQ(!http->posts.empty(), c.posted);
        if (c.kind == Kind::failed) {
            EXPECT_EQ(clip.state.get().text, Copy::FirstClip::couldNotStart());
        } else {
            EXPECT_EQ(clip.state.get(), FirstClip::State::rendering(0, Copy::FirstClip::queued()));
        }
    }
}

TEST_F(Clip, FallbackPostsTheFormInOrder) {
    makeWith({{"ok", false}, {"why", "form"}});
    ASSERT_EQ(http->posts.size(), 1u);
    EXPECT_EQ(http->posts[0], "http://127.0.0.1:8930/queue/add");
    EXPECT_EQ(http->postType, "application/x-www-form-urlencoded");
    EXPECT_EQ(http->postTimeout, 60);
    const std::string& body = http->postBody;
    std::vector<std::string> names;
    // Takes one name=value pair per round: for "mode=a&prompt=b", i is 0 and amp is 6, the name is
    // "mode" and the next i is 7. The last pair has no '&', so amp becomes the size and i runs
    // past the end.
    for (size_t i = 0; i < body.size();) {
        size_t amp = body.find('&', i);
        if (amp == std::string::npos) amp = body.size();
        names.push_back(body.substr(i, body.find('=', i) - i));
        i = amp + 1;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"mode", "prompt", "quality", "width", "height", "frames", "frame_rate",
                                               "seed", "enhance", "temporal_mode", "upscale", "label"}));
    EXPECT_NE(body.find("label=Your%20first%20clip"), std::string::npos);
    // The '&' is part of the search so that a longer number such as -10 would not match.
    EXPECT_NE(body.find("seed=-1&"), std::string::npos);
    EXPECT_EQ(clip.jobId, "job-7");
}

TEST_F(Clip, FallbackWithoutAnIdFails) {
    // No answer at all, text that is not JSON, and an id that is not a string each have to end in
    // the same failure.
    for (auto answer : {std::optional<std::string>{}, std::optional<std::string>{"not json"},
                        std::optional<std::string>{R"({"id":7})"}}) {
        http->queueAnswer = answer;
        makeWith({{"ok", false}, {"why", "disabled"}});
        EXPECT_EQ(clip.state.get(), FirstClip::State::failed(Copy::FirstClip::couldNotStart()));
    }
}

TEST_F(Clip, PlusSignsAreEscapedInTheForm) {
    // A plus sign in this form encoding is read back as a space, so it must never appear
    // unescaped.
    EXPECT_EQ(FirstClip::queueForm().find('+'), std::string::npos);
    // The result is a complete quoted literal, with the quote and the line break escaped, so that
    // any prompt can be placed in the page script as it is.
    EXPECT_EQ(FirstClip::jsString("a\"b\n"), "\"a\\\"b\\n\"");
    EXPECT_NE(FirstClip::pageScript().find("const PROMPT = " + FirstClip::jsString(FirstClip::prompt()) + ";"),
              std::string::npos);
}

TEST_F(Clip, StatusAnswersMoveTheClip) {
    makeWith({{"ok", true}, {"id", "j"}});
    // A percentage of 150 is capped at 1 and 42 becomes 0.42. A missing or empty phase falls back
    // to the general rendering text, and a job found in the queue stands at 0 with the queued
    // text.
    struct Case {
        json status;
        FirstClip::State state;
    } cases[] = {
        {{{"current", {{"id", "j"}, {"progress", {{"pct", 150}, {"phase", "Denoising"}}}}}},
         FirstClip::State::rendering(1, "Denoising")},
        {{{"current", {{"id", "j"}, {"progress", {{"pct", 42.0}}}}}},
         FirstClip::State::rendering(0.42, Copy::FirstClip::rendering())},
        {{{"current", {{"id", "j"}, {"progress", {{"pct", 42}, {"phase", ""}}}}}},
         FirstClip::State::rendering(0.42, Copy::FirstClip::rendering())},
        {{{"current", {{"id", "other"}}}, {"queue", {{{"id", "j"}}}}},
         FirstClip::State::rendering(0, Copy::FirstClip::queued())},
    };
    for (const auto& c : cases) {
        clip.update(c.status);
        EXPECT_EQ(clip.state.get(), c.state) << c.status.dump();
    }
}

TEST_F(Clip, HistoryEntryEndsTheClip) {
    // A job that is done but has an empty output path counts as failed. The studio's own error
    // text wins over the general message when there is one.
    struct Case {
        json entry;
        FirstClip::State state;
        bool done;
    } cases[] = {
        {{{"id", "j"}, {"status", "done"}, {"output_path", "/o/clip.mp4"}}, FirstClip::State::done("/o/clip.mp4"), true},
        {{{"id", "j"}, {"status", "done"}, {"output_path", ""}},
         FirstClip::State::failed(Copy::FirstClip::didNotFinish("done")), false},
        {{{"id", "j"}, {"status", "failed"}}, FirstClip::State::failed(Copy::FirstClip::didNotFinish("failed")), false},
        {{{"id", "j"}, {"status", "failed"}, {"error", "out of memory"}}, FirstClip::State::failed("out of memory"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.dump());
        // The first case sets the key, so without this the failing cases would read true.
        store.remove(FirstClip::doneKey);
        reports.clear();
        timings.clear();
        makeWith({{"ok", true}, {"id", "j"}});
        // The finished entry "x" comes first to show that the entry is picked by id, not by
        // position.
        clip.update({{"history", {{{"id", "x"}, {"status", "done"}}, c.entry}}});
        EXPECT_EQ(clip.state.get(), c.state);
        EXPECT_EQ(store.boolValue(FirstClip::doneKey), c.done);
        EXPECT_EQ(clip.timer.active(), false);
        EXPECT_EQ(timings.size(), c.done ? 1u : 0u);
        EXPECT_EQ(reports.size(), c.done ? 0u : 1u);
    }
    // The report names the status and not the error text "out of memory" that the user sees.
    EXPECT_EQ(reports.back(), "log:first clip ended with status failed");
}

TEST_F(Clip, JobMissingEverywhereTimesOutAfterAMinuteEvenWithAHistory) {
    makeWith({{"ok", true}, {"id", "j"}});
    // The history holds another job only, which must not count as a sign of ours.
    http->status = json{{"queue", json::array()}, {"history", {{{"id", "old"}, {"status", "done"}}}}};
    // The checks stand at 58 and 62 seconds, one on each side of the minute.
    clock.loop.advance(58);
    EXPECT_TRUE(clip.state.get().is(Kind::rendering));
    EXPECT_TRUE(clip.timer.active());
    clock.loop.advance(4);
    EXPECT_EQ(clip.state.get(), FirstClip::State::failed(Copy::FirstClip::couldNotStart()));
    EXPECT_FALSE(clip.timer.active());
    EXPECT_FALSE(http->gets.empty());
    EXPECT_EQ(http->gets[0], "http://127.0.0.1:8930/status");
}

TEST_F(Clip, QueuedJobNeverTimesOut) {
    makeWith({{"ok", true}, {"id", "j"}});
    http->status = json{{"queue", {{{"id", "j"}}}}};
    // Five times the limit of the missing job: being seen in the queue keeps the clip waiting.
    clock.loop.advance(300);
    EXPECT_EQ(clip.state.get(), FirstClip::State::rendering(0, Copy::FirstClip::queued()));
}

TEST_F(Clip, UnreadableStatusIsIgnored) {
    makeWith({{"ok", true}, {"id", "j"}});
    http->status.reset();
    clock.loop.advance(10);
    EXPECT_TRUE(clip.state.get().is(Kind::rendering));
}

TEST_F(Clip, DismissDropsLateAnswers) {
    clip.make();
    clip.dismiss();
    // The answer arrives after the dismiss and must neither start a job nor the timer.
    scripts.back()({{"ok", true}, {"id", "j"}});
    EXPECT_TRUE(clip.state.get().is(Kind::none));
    EXPECT_FALSE(clip.timer.active());

    makeWith({{"ok", true}, {"id", "j"}});
    // If the first attempt's polling went on, this status would move the clip to rendering at 0.5.
    // The second page callback is never called, so the clip has to stay at submitting.
    http->status = json{{"current", {{"id", "j"}, {"progress", {{"pct", 50}}}}}};
    clip.make();  // a retry: answers of the first attempt are dropped
    clock.loop.advance(4);
    EXPECT_TRUE(clip.state.get().is(Kind::submitting));
}

TEST_F(Clip, PageRunnerReadsTheAsyncResultBack) {
    // The first script starts the work and later ones ask for its result, where an empty string
    // means not ready yet. The second case has no probes, so it relies on the runner not asking
    // after a failed start.
    struct Case {
        std::optional<std::string> started;
        std::vector<std::string> probes;  // answers in turn; the last repeats
        json result;
    } cases[] = {
        {"started", {"", "", R"({"ok":true,"id":"j"})"}, {{"ok", true}, {"id", "j"}}},
        {std::nullopt, {}, nullptr},
        {"started", {""}, nullptr},  // never answers: the time limit
    };
    for (const auto& c : cases) {
        size_t asked = 0;
        // Hides the fixture's list of the same name; this one holds the script texts.
        std::vector<std::string> scripts;
        auto run = FirstClip::pageRunner(
            [&](const std::string& script, std::function<void(std::optional<std::string>)> done) {
                scripts.push_back(script);
                if (scripts.size() == 1) return done(c.started);
                done(c.probes[std::min(asked++, c.probes.size() - 1)]);
            },
            10);
        std::optional<json> got;
        run("return {ok: true};", [&](const json& r) { got = r; });
        // Goes past the limit of 10 given to the runner, so the case that never answers ends with
        // null.
        clock.loop.advance(12);
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, c.result);
        EXPECT_NE(scripts[0].find("return {ok: true};"), std::string::npos);
    }
}
