/*
 * Checks that a one-shot flag has a single winner under contention, and that a time limit gives
 * one answer: true when the work ends first, false when the limit does. The deadline cases run on
 * a loop whose clock the test moves by hand, so either side can be made to come first without real
 * waiting. Work that loses is not stopped, and its late end must not add a second answer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <thread>
#include <vector>

#include "app/Deadline.hpp"
#include "app/Once.hpp"
#include "platform/MainLoop.hpp"

using namespace ambrelle;
using platform::ScopedManualLoop;

TEST(Once, ExactlyOneTakerAcrossThreads) {
    Once once;
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            // Many tries per thread make the calls overlap; a flag that let two of them through
            // would leave winners above 1.
            for (int k = 0; k < 1000; ++k)
                if (once.take()) ++winners;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(winners, 1);
    EXPECT_FALSE(once.take());
}

TEST(Deadline, WorkThatFinishesInTimeWinsAndTheTimerLaterDoesNothing) {
    ScopedManualLoop m;
    std::vector<bool> answers;
    // The work ends at 1 and the limit is 3. The second advance takes the clock to 6, past the
    // limit, and the list must still hold one entry.
    Deadline::withTimeout(3, [&](std::function<void()> done) { m.loop.after(1, done); },
                          [&](bool inTime) { answers.push_back(inTime); });
    m.loop.advance(1);
    EXPECT_EQ(answers, std::vector<bool>{true});
    m.loop.advance(5);
    EXPECT_EQ(answers, std::vector<bool>{true});
}

TEST(Deadline, OverrunningWorkLosesButStillRunsToItsEnd) {
    struct Case {
        double seconds;
        double workTakes;
    } cases[] = {{3, 4}, {0, 0.01}, {-1, 0.5}, {std::nan(""), 0.5}};
    for (auto& c : cases) {
        ScopedManualLoop m;
        std::vector<bool> answers;
        bool workEnded = false;
        Deadline::withTimeout(
            c.seconds,
            [&](std::function<void()> done) {
                m.loop.after(c.workTakes, [&, done] {
                    workEnded = true;
                    done();
                });
            },
            [&](bool inTime) { answers.push_back(inTime); });
        // For {3, 4} this stops at 3 while the work is due at 4. Zero, negative and NaN limits
        // advance by 0, so their false answer has to come without any time passing.
        m.loop.advance(std::max(0.0, std::isnan(c.seconds) ? 0 : c.seconds));
        EXPECT_EQ(answers, std::vector<bool>{false}) << c.seconds;
        EXPECT_FALSE(workEnded);
        m.loop.advance(10);
        EXPECT_TRUE(workEnded);
        EXPECT_EQ(answers, std::vector<bool>{false}) << c.seconds;
    }
}

TEST(Deadline, DoneFromAWorkerThreadIsAnsweredOnTheLoop) {
    ScopedManualLoop m;
    std::optional<bool> answer;
    bool onLoop = false;
    // Declared outside the callback so that it can be joined; destroying a joinable std::thread
    // ends the program.
    std::thread worker;
    Deadline::withTimeout(
        5, [&](std::function<void()> done) { worker = std::thread([done] { done(); done(); }); },
        [&](bool inTime) {
            answer = inTime;
            onLoop = m.loop.isMainThread();
        });
    EXPECT_TRUE(m.loop.runUntil([&] { return answer.has_value(); }, 5));
    worker.join();
    EXPECT_EQ(answer, true);
    EXPECT_TRUE(onLoop);
}
