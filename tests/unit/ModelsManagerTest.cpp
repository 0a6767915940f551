#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/AtomicFile.hpp"
#include "platform/MainLoop.hpp"
#include "setup/Bootstrapper.hpp"
#include "setup/ModelsManager.hpp"
#include "text/Copy.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle;
using ambrelle::test::ScopedEnv;
using ambrelle::test::TempDir;
using Kind = ModelsManager::State::Kind;

namespace {

// The models lane of the runner, driven by the test.
class FakeRunner final : public ModelsRunner {
public:
    bool busy() const override { return running; }
    void run(const std::map<std::string, std::string>& e, Sink s, Done d) override {
        ++runs;
        running = true;
        env = e;
        sink = std::move(s);
        done = std::move(d);
    }
    void stop(std::function<void()> then) override {
        ++stops;
        pendingStop = std::move(then);
    }
    // The stop is over: the job's own outcome (a failure) arrives, then the stop's handler.
    void finishStop(bool deliverOutcome = true) {
        running = false;
        if (deliverOutcome && done) done(false, "Setup stopped.");
        if (auto t = std::move(pendingStop)) t();
    }
    void end(bool ok, const std::string& message = "") {
        running = false;
        done(ok, message);
    }

    bool running = false;
    int runs = 0, stops = 0;
    std::map<std::string, std::string> env;
    Sink sink;
    Done done;
    std::function<void()> pendingStop;
};

struct Lane : ::testing::Test {
    platform::ScopedManualLoop clock;
    TempDir home;
    ScopedEnv set{"AMBRELLE_MODEL_SET", nullptr};
    std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
    ModelsManager lane{runner};
    std::vector<std::string> telemetry, reports, timings;
    int offers = 0, hides = 0;

    void SetUp() override {
        lane.home = [this] { return home.path(); };
        lane.hooks.telemetry = [this](auto&, auto&, const std::string& outcome, const std::string& message,
                                      std::optional<double>) { telemetry.push_back(outcome + ":" + message); };
        lane.hooks.autoReport = [this](const std::string& kind, const std::string& s) { reports.push_back(kind + ":" + s); };
        lane.hooks.offerFirstClip = [this] { ++offers; };
        lane.hooks.hideStudioFirstRunCard = [this] { ++hides; };
        lane.hooks.recordTiming = [this](const std::string& key, double) { timings.push_back(key); };
    }

    nlohmann::json file() {
        std::string text;
        if (!platform::readFile(lane.stateFile(), text)) return nullptr;
        return nlohmann::json::parse(text, nullptr, false);
    }
    std::string rawFile() {
        std::string text;
        platform::readFile(lane.stateFile(), text);
        return text;
    }
};

}  // namespace

TEST_F(Lane, EvaluateByModeAndMissingList) {
    struct Case {
        const char* missing;
        const char* mode;
        Kind kind;
        bool deferred;
        const char* word;
        std::vector<std::string> packs;
        int runs;
    } cases[] = {
        {"none", "background", Kind::hidden, false, "done", {}, 0},
        {"", "later", Kind::hidden, false, "done", {}, 0},
        {"ltx-draft  gemma", "later", Kind::paused, true, "idle", {"ltx-draft", "gemma"}, 0},
        {"ltx-draft", "choose", Kind::hidden, true, "idle", {"ltx-draft"}, 0},
        {"ltx-draft", "Background", Kind::paused, true, "idle", {"ltx-draft"}, 0},
        {"ltx-draft", "background", Kind::downloading, false, "downloading", {"ltx-draft"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.missing) + "/" + c.mode);
        auto r = std::make_shared<FakeRunner>();
        ModelsManager m{r};
        m.home = [this] { return home.path(); };
        m.evaluate(c.missing, c.mode);
        EXPECT_EQ(m.state.get().kind, c.kind);
        EXPECT_EQ(m.deferred.get(), c.deferred);
        EXPECT_EQ(m.missing.get(), c.packs);
        EXPECT_EQ(r->runs, c.runs);
        auto f = file();
        ASSERT_TRUE(f.is_object());
        EXPECT_EQ(f["state"], c.word);
        EXPECT_EQ(f["packs"].get<std::vector<std::string>>(), c.packs);
    }
}

TEST_F(Lane, StateFileShapeIsCompactSortedWithUtcTime) {
    lane.evaluate("a b", "later");
    const std::string raw = rawFile();
    EXPECT_EQ(raw.find('\n'), std::string::npos);
    EXPECT_LT(raw.find("\"done_bytes\""), raw.find("\"packs\""));
    EXPECT_LT(raw.find("\"state\""), raw.find("\"total_bytes\""));
    auto f = file();
    EXPECT_EQ(f.size(), 5u);
    const std::string at = f["updated_at"];
    ASSERT_EQ(at.size(), 20u);
    EXPECT_EQ(at[10], 'T');
    EXPECT_EQ(at.back(), 'Z');
    EXPECT_TRUE(f["done_bytes"].is_number_integer());
}

