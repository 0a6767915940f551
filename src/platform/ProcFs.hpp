#pragma once
// Readings of /proc: process status lines, argument vectors, and who holds listening TCP sockets.
// Every call reads afresh; nothing here signals or changes a process.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ambrelle::platform::ProcFs {

struct Stat {
    int32_t pid = 0;
    int32_t ppid = 0;
    int32_t pgid = 0;
    char state = '?';        // R, S, D, Z, T, X, ...
    uint64_t startMicros = 0;  // microseconds since the Unix epoch (boot time + start ticks)
};

// /proc/<pid>/stat; none when the process is gone or cannot be read.
std::optional<Stat> stat(int32_t pid);
// Every process listed in /proc (threads are not listed), in directory order.
std::vector<Stat> all();
// Child pids of every thread of the process (/proc/<pid>/task/*/children); none when the kernel
// has no such files or the process is gone.
std::optional<std::vector<int32_t>> children(int32_t pid);
// /proc/<pid>/cmdline split at NUL bytes; none when gone, unreadable or empty (kernel threads).
std::optional<std::vector<std::string>> cmdline(int32_t pid);
// Socket inodes in LISTEN state on the port, bound to loopback or to a wildcard address,
// from /proc/net/tcp and /proc/net/tcp6. None when neither table can be read.
std::optional<std::set<uint64_t>> listeningInodes(int port);
// Pids whose open descriptors include one of the socket inodes. `unmatched` receives the inodes
// that no readable process holds.
std::set<int32_t> socketHolders(const std::set<uint64_t>& inodes, std::set<uint64_t>* unmatched = nullptr);

}  // namespace ambrelle::platform::ProcFs
