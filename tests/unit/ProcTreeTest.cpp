/*
 * Checks process lookup, tree walking and signalling against real children, and the group rules
 * against hand-written records. A process is identified by its pid together with its start time,
 * which is what keeps a signal from reaching a stranger that took over the pid. The live tests
 * first wait until a child is visible, then take its record with info and pass that record to
 * alive, signal, signalGroup or terminate. The last test covers the other end, the attributes and
 * file actions a child is spawned with.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>

#include "studio/ProcTree.hpp"
#include "support/StudioRig.hpp"

using namespace ambrelle;
using ambrelle::test::Child;
using ambrelle::test::running;
using ambrelle::test::waitFor;

namespace {

// Returns the rest of the line after the colon, leading tab included, or an empty string when the
// process or the field does not exist. Including the colon in the match keeps a name from matching
// a longer one that starts the same way.
std::string statusField(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + ":", 0) == 0) return line.substr(name.size() + 1);
    return "";
}

bool contains(const std::vector<ProcTree::Proc>& v, pid_t pid) {
    for (auto& p : v)
        if (p.pid == pid) return true;
    return false;
}

// A shell that leads its own group with two sleeping children.
std::unique_ptr<Child> familyOfThree(const char* trap = "") {
    // The trap text comes first because a signal ignored by the shell stays ignored in the sleeps
    // it starts. The final wait keeps the shell alive as their parent.
    std::string script = std::string(trap) + "sleep 30 & sleep 30 & wait";
    return std::make_unique<Child>(std::vector<std::string>{"sh", "-c", script}, true);
}

}  // namespace

TEST(ProcTree, ReadsProcessesAndTheirArguments) {
    auto self = ProcTree::info(::getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->ppid, ::getppid());
    EXPECT_EQ(self->pgid, ::getpgrp());
    EXPECT_GT(self->start, 1'600'000'000'000'000ULL);  // microseconds since the epoch
    auto table = ProcTree::table();
    EXPECT_TRUE(std::find(table.begin(), table.end(), *self) != table.end());
    EXPECT_FALSE(ProcTree::info(0));
    EXPECT_FALSE(ProcTree::info(999999));

    Child c({"sh", "-c", "sleep 30", "", "x"}, true);
    // A freshly started pid may not show its final command line yet, so wait for "sh" before
    // comparing the whole list. The empty fourth argument must survive the reading and not be
    // dropped as a gap.
    ASSERT_TRUE(waitFor([&] { return ProcTree::arguments(c.pid()) && ProcTree::arguments(c.pid())->at(0) == "sh"; }, 5));
    EXPECT_EQ(*ProcTree::arguments(c.pid()), (std::vector<std::string>{"sh", "-c", "sleep 30", "", "x"}));
    EXPECT_FALSE(ProcTree::arguments(999999));
}

TEST(ProcTree, AZombieCountsAsGoneButIsStillListed) {
    Child c({"true"});
    ASSERT_TRUE(waitFor([&] { return !running(c.pid()); }, 5));  // exited, not reaped
    // Built by hand because info returns nothing for a zombie. The fields are pid, parent pid,
    // group and start time.
    ProcTree::Proc z{c.pid(), ::getpid(), ::getpgrp(), 0};
    EXPECT_FALSE(ProcTree::info(c.pid()));
    EXPECT_FALSE(ProcTree::alive(z));
    EXPECT_FALSE(ProcTree::signal(z, SIGTERM));
    EXPECT_TRUE(contains(ProcTree::table(), c.pid()));
    EXPECT_TRUE(contains(ProcTree::descendants(::getpid()), c.pid()));
    // terminate returns the targets still alive at the end, and a zombie is not one of them.
    EXPECT_TRUE(ProcTree::terminate({z}, 1).empty());
}

TEST(ProcTree, AReusedPidIsNeverSignalled) {
    Child c({"sleep", "30"});
    ASSERT_TRUE(waitFor([&] { return ProcTree::info(c.pid()).has_value(); }, 5));
    auto real = *ProcTree::info(c.pid());
    auto older = real;
    older.start -= 1'000'000;  // the pid as an earlier process had it
    EXPECT_FALSE(ProcTree::alive(older));
    EXPECT_FALSE(ProcTree::signal(older, SIGKILL));
    EXPECT_FALSE(ProcTree::signalGroup(older, SIGKILL));
    // The stale record counts as already gone, so nothing is left to report, while the real
    // process with the same pid keeps running.
    EXPECT_TRUE(ProcTree::terminate({older}, 0.2).empty());
    EXPECT_TRUE(running(c.pid()));
    EXPECT_TRUE(ProcTree::alive(real));
}

TEST(ProcTree, TargetsThatMayNeverBeSignalledReturnAtOnce) {
    auto self = *ProcTree::info(::getpid());
    auto begun = std::chrono::steady_clock::now();
    // Pid 0, pid 1 and the test itself are dropped before any waiting. Were one of them kept as a
    // target, the call would use up its 5 s grace and break the 40 ms bound below.
    EXPECT_TRUE(ProcTree::terminate({{0, 0, 0, 0}, {1, 0, 1, 0}, self}, 5).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(40));
    EXPECT_TRUE(running(::getpid()));
}

TEST(ProcTree, GroupSignalRules) {
    // Start time 7 is the identity here: the "pid reused" case differs from this record only by
    // its 8.
    ProcTree::Proc leader{100, 1, 100, 7};
    struct Case {
        const char* name;
        ProcTree::Proc p;
        std::optional<ProcTree::Proc> current;
        // The caller's own process group. Signalling a group with this number would hit the caller
        // too, so 100 against leader 100 is refused.
        int32_t own;
        bool ok;
    };
    const Case cases[] = {
        {"leads its group", leader, leader, 5, true},
        {"pid 1", {1, 0, 1, 7}, ProcTree::Proc{1, 0, 1, 7}, 5, false},
        {"not a leader", {101, 100, 100, 7}, ProcTree::Proc{101, 100, 100, 7}, 5, false},
        {"our own group", leader, leader, 100, false},
        {"gone", leader, std::nullopt, 5, false},
        {"pid reused", leader, ProcTree::Proc{100, 1, 100, 8}, 5, false},
        {"left its group", leader, ProcTree::Proc{100, 1, 200, 7}, 5, false},
    };
    for (const auto& c : cases) EXPECT_EQ(ProcTree::canSignalGroup(c.p, c.current, c.own), c.ok) << c.name;
}

TEST(ProcTree, AGroupIsTheLeadersOnlyWhileNoStrangerHoldsItsPid) {
    const ProcTree::Proc leader{100, 1, 100, 50};
    // All three are in group 100, but older started at 40, before the leader's 50, so it cannot
    // belong to the group this leader made.
    const ProcTree::Proc worker{101, 100, 100, 60}, orphan{102, 1, 100, 70}, older{103, 1, 100, 40};
    struct Case {
        const char* name;
        std::vector<ProcTree::Proc> table;
        std::vector<ProcTree::Proc> members;
    };
    // In the last two cases pid 100 started at 90 instead of 50, so a stranger holds it. The
    // result is then empty, even for orphan, which would count if the pid were simply free.
    const Case cases[] = {
        {"leader alive", {leader, worker, older}, {leader, worker}},
        {"leader gone, its group left", {worker, orphan}, {worker, orphan}},
        {"pid reused by a new group leader", {{100, 1, 100, 90}, {104, 100, 100, 95}}, {}},
        {"pid reused by a process of another group", {{100, 7, 7, 90}, orphan}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ProcTree::groupOf(leader, &c.table), c.members) << c.name;
}

TEST(ProcTree, DescendantsAndGroupsOfARealTree) {
    auto family = familyOfThree();
    // The shell starts its sleeps one after the other; a snapshot taken earlier could miss one.
    ASSERT_TRUE(waitFor([&] { return ProcTree::descendants(family->pid()).size() == 2; }, 5));
    // One snapshot serves both queries, so their results describe the same moment. descendants
    // leaves out the root it was given, while group includes the leader: 2 against 3.
    auto table = ProcTree::table();
    auto below = ProcTree::descendants(family->pid(), &table);
    EXPECT_FALSE(contains(below, family->pid()));
    auto members = ProcTree::group(family->pid(), &table);
    EXPECT_EQ(members.size(), 3u);
    Child lone({"sleep", "30"});
    ASSERT_TRUE(waitFor([&] { return ProcTree::info(lone.pid()).has_value(); }, 5));
    EXPECT_TRUE(ProcTree::descendants(lone.pid()).empty());

    // Following children links finds the same processes as the whole table.
    auto byLinks = ProcTree::descendantsByLinks(family->pid());
    // Compared as sets because the two walks need not return the same order.
    EXPECT_EQ(std::set<ProcTree::Proc>(byLinks.begin(), byLinks.end()), std::set<ProcTree::Proc>(below.begin(), below.end()));
    EXPECT_TRUE(ProcTree::descendantsByLinks(lone.pid()).empty());

    auto leader = *ProcTree::info(family->pid());
    EXPECT_TRUE(ProcTree::signalGroup(leader, SIGKILL));
    EXPECT_TRUE(waitFor([&] { for (auto& p : below) if (running(p.pid)) return false; return !running(family->pid()); }, 5));
}

TEST(ProcTree, TerminateKillsWhatIgnoresTermAndCatchesLateArrivals) {
    // Each member ignores TERM: only KILL after the grace ends them.
    auto family = familyOfThree("trap '' TERM; ");
    ASSERT_TRUE(waitFor([&] { return ProcTree::descendants(family->pid()).size() == 2; }, 5));
    auto leader = *ProcTree::info(family->pid());
    Child late({"sleep", "30"});
    ASSERT_TRUE(waitFor([&] { return ProcTree::info(late.pid()).has_value(); }, 5));
    int calls = 0;
    // The callback supplies further targets while terminate is running, so a process that was
    // unknown at the start is ended as well.
    auto left = ProcTree::terminate({leader}, 0.3, [&] {
        // Reported only from the second call on, as a worker started during the grace.
        return ++calls > 1 ? std::vector<ProcTree::Proc>{*ProcTree::info(late.pid())} : std::vector<ProcTree::Proc>{};
    });
    EXPECT_TRUE(left.empty());
    // A third call shows that the callback is still asked after it has already reported late.
    EXPECT_GE(calls, 3);
    EXPECT_FALSE(running(family->pid()));
    EXPECT_FALSE(running(late.pid()));
    // A target that ends within the grace gets no KILL and is not returned.
    Child quick({"sleep", "30"});
    ASSERT_TRUE(waitFor([&] { return ProcTree::info(quick.pid()).has_value(); }, 5));
    EXPECT_TRUE(ProcTree::terminate({*ProcTree::info(quick.pid())}, 5).empty());
    // The wait status names the signal that ended the child. SIGKILL here would mean that the
    // grace was not respected.
    EXPECT_EQ(WTERMSIG(quick.wait()), SIGTERM);
}

TEST(ProcTree, SpawnAttributesGiveAFreshGroupAndCleanSignals) {
    // The spawning thread blocks and ignores signals; the child must not inherit either.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    // An ignored signal stays ignored across exec, unlike one with a handler, so without prepared
    // attributes the child would start with both of these ignored.
    auto oldPipe = ::signal(SIGPIPE, SIG_IGN);
    auto oldHup = ::signal(SIGHUP, SIG_IGN);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    ProcTree::prepareSpawn(attr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The actions are set up before the pipe below exists, so they must cover descriptors opened
    // later, not just those open now.
    ProcTree::closeOthers(fa, 3);
    int keep[2];
    ASSERT_EQ(::pipe(keep), 0);  // inheritable, yet closed by the file actions
    const char* argv[] = {"sleep", "30", nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawnp(&pid, "sleep", &fa, &attr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // Mask and dispositions belong to the test process and would otherwise carry over into later
    // tests. The child already has its own.
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::signal(SIGPIPE, oldPipe);
    ::signal(SIGHUP, oldHup);

    auto p = ProcTree::info(pid);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->pgid, pid);
    // The field is a hexadecimal mask, so nothing but tabs and zeros means no signal is blocked.
    EXPECT_EQ(statusField(pid, "SigBlk").find_first_not_of("\t 0"), std::string::npos);
    // None of the signals given back their default action is ignored in the child.
    const unsigned long long ignored = std::stoull(statusField(pid, "SigIgn"), nullptr, 16);
    for (int s : ProcTree::defaultSignals) EXPECT_EQ(ignored & (1ULL << (s - 1)), 0ULL) << s;
    std::error_code ec;
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(keep[0]), ec));
    ::close(keep[0]);
    ::close(keep[1]);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}
