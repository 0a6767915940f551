#pragma once
// The one place that deals with operating-system processes: the process table, identity-checked
// signals, stopping a set of processes (TERM, grace, KILL) and the spawn attributes of every child.
// A process is named by pid together with its start time, so a reused pid is never taken for the
// process that had it before. No state; every function may run on any thread.
#include <spawn.h>

#include <array>
#include <compare>
#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ambrelle::ProcTree {

struct Proc {
    int32_t pid = 0;
    int32_t ppid = 0;
    int32_t pgid = 0;
    uint64_t start = 0;  // microseconds since the Unix epoch

    auto operator<=>(const Proc&) const = default;
    // Same process: pid and start agree (the other fields may have changed).
    bool sameProcess(const Proc& o) const { return pid == o.pid && start == o.start; }
};

// Own process group, default actions for the signals below, a signal mask from the attributes.
inline constexpr short spawnFlags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
inline constexpr std::array<int, 9> defaultSignals = {SIGTERM, SIGINT,  SIGHUP,  SIGQUIT, SIGPIPE,
                                                      SIGUSR1, SIGUSR2, SIGALRM, SIGCHLD};

// Sets the attributes above on an initialised attribute object.
void prepareSpawn(posix_spawnattr_t& attr);
// Closes every descriptor from `first` up in the child. Add it after the file actions that place
// the child's descriptors, so only those survive.
void closeOthers(posix_spawn_file_actions_t& actions, int first);

std::vector<Proc> table();
// None when gone or a zombie.
std::optional<Proc> info(int32_t pid);
// The identity of a child this process has not reaped yet, also when it has already ended: a
// short-lived child may be a zombie by the time its spawner looks at it.
std::optional<Proc> childIdentity(int32_t pid);
std::optional<std::vector<std::string>> arguments(int32_t pid);
// Every process below root (never root itself), children first in table order.
std::vector<Proc> descendants(int32_t root, const std::vector<Proc>* snapshot = nullptr);
// The same set found by following each process's children links instead of reading the whole
// table: cost grows with the tree, not with the machine. Falls back to the table without links.
std::vector<Proc> descendantsByLinks(int32_t root);
std::vector<Proc> group(int32_t pgid, const std::vector<Proc>* snapshot = nullptr);
// The members of `leader`'s group that can be its own: those that started with or after it, not
// this process. None once another process holds the leader's pid: the group id then names a
// stranger's group. While any member is left the kernel keeps the id from being handed out again,
// so a free pid still proves the group is the leader's.
std::vector<Proc> groupOf(const Proc& leader, const std::vector<Proc>* snapshot = nullptr);

bool alive(const Proc& p);
bool signal(const Proc& p, int sig);
bool canSignalGroup(const Proc& p, const std::optional<Proc>& current, int32_t ownGroup);
bool signalGroup(const Proc& p, int sig);
// TERM to group and pid once each, wait up to `grace` (polling every 100 ms, calling `discover`
// for late arrivals), KILL the survivors. Returns the processes still alive at the end.
std::vector<Proc> terminate(const std::vector<Proc>& targets, double grace,
                            const std::function<std::vector<Proc>()>& discover = {});

}  // namespace ambrelle::ProcTree
