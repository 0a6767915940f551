/*
 * Checks how studio status JSON becomes a snapshot, how a snapshot sets the polling pace, and how
 * finished jobs are announced once. The pure parts (RenderSnapshot, PollPolicy, FinishTracker) are
 * tested first with tables, then RenderMonitor, which joins them, is fed whole statuses or failed
 * reads. Its effects go to recorders through the outlets, and its clock is a manual loop that
 * moves when a test advances it. Order matters throughout: the first history seeds the tracker
 * silently, and misses add up until a status arrives.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/MainLoop.hpp"
#include "studio/RenderMonitor.hpp"

using namespace ambrelle;
using nlohmann::json;

namespace {

struct SnapshotCase {
    const char* name;
    const char* status;
    RenderSnapshot want;
};

// Builds the expected snapshot of a table row. Notify defaults to true because a status without
// that setting, or with a value that is not a Boolean, leaves notifications on.
RenderSnapshot snap(bool busy, std::optional<std::string> id, std::optional<double> pct, int queued, bool paused,
                    bool notify = true) {
    return RenderSnapshot{busy, std::move(id), pct, queued, paused, notify};
}

}  // namespace

TEST(RenderSnapshot, ReadsStatusAnswers) {
    // Percentages become fractions held within 0 and 1: 42.6 gives 0.426, 150 gives 1.0 and -5
    // gives 0.0. A value of the wrong type drops that field alone, so a job with unusable progress
    // is still busy.
    const SnapshotCase cases[] = {
        {"empty object", R"({})", snap(false, {}, {}, 0, false)},
        {"running job with progress", R"({"current":{"id":"j1","progress":{"pct":42.6}},"queue":[1,2,3]})",
         snap(true, "j1", 0.426, 3, false)},
        {"progress above 100 clamps", R"({"current":{"id":"j","progress":{"pct":150}}})", snap(true, "j", 1.0, 0, false)},
        {"negative progress clamps", R"({"current":{"progress":{"pct":-5}}})", snap(true, {}, 0.0, 0, false)},
        {"progress as a string", R"({"current":{"progress":{"pct":"42"}}})", snap(true, {}, 0.42, 0, false)},
        {"progress as a Boolean", R"({"current":{"progress":{"pct":true}}})", snap(true, {}, {}, 0, false)},
        {"unparsable progress string", R"({"current":{"progress":{"pct":"4x2"}}})", snap(true, {}, {}, 0, false)},
        {"progress not an object", R"({"current":{"id":"j","progress":42}})", snap(true, "j", {}, 0, false)},
        {"numeric job id is not an id", R"({"current":{"id":7}})", snap(true, {}, {}, 0, false)},
        {"current null is not busy", R"({"current":null,"queue":[]})", snap(false, {}, {}, 0, false)},
        {"gpu busy without a job", R"({"gpu":{"busy":true}})", snap(true, {}, {}, 0, false)},
        {"gpu busy as a number does not count", R"({"gpu":{"busy":1}})", snap(false, {}, {}, 0, false)},
        {"paused queue", R"({"queue":[{},{}],"paused":true})", snap(false, {}, {}, 2, true)},
        {"queue not an array", R"({"queue":{"a":1},"paused":"yes"})", snap(false, {}, {}, 0, false)},
        {"notify off", R"({"settings":{"notify_done":false}})", snap(false, {}, {}, 0, false, false)},
        {"notify not a Boolean", R"({"settings":{"notify_done":0}})", snap(false, {}, {}, 0, false, true)},
    };
    for (const auto& c : cases) {
        RenderSnapshot got = RenderSnapshot::from(json::parse(c.status));
        EXPECT_EQ(got.busy, c.want.busy) << c.name;
        EXPECT_EQ(got.jobID, c.want.jobID) << c.name;
        // Stops here on a mismatch, because the comparison below dereferences both values.
        ASSERT_EQ(got.pct.has_value(), c.want.pct.has_value()) << c.name;
        if (got.pct) {
            // Scaling from percent can leave a rounding error, so the fractions are compared
            // within a tolerance.
            EXPECT_NEAR(*got.pct, *c.want.pct, 1e-9) << c.name;
        }
        EXPECT_EQ(got.queued, c.want.queued) << c.name;
        EXPECT_EQ(got.paused, c.want.paused) << c.name;
        EXPECT_EQ(got.notifyDone, c.want.notifyDone) << c.name;
    }
}

TEST(RenderSnapshot, NumberTakesOnlyFiniteNumbersAndDecimalStrings) {
    // The texts are parsed as JSON first, so the escaped quotes make JSON strings. A string must
    // be a plain decimal number in full: a leading space, hex, nan and inf are all refused, while
    // an exponent is accepted.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"3", 3.0},       {"-2.5", -2.5}, {"\"1e2\"", 100.0}, {"\"0.5\"", 0.5}, {"true", std::nullopt},
        {"null", {}},     {"\"\"", {}},   {"\"nan\"", {}},    {"\"inf\"", {}},  {"\"0x10\"", {}},
        {"\" 4\"", {}},   {"[1]", {}},    {"{}", {}},
    };
    for (const auto& [text, want] : cases) {
        json v = json::parse(text);
        EXPECT_EQ(RenderSnapshot::number(&v), want) << text;
    }
    // A null pointer stands for an absent field and gives no number instead of a crash.
    EXPECT_EQ(RenderSnapshot::number(nullptr), std::nullopt);
}

TEST(PollPolicy, IntervalAndPageFeedRule) {
    // Work that can move is polled each 1.5 s, the rest each 10 s. A paused queue with nothing
    // running counts as idle, but a running job keeps the fast pace even when the queue is paused.
    const std::pair<const char*, double> cases[] = {
        {R"({"queue":[1,2],"paused":true})", 10},
        {R"({"queue":[1,2],"paused":false})", 1.5},
        {R"({"queue":[]})", 10},
        {R"({"current":{"id":"a"},"paused":true})", 1.5},
        {R"({"gpu":{"busy":true},"queue":[]})", 1.5},
    };
    for (const auto& [status, want] : cases)
        EXPECT_EQ(PollPolicy::interval(RenderSnapshot::from(json::parse(status))), want) << status;
    EXPECT_EQ(PollPolicy::interval(std::nullopt), PollPolicy::idle);

    EXPECT_TRUE(PollPolicy::needsNativePoll(100.0, 98.6, 1.5));   // 1.4 >= 1.35
    EXPECT_FALSE(PollPolicy::needsNativePoll(100.0, 98.7, 1.5));  // 1.3 < 1.35
    // The gap is 9 s against an interval of 10, which meets the same nine-tenths share as 1.35
    // against 1.5.
    EXPECT_TRUE(PollPolicy::needsNativePoll(100.0, 91.0, 10));
}

TEST(FinishTracker, SeedsFirstThenAnnouncesOnlyNewTerminalJobs) {
    FinishTracker t;
    json first = json::parse(R"([
        {"id":"a","status":"done"},{"id":"b","status":"failed"},{"id":"c","status":"done"},
        {"id":"q","status":"running"}])");
    // The first history is what had already finished before the tracker looked, so nothing is
    // announced. Of the four jobs, a, b and c are remembered; q is still running and must stay
    // out, or its end would go unnoticed.
    EXPECT_TRUE(t.update(first).empty());
    ASSERT_TRUE(t.seen.has_value());
    EXPECT_EQ(t.seen->size(), 3u);

    // The old entries stay in the list, as in a growing history, so the result also shows that a,
    // b and c are not announced again.
    json second = first;
    second.push_back(json::parse(R"({"id":"d","status":"done","output_path":"/h/outputs/d.mp4",
                                     "params":{"label":"Sunset","prompt":"a long prompt"}})"));
    second.push_back(json::parse(R"({"id":"e","status":"failed","error":"CUDA? no","params":{"label":"","prompt":"p"}})"));
    second.push_back(json::parse(R"({"status":"done"})"));                 // no id: ignored
    second.push_back(json::parse(R"({"id":"f","status":"Done"})"));        // case matters
    // Empty strings for output and error must come out as absent values, so later code need not
    // test for both.
    second.push_back(json::parse(R"({"id":"g","status":"done","output_path":"","error":""})"));
    auto got = t.update(second);
    // Of the five added entries, g, e and d qualify; the one without an id and the one with a
    // capital D do not.
    ASSERT_EQ(got.size(), 3u);
    // Last history entry first.
    EXPECT_EQ(got[0].id, "g");
    EXPECT_EQ(got[0].output, std::nullopt);
    EXPECT_EQ(got[0].error, std::nullopt);
    EXPECT_EQ(got[0].prompt, std::nullopt);
    EXPECT_EQ(got[1].id, "e");
    EXPECT_EQ(got[1].outcome, FinishedJob::Outcome::failed);
    EXPECT_EQ(got[1].prompt, "p");  // empty label falls back to the prompt
    EXPECT_EQ(got[1].error, "CUDA? no");
    EXPECT_EQ(got[2].id, "d");
    EXPECT_EQ(got[2].outcome, FinishedJob::Outcome::done);
    EXPECT_EQ(got[2].output, "/h/outputs/d.mp4");
    EXPECT_EQ(got[2].prompt, "Sunset");

    // The same history again announces nothing, since the previous call has already remembered g,
    // e and d.
    EXPECT_TRUE(t.update(second).empty());
    t.reset();
    EXPECT_FALSE(t.seen.has_value());
    EXPECT_TRUE(t.update(second).empty());  // a reset tracker seeds again
}

namespace {

// A monitor wired to recorders instead of the Dock, the notifier and the power assertion.
struct Rig {
    // Declared before the monitor so that the manual clock is in place when the monitor is built
    // and outlives it.
    platform::ScopedManualLoop loop;
    RenderMonitor m;
    std::vector<std::pair<std::vector<FinishedJob>, bool>> announced;
    std::vector<std::optional<RenderSnapshot>> dock;
    std::vector<bool> busy;
    int holds = 0, releases = 0;
    // Result that the hold outlet reports; false plays a system that refuses to stay awake.
    bool holdWorks = true;

    Rig() {
        // The callbacks capture this, so a Rig has to stay where it was built and must not be
        // copied or moved.
        m.outlets.announce = [this](const std::vector<FinishedJob>& j, bool e) { announced.emplace_back(j, e); };
        m.outlets.showDock = [this](const std::optional<RenderSnapshot>& s) { dock.push_back(s); };
        m.outlets.holdAwake = [this] {
            ++holds;
            return holdWorks;
        };
        m.outlets.releaseAwake = [this] { ++releases; };
        m.outlets.setBusy = [this](bool b) { busy.push_back(b); };
    }
    // Passes a status straight to the monitor, as a native read unless fromPage is set. The two
    // kinds are counted apart.
    void feed(const char* status, bool fromPage = false) { m.ingest(json::parse(status), fromPage); }
};

}  // namespace

TEST(RenderMonitor, StatusSequencesGiveStates) {
    // Each step: a status (or nullptr for a failed native read) and what the monitor holds after it.
    struct Step {
        const char* status;
        bool hasSnapshot;
        bool busy;
        bool awake;
        double interval;
        size_t announcedSoFar;
    };
    // One job's life in order: seeding, a running job, two misses that change nothing, its end
    // with one announcement, then three misses. The third clears the snapshot but not the tracker,
    // so the last status, with the same history, keeps the announced count at 1.
    const Step steps[] = {
        {R"({"queue":[],"history":[{"id":"old","status":"done"}]})", true, false, false, 10, 0},
        {R"({"current":{"id":"n","progress":{"pct":10}},"queue":[{}],"history":[{"id":"old","status":"done"}]})",
         true, true, true, 1.5, 0},
        {nullptr, true, true, true, 1.5, 0},
        {nullptr, true, true, true, 1.5, 0},
        {R"({"current":{"id":"n","progress":{"pct":90}},"queue":[]})", true, true, true, 1.5, 0},
        {R"({"queue":[],"history":[{"id":"old","status":"done"},{"id":"n","status":"done"}]})", true, false, false,
         10, 1},
        {nullptr, true, false, false, 10, 1},
        {nullptr, true, false, false, 10, 1},
        {nullptr, false, false, false, 10, 1},  // third miss forgets
        {R"({"queue":[],"history":[{"id":"old","status":"done"},{"id":"n","status":"done"}]})", true, false, false,
         10, 1},  // unseeded again: nothing new
    };
    Rig r;
    int i = 0;
    for (const auto& s : steps) {
        // A null status stands for a read that got no answer, which takes a different path from an
        // empty status.
        if (s.status) r.feed(s.status);
        else r.m.noAnswer();
        SCOPED_TRACE(i++);
        EXPECT_EQ(r.m.snapshot().has_value(), s.hasSnapshot);
        // Guards the dereference: after the forget there is no snapshot, and that counts as not
        // busy.
        EXPECT_EQ(r.m.snapshot() && r.m.snapshot()->busy, s.busy);
        EXPECT_EQ(r.m.keepingAwake.get(), s.awake);
        EXPECT_EQ(r.m.pollInterval(), s.interval);
        EXPECT_EQ(r.announced.size(), s.announcedSoFar);
    }
    EXPECT_EQ(r.holds, 1);  // consecutive busy statuses take one assertion
    EXPECT_EQ(r.releases, 1);
    EXPECT_EQ(r.announced[0].first.at(0).id, "n");
    // Five of the ten steps carry a status. The failed reads are not counted here.
    EXPECT_EQ(r.m.nativeReads(), 5);
    // One call for each status that arrived, repeated values included. Misses, and the forget they
    // lead to, make no call.
    EXPECT_EQ(r.busy, (std::vector<bool>{false, true, true, false, false}));
    // The Dock saw every snapshot and the forget as nothing known.
    EXPECT_FALSE(r.dock.at(r.dock.size() - 2).has_value());
}

TEST(RenderMonitor, MissesCountOnlyConsecutively) {
    Rig r;
    r.feed(R"({"current":{"id":"x"}})");
    r.m.noAnswer();
    r.m.noAnswer();
    // An answer sets the count back to zero, so the two misses before it and the two after it
    // never add up to three.
    r.feed(R"({"current":{"id":"x"}})");
    r.m.noAnswer();
    r.m.noAnswer();
    EXPECT_TRUE(r.m.snapshot().has_value());
    EXPECT_TRUE(r.m.keepingAwake.get());
    r.m.noAnswer();
    EXPECT_FALSE(r.m.snapshot().has_value());
    EXPECT_FALSE(r.m.keepingAwake.get());
    r.m.noAnswer();  // further misses repeat the forget harmlessly
    EXPECT_EQ(r.releases, 1);
    // Two misses after the last answer, the third that forgets, and one more. The count goes on
    // past the limit, while the assertion is released once.
    EXPECT_EQ(r.m.misses(), 4);
}

TEST(RenderMonitor, NotifySettingOffStillAdvancesTracker) {
    Rig r;
    r.feed(R"({"queue":[],"history":[]})");
    r.feed(R"({"queue":[],"settings":{"notify_done":false},"history":[{"id":"a","status":"done"}]})");
    ASSERT_EQ(r.announced.size(), 1u);
    // The announcement is still made, with the setting passed along as false, so the receiver
    // decides to stay silent. The tracker has taken the job in by then, so switching the setting
    // back on does not bring up old renders.
    EXPECT_FALSE(r.announced[0].second);
    r.feed(R"({"queue":[],"history":[{"id":"a","status":"done"}]})");
    EXPECT_EQ(r.announced.size(), 1u);
}

TEST(RenderMonitor, HistoryWithNonObjectsOrMissingLeavesTrackerAlone) {
    Rig r;
    r.feed(R"({"queue":[]})");
    EXPECT_FALSE(r.m.tracker().seen.has_value());
    // A single entry that is not an object makes the whole history unusable. Seeding from the rest
    // could make jobs that were already finished look new later.
    r.feed(R"({"queue":[],"history":[{"id":"a","status":"done"}, 3]})");
    EXPECT_FALSE(r.m.tracker().seen.has_value());
}

TEST(RenderMonitor, PageFeedsSilenceTheNativePoll) {
    Rig r;
    EXPECT_TRUE(r.m.needsNativePoll());  // never fed
    r.feed(R"({"current":{"id":"x"},"queue":[]})", true);
    EXPECT_EQ(r.m.pageFeeds(), 1);
    EXPECT_FALSE(r.m.needsNativePoll());
    // The job is running, so the interval is 1.5 s and a native poll is due after 1.35 s: 1.3 s is
    // too early, and the next 0.1 s makes it 1.4.
    r.loop.loop.advance(1.3);
    EXPECT_FALSE(r.m.needsNativePoll());
    r.loop.loop.advance(0.1);
    EXPECT_TRUE(r.m.needsNativePoll());
    r.feed(R"({"current":{"id":"x"},"queue":[]})", true);
    r.m.reset();  // the next poll is due at once
    EXPECT_TRUE(r.m.needsNativePoll());
    // Resetting drops the time of the last feed but not the counter.
    EXPECT_EQ(r.m.pageFeeds(), 2);
}

TEST(RenderMonitor, FailedAssertionIsRetriedOnNextBusyStatus) {
    Rig r;
    r.holdWorks = false;
    r.feed(R"({"current":{"id":"x"}})");
    EXPECT_FALSE(r.m.keepingAwake.get());
    r.holdWorks = true;
    // The job has been busy all along, so the retry depends on whether the assertion is held, not
    // on a change from idle to busy.
    r.feed(R"({"current":{"id":"x"}})");
    EXPECT_TRUE(r.m.keepingAwake.get());
    EXPECT_EQ(r.holds, 2);
    r.m.reset();
    EXPECT_FALSE(r.m.keepingAwake.get());
    // The refused hold needs no release; the reset gives back the one that succeeded.
    EXPECT_EQ(r.releases, 1);
}