TEST_F(Lane, ReadyLaneWithNothingMissingIsLeftAlone) {
    lane.state.set(ModelsManager::State::ready());
    std::filesystem::remove(lane.stateFile());
    lane.evaluate("none", "background");
    EXPECT_TRUE(lane.state.get().is(Kind::ready));
    EXPECT_FALSE(std::filesystem::exists(lane.stateFile()));
}

TEST_F(Lane, StartResetsTheRunAndPassesTheExtraEnvironment) {
    lane.extraEnv = [] { return std::map<std::string, std::string>{{"AMBRELLE_X", "1"}}; };
    lane.deferred.set(true);
    lane.otherRun = lane.needsSetup = true;
    lane.start();
    EXPECT_TRUE(lane.state.get().is(Kind::downloading));
    EXPECT_FALSE(lane.deferred.get());
    EXPECT_FALSE(lane.otherRun || lane.needsSetup);
    EXPECT_EQ(runner->env.at("AMBRELLE_X"), "1");
    EXPECT_EQ(hides, 1);
    EXPECT_EQ(telemetry, std::vector<std::string>{"started:"});
    EXPECT_EQ(file()["state"], "downloading");
    lane.start();  // the lane is busy
    EXPECT_EQ(runner->runs, 1);
}

TEST_F(Lane, NothingStartsWhileTheModelsMove) {
    Bootstrapper::resetForTesting();
    Bootstrapper::setMovingModels(true);
    lane.start();
    Bootstrapper::setMovingModels(false);
    EXPECT_EQ(runner->runs, 0);
    EXPECT_TRUE(lane.state.get().is(Kind::hidden));
    lane.start();
    EXPECT_EQ(runner->runs, 1);
}

TEST_F(Lane, BytesRateIsSmoothedOverSamplesAtLeastAlmostASecondApart) {
    lane.start();
    lane.apply("@@bytes ltx 0 1000");
    clock.loop.advance(0.5);
    lane.apply("@@bytes ltx 400 1000");
    EXPECT_EQ(lane.bytes.get().done, 400);
    EXPECT_EQ(lane.bytes.get().rate, 0);
    clock.loop.advance(0.5);
    lane.apply("@@bytes ltx 500 1000");  // 1 s after the first sample
    EXPECT_DOUBLE_EQ(lane.bytes.get().rate, 500);
    clock.loop.advance(1);
    lane.apply("@@bytes ltx 1500 1000");
    EXPECT_DOUBLE_EQ(lane.bytes.get().rate, 0.8 * 500 + 0.2 * 1000);
    clock.loop.advance(1);
    lane.apply("@@bytes ltx 100 1000");  // went backwards: the rate stays
    EXPECT_DOUBLE_EQ(lane.bytes.get().rate, 600);
    EXPECT_EQ(lane.bytes.get().id, "ltx");
}

TEST_F(Lane, MalformedBytesLines) {
    lane.apply("@@bytes x 12 lots");
    EXPECT_EQ(lane.bytes.get(), (ByteProgress{"x", 12, 0, 0}));
    lane.apply("@@bytes y 99");
    EXPECT_EQ(lane.bytes.get().id, "x");
    lane.apply("@@bytes z 5 7 extra");  // the fourth piece keeps the rest, which is not a number
    EXPECT_EQ(lane.bytes.get(), (ByteProgress{"z", 5, 0, 0}));
}

TEST_F(Lane, ByteLinesWriteAtMostEveryFiveSecondsAndStateChangesAtOnce) {
    lane.start();
    lane.apply("@@bytes a 1 10");  // within 5 s of the start's write
    EXPECT_EQ(file()["done_bytes"], 0);
    clock.loop.advance(5);
    lane.apply("@@bytes a 2 10");
    EXPECT_EQ(file()["done_bytes"], 2);
    clock.loop.advance(2);
    lane.apply("@@bytes a 3 10");
    EXPECT_EQ(file()["done_bytes"], 2);
    lane.state.set(ModelsManager::State::paused());
    EXPECT_EQ(file()["done_bytes"], 3);
    EXPECT_EQ(file()["state"], "paused");
}

TEST_F(Lane, ResultLines) {
    lane.apply("@@result models_missing a  b");
    EXPECT_EQ(lane.missing.get(), (std::vector<std::string>{"a", "b"}));
    lane.apply("@@result models_missing none");
    EXPECT_TRUE(lane.missing.get().empty());
    lane.apply("@@result models_busy");
    EXPECT_FALSE(lane.otherRun);
    lane.apply("@@result models_busy 1");
    EXPECT_TRUE(lane.otherRun);
    lane.apply("@@result needs_setup");
    EXPECT_TRUE(lane.needsSetup);
    lane.apply("@@result studio_fetching");
    EXPECT_TRUE(lane.studioFetching.empty());
    lane.apply("@@result studio_fetching 12 ltx pack");
    EXPECT_EQ(lane.studioFetching, (std::set<std::string>{"ltx pack"}));
}

