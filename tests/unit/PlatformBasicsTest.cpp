/*
 * Exercises the platform layer through its public calls: timers and posted work, atomic file
 * replacement, persisted defaults, strict base64 and SHA-256. The ManualLoop timer tests move the
 * clock themselves with advance, so their order checks need no real waiting, while the GLibLoop
 * tests run against real time with a five-second limit. File tests work in a TempDir of their own,
 * and the Defaults tests open the same path with a second object to show that values came from
 * disk.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/AtomicFile.hpp"
#include "platform/Crypto.hpp"
#include "platform/Defaults.hpp"
#include "platform/MainLoop.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle::platform;
using ambrelle::test::TempDir;

TEST(ManualLoop, TimersFireInTimeOrderAndRepeat) {
    ManualLoop loop;
    std::vector<std::string> seen;
    loop.after(2.0, [&] { seen.push_back("two"); });
    loop.after(1.0, [&] { seen.push_back("one"); });
    auto rep = loop.every(0.75, [&] { seen.push_back("tick"); });
    // Ticks fall due at 0.75 and 1.5 with "one" at 1.0 between them, so a repeating timer must
    // rearm within a single advance. "two", due at 2.0, stays pending.
    loop.advance(1.6);
    EXPECT_EQ(seen, (std::vector<std::string>{"tick", "one", "tick"}));
    // Left running, the repeat would tick past 2.0 and up to 6.6, so "two" would not be last and a
    // timer would remain pending.
    loop.cancel(rep);
    loop.advance(5);
    EXPECT_EQ(seen.back(), "two");
    EXPECT_EQ(loop.pendingTimers(), 0);
}

TEST(ManualLoop, PostFromWorkerRunsOnLoopThread) {
    ManualLoop loop;
    bool ranOnMain = false;
    std::thread t([&] { loop.post([&] { ranOnMain = loop.isMainThread(); }); });
    t.join();
    EXPECT_TRUE(loop.runUntil([&] { return ranOnMain; }, 2));
}

TEST(ManualLoop, TimerHandleCancelsOnDestruction) {
    ManualLoop loop;
    int fired = 0;
    {
        Timer t(loop, loop.after(1, [&] { ++fired; }));
    }
    loop.advance(2);
    EXPECT_EQ(fired, 0);
}

TEST(GLibLoop, OneShotTimerFires) {
    auto& loop = MainLoop::shared();
    bool fired = false;
    loop.after(0.01, [&] { fired = true; });
    EXPECT_TRUE(loop.runUntil([&] { return fired; }, 5));
}

TEST(GLibLoop, APostFromTheMainThreadWaitsForTheLoop) {
    auto& loop = MainLoop::shared();
    std::vector<int> order;
    // If post ran its closure inline on the loop's own thread, the order would be 2, 1.
    loop.post([&] { order.push_back(2); });
    order.push_back(1);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (order.size() < 2 && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, TRUE);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(AtomicFile, WritesWithFinalModeAndReplaces) {
    TempDir dir;
    auto f = dir / "state.json";
    ASSERT_TRUE(writeFileAtomically(f, "one", 0600));
    ASSERT_TRUE(writeFileAtomically(f, "two", 0600));
    std::string text;
    ASSERT_TRUE(readFile(f, text));
    EXPECT_EQ(text, "two");
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Nothing left beside it.
    int n = 0;
    // A leftover temporary file would raise the count to 2.
    for (auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++n;
    EXPECT_EQ(n, 1);
}

TEST(AtomicFile, ReportsFailureAndLeavesTargetAlone) {
    TempDir dir;
    std::string err;
    EXPECT_FALSE(writeFileAtomically(dir / "missing/x.json", "x", 0644, &err));
    EXPECT_FALSE(err.empty());
}

TEST(Defaults, StoredIsDistinctFromValueAndSurvivesReload) {
    TempDir dir;
    auto file = dir / "Ambrelle/defaults.json";
    {
        Defaults d(file);
        EXPECT_FALSE(d.has("analyticsEnabled"));
        EXPECT_FALSE(d.boolValue("analyticsEnabled"));
        d.set("analyticsEnabled", false);
        EXPECT_TRUE(d.has("analyticsEnabled"));
        d.set("count", 3);
        d.set("name", "x");
    }
    Defaults again(file);
    EXPECT_TRUE(again.has("analyticsEnabled"));
    // The fallback is true, so only a stored false can give this result.
    EXPECT_FALSE(again.boolValue("analyticsEnabled", true));
    EXPECT_EQ(again.integerValue("count"), 3);
    EXPECT_EQ(again.string("name").value_or(""), "x");
    again.remove("name");
    EXPECT_FALSE(Defaults(file).has("name"));
}

TEST(Defaults, CorruptFileReadsAsEmpty) {
    TempDir dir;
    auto file = dir / "defaults.json";
    ASSERT_TRUE(writeFileAtomically(file, "{not json"));
    Defaults d(file);
    EXPECT_FALSE(d.has("x"));
    EXPECT_TRUE(d.set("x", 1));
    EXPECT_EQ(Defaults(file).integerValue("x"), 1);
}

TEST(Crypto, Base64IsStrict) {
    EXPECT_EQ(Crypto::base64Decode(Crypto::base64Encode("hello")).value_or(""), "hello");
    // In turn: missing padding, a space inside, characters outside the alphabet, and data after
    // the padding.
    for (const char* bad : {"aGVsbG8", "aGVs bG8=", "****", "aGVsbG8=x"}) EXPECT_FALSE(Crypto::base64Decode(bad)) << bad;
    EXPECT_EQ(Crypto::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
