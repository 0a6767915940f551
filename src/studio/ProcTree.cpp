/*
 * Reads processes from procfs, gathers them by ancestry or by process group, and signals them. A
 * Proc is only a record of an earlier look, so the signalling functions read the pid again and
 * compare start times before they call kill. prepareSpawn() gives each child a group of its own,
 * and that is what later lets signalGroup() and terminate() reach the child's whole group.
 * Functions taking a snapshot use the caller's table, or read a fresh one when given null.
 */
#include "studio/ProcTree.hpp"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>

#include "platform/ProcFs.hpp"

namespace ambrelle::ProcTree {

namespace {

Proc fromStat(const platform::ProcFs::Stat& s) { return Proc{s.pid, s.ppid, s.pgid, s.startMicros}; }

// A zombie or dead entry still has a pid but runs no code, so info() and alive() treat it as
// ended, and terminate() does not wait for it to be reaped.
bool isZombie(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

double nowSeconds() {
    using namespace std::chrono;
    // The steady clock keeps the grace period right when the wall clock is changed.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void prepareSpawn(posix_spawnattr_t& attr) {
    posix_spawnattr_setflags(&attr, spawnFlags);
    // Group 0 means a new group numbered after the child's own pid, which gives the pid == pgid
    // that canSignalGroup() asks for.
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none;
    sigemptyset(&none);
    // A child inherits the spawning thread's mask; a SIGTERM blocked there would stay blocked in
    // the child and terminate() would have to wait for SIGKILL.
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : defaultSignals) sigaddset(&defaults, s);
    // Ignored signals stay ignored across exec, so they are put back to their default action here.
    posix_spawnattr_setsigdefault(&attr, &defaults);
}

void closeOthers(posix_spawn_file_actions_t& actions, int first) {
    posix_spawn_file_actions_addclosefrom_np(&actions, first);
}

std::vector<Proc> table() {
    std::vector<Proc> out;
    auto all = platform::ProcFs::all();
    out.reserve(all.size());
    for (const auto& s : all) out.push_back(fromStat(s));
    return out;
}

std::optional<Proc> info(int32_t pid) {
    auto s = platform::ProcFs::stat(pid);
    if (!s || isZombie(s->state)) return std::nullopt;
    return fromStat(*s);
}

std::optional<Proc> childIdentity(int32_t pid) {
    auto s = platform::ProcFs::stat(pid);
    if (!s) return std::nullopt;
    return fromStat(*s);
}

std::optional<std::vector<std::string>> arguments(int32_t pid) { return platform::ProcFs::cmdline(pid); }

std::vector<Proc> descendants(int32_t root, const std::vector<Proc>* snapshot) {
    std::vector<Proc> fresh;
    if (!snapshot) {
        fresh = table();
        snapshot = &fresh;
    }
    // The map points into the snapshot, which must stay unchanged until the walk ends.
    std::map<int32_t, std::vector<const Proc*>> children;
    for (const auto& p : *snapshot) children[p.ppid].push_back(&p);
    std::vector<Proc> out;
    std::vector<int32_t> work{root};
    // Root is marked from the start, so it never appears in the result, and a parent loop in an
    // inconsistent table cannot make the walk endless.
    std::set<int32_t> seen{root};
    while (!work.empty()) {
        // Taking from the back goes down the last child first: if 10 has children 11 and 12, 11
        // has 14 and 12 has 13, the result is 11, 12, 13, 14.
        int32_t pid = work.back();
        work.pop_back();
        auto it = children.find(pid);
        if (it == children.end()) continue;
        for (const Proc* c : it->second) {
            if (!seen.insert(c->pid).second) continue;
            out.push_back(*c);
            work.push_back(c->pid);
        }
    }
    return out;
}

std::vector<Proc> descendantsByLinks(int32_t root) {
    std::vector<Proc> out;
    std::vector<int32_t> work{root};
    std::set<int32_t> seen{root};
    while (!work.empty()) {
        int32_t pid = work.back();
        work.pop_back();
        auto kids = platform::ProcFs::children(pid);
        if (!kids) {
            // Only a root that still exists leads to the table scan; a missing list further down
            // is taken as a process that ended during the walk.
            if (pid == root && platform::ProcFs::stat(root)) return descendants(root);  // no links here
            continue;
        }
        for (int32_t k : *kids) {
            if (!seen.insert(k).second) continue;
            auto s = platform::ProcFs::stat(k);
            if (!s || s->ppid != pid) continue;  // gone or moved on since the link was read
            out.push_back(fromStat(*s));
            work.push_back(k);
        }
    }
    return out;
}

std::vector<Proc> group(int32_t pgid, const std::vector<Proc>* snapshot) {
    std::vector<Proc> fresh;
    if (!snapshot) {
        fresh = table();
        snapshot = &fresh;
    }
    std::vector<Proc> out;
    for (const auto& p : *snapshot)
        if (p.pgid == pgid && p.pid > 0) out.push_back(p);
    return out;
}

std::vector<Proc> groupOf(const Proc& leader, const std::vector<Proc>* snapshot) {
    std::vector<Proc> fresh;
    if (!snapshot) {
        fresh = table();
        snapshot = &fresh;
    }
    // The leader's pid with another start time belongs to a newer process, and so does the group
    // id.
    for (const auto& p : *snapshot)
        if (p.pid == leader.pid && p.start != leader.start) return {};
    const int32_t self = ::getpid();
    std::vector<Proc> out;
    for (const auto& p : group(leader.pid, snapshot))
        if (p.start >= leader.start && p.pid != self) out.push_back(p);
    return out;
}

bool alive(const Proc& p) {
    auto cur = info(p.pid);
    // Pid 500 started at 1000 is not alive if pid 500 now shows a start of 9000.
    return cur && cur->start == p.start;
}

bool signal(const Proc& p, int sig) {
    // Pid 0 would address the caller's own group, a negative pid a group or every process in
    // reach, and 1 is init.
    if (p.pid <= 1 || !alive(p)) return false;
    return ::kill(p.pid, sig) == 0;
}

bool canSignalGroup(const Proc& p, const std::optional<Proc>& current, int32_t ownGroup) {
    // Only a group leader qualifies, never the caller's own group, and the fresh reading must show
    // the same start time still leading that group.
    return p.pid > 1 && p.pid == p.pgid && p.pgid != ownGroup && current && current->pid == p.pgid &&
           current->pgid == p.pgid && current->start == p.start;
}

bool signalGroup(const Proc& p, int sig) {
    auto current = info(p.pid);
    if (!canSignalGroup(p, current, ::getpgrp())) return false;
    // A negative pid sends the signal to the whole group.
    return ::kill(-p.pgid, sig) == 0;
}

std::vector<Proc> terminate(const std::vector<Proc>& targets, double grace,
                            const std::function<std::vector<Proc>()>& discover) {
    const int32_t self = ::getpid();
    auto eligible = [self](const Proc& p) { return p.pid >= 2 && p.pid != self; };
    std::set<Proc> all;
    for (const auto& p : targets)
        if (eligible(p)) all.insert(p);
    if (all.empty()) return {};

    std::set<Proc> signalled;
    // Group first, then the pid, each only while a fresh read still shows the same process.
    auto hit = [](const Proc& p, int sig) {
        if (canSignalGroup(p, info(p.pid), ::getpgrp())) ::kill(-p.pgid, sig);
        if (alive(p)) ::kill(p.pid, sig);
    };
    // Runs discovery before signalling, so a late arrival gets its SIGTERM in the same pass;
    // signalled keeps later polls from repeating it.
    auto refresh = [&] {
        if (discover)
            for (const auto& p : discover())
                if (eligible(p)) all.insert(p);
        for (const auto& p : all) {
            if (signalled.count(p) || !alive(p)) continue;
            hit(p, SIGTERM);
            signalled.insert(p);
        }
    };
    auto anyAlive = [&] {
        for (const auto& p : all)
            if (alive(p)) return true;
        return false;
    };

    refresh();
    // The deadline is fixed after the first SIGTERM. With a grace of 0 the loop does not run and
    // the survivors are killed at once.
    const double deadline = nowSeconds() + grace;
    if (anyAlive()) {
        while (nowSeconds() < deadline) {
            ::usleep(100000);
            refresh();
            if (!anyAlive()) break;
        }
    }
    // A last look for processes that appeared after the final poll; they get SIGTERM here and
    // SIGKILL just below.
    refresh();
    std::vector<Proc> survivors;
    for (const auto& p : all)
        if (alive(p)) survivors.push_back(p);
    // Checked again because killing a group may already have ended others in this list.
    for (const auto& p : survivors)
        if (alive(p)) hit(p, SIGKILL);
    ::usleep(50000);
    // The pause above gives killed processes time to go; what is listed here was still present
    // after it.
    std::vector<Proc> left;
    for (const auto& p : survivors)
        if (alive(p)) left.push_back(p);
    return left;
}

}  // namespace ambrelle::ProcTree