TEST_F(Lane, SuccessfulRunEndsByModelSetAndMissingPacks) {
    struct Case {
        const char* set;
        const char* missingLine;
        bool fetching;
        Kind kind;
        std::string text;
    } cases[] = {
        {nullptr, "none", false, Kind::ready, ""},
        {"full", "a b", false, Kind::ready, ""},
        {nullptr, "a", false, Kind::failed, Copy::Models::incomplete()},
        {"draft", "a", true, Kind::failed, Copy::Models::studioFetching()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missingLine);
        ScopedEnv s("AMBRELLE_MODEL_SET", c.set);
        offers = 0;
        timings.clear();
        lane.start();
        if (c.fetching) runner->sink("@@result studio_fetching x y");
        runner->sink(std::string("@@result models_missing ") + c.missingLine);
        runner->end(true);
        EXPECT_EQ(lane.state.get(), (ModelsManager::State{c.kind, c.text}));
        EXPECT_EQ(offers, c.kind == Kind::ready ? 1 : 0);
        EXPECT_EQ(timings, c.kind == Kind::ready ? std::vector<std::string>{"models_background_s"} : std::vector<std::string>{});
    }
    EXPECT_TRUE(reports.empty());
}

TEST_F(Lane, FailedRunByReportedResult) {
    struct Case {
        const char* line;
        ModelsManager::State state;
        const char* telemetry;
        bool reported;
    } cases[] = {
        {"@@result needs_setup", ModelsManager::State::needsSetup(),
         "failed:could not find the installed studio (models lane)", false},
        {"@@result models_busy 1", ModelsManager::State::failed(Copy::Models::otherDownload()), nullptr, false},
        {"@@log nothing", ModelsManager::State::failed("disk full"), "failed:disk full", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        telemetry.clear();
        reports.clear();
        lane.start();
        telemetry.clear();
        runner->sink(c.line);
        runner->end(false, "disk full");
        EXPECT_EQ(lane.state.get(), c.state);
        EXPECT_EQ(telemetry, c.telemetry ? std::vector<std::string>{c.telemetry} : std::vector<std::string>{});
        EXPECT_EQ(reports, c.reported ? std::vector<std::string>{"setup:background model download stopped: disk full"}
                                      : std::vector<std::string>{});
    }
}

TEST_F(Lane, PauseStopsQuietlyAndOnlyWhileDownloading) {
    for (auto s : {ModelsManager::State::paused(), ModelsManager::State::hidden(), ModelsManager::State::ready(),
                   ModelsManager::State::failed("x")}) {
        lane.state.set(s);
        lane.pause();
        EXPECT_EQ(runner->stops, 0);
        EXPECT_EQ(lane.state.get(), s);
    }
    lane.start();
    telemetry.clear();
    lane.pause();
    lane.pause();
    EXPECT_EQ(runner->stops, 1);
    EXPECT_TRUE(lane.pausing);
    runner->finishStop();
    EXPECT_TRUE(lane.state.get().is(Kind::paused));
    EXPECT_FALSE(lane.pausing);
    EXPECT_TRUE(telemetry.empty());
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(file()["state"], "paused");
}

TEST_F(Lane, StartDuringPauseResumesWhenThePauseIsOver) {
    lane.start();
    lane.pause();
    std::vector<Kind> seen;
    auto c = lane.state.changes().connect([&](const ModelsManager::State& s) { seen.push_back(s.kind); });
    lane.start();
    EXPECT_EQ(runner->runs, 1);
    EXPECT_TRUE(lane.resumeAfterPause);
    runner->finishStop();
    EXPECT_EQ(runner->runs, 2);
    EXPECT_FALSE(lane.resumeAfterPause);
    EXPECT_EQ(seen, (std::vector<Kind>{Kind::paused, Kind::downloading}));
}

TEST_F(Lane, StopForMove) {
    int called = 0;
    lane.stopForMove([&] { ++called; });
    EXPECT_EQ(called, 1);
    EXPECT_EQ(runner->stops, 0);
    EXPECT_TRUE(lane.state.get().is(Kind::hidden));

    lane.start();
    lane.stopForMove([&] { ++called; });
    EXPECT_EQ(called, 1);
    runner->finishStop();
    EXPECT_EQ(called, 2);
    EXPECT_TRUE(lane.state.get().is(Kind::paused));
    EXPECT_TRUE(reports.empty());
}

TEST_F(Lane, StopForMoveCallsItsHandlerWhenTheLaneIsGone) {
    auto r = std::make_shared<FakeRunner>();
    auto m = std::make_unique<ModelsManager>(r);
    m->home = [this] { return home.path(); };
    m->start();
    bool called = false;
    m->stopForMove([&] { called = true; });
    m.reset();
    r->finishStop(false);
    EXPECT_TRUE(called);
}
