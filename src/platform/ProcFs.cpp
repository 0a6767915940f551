/*
 * Turns the text files and links of /proc into values, opening them relative to one shared
 * directory descriptor. Processes come and go during a scan, so an entry that cannot be read is
 * passed over and the scan goes on, while a query about a single pid answers with none. To find
 * who listens on a port, listeningInodes first collects socket inodes from the TCP tables, and
 * socketHolders then looks for those inodes among the open descriptors of the processes.
 */
#include "platform/ProcFs.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ambrelle::platform::ProcFs {

namespace {

// One descriptor of /proc kept for the life of the process: per-process reads use openat on it.
int procDir() {
    // If this open fails, -1 stays for the life of the process, and every relative openat on it
    // fails too, so callers get their none or empty answers.
    static const int fd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

uint64_t bootTimeSeconds() {
    // Read once and kept, so the start times computed for a process do not shift between calls.
    // Without a btime line the result is 0, and start times then count from boot.
    static const uint64_t btime = [] {
        std::ifstream in("/proc/stat");
        std::string key;
        while (in >> key) {
            if (key == "btime") {
                uint64_t v = 0;
                in >> v;
                return v;
            }
            // Drops the rest of the line, so that its numbers are not read as keys.
            in.ignore(1 << 20, '\n');
        }
        return uint64_t{0};
    }();
    return btime;
}

uint64_t ticksPerSecond() {
    static const uint64_t hz = [] {
        long v = ::sysconf(_SC_CLK_TCK);
        return v > 0 ? uint64_t(v) : uint64_t{100};
    }();
    return hz;
}

// Accepts a string only when all of it is one number: "12" passes, "12x" and "" fail. errno is
// cleared first because strtol sets it on overflow but leaves it alone on success.
bool parseInt(const char* s, int32_t& out) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s, &end, 10);
    if (errno || end == s || *end) return false;
    out = static_cast<int32_t>(v);
    return true;
}

// Tells process and descriptor-style numbers from the other names in /proc, such as "." or "self".
bool numericName(const char* s) {
    if (!*s) return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// Parses the text of /proc/<pid>/stat.
std::optional<Stat> parseStat(const char* text, size_t n) {
    // The command name is in parentheses and may itself hold spaces and ')': the last ')' ends it.
    const char* close = nullptr;
    for (size_t i = n; i > 0; --i)
        if (text[i - 1] == ')') {
            close = text + i - 1;
            break;
        }
    if (!close) return std::nullopt;
    Stat s;
    // strtol stops at the blank before the parenthesis, so only the leading pid is taken.
    s.pid = static_cast<int32_t>(std::strtol(text, nullptr, 10));
    const char* p = close + 1;
    const char* end = text + n;
    // Fields after the name: state(0) ppid(1) pgrp(2) ... starttime(19).
    int field = -1;
    // Counting starts after the name, so in "7 (a) b) S 1 7" field 0 is S, field 1 is the parent 1
    // and field 2 is the group 7. The walk ends once field 19 has been handled.
    while (p < end && field < 19) {
        while (p < end && *p == ' ') ++p;
        if (p >= end) break;
        ++field;
        const char* q = p;
        while (q < end && *q != ' ' && *q != '\n') ++q;
        switch (field) {
            case 0: s.state = *p; break;
            case 1: s.ppid = static_cast<int32_t>(std::strtol(p, nullptr, 10)); break;
            case 2: s.pgid = static_cast<int32_t>(std::strtol(p, nullptr, 10)); break;
            case 19: {
                uint64_t ticks = std::strtoull(p, nullptr, 10);
                const uint64_t hz = ticksPerSecond();
                // Whole seconds and leftover ticks are converted apart, which keeps the fraction
                // and the products small. At 100 ticks per second, 12345 ticks give 123 s plus 45
                // * 1000000 / 100 = 450000 microseconds, added to the boot time.
                s.startMicros = bootTimeSeconds() * 1000000ULL + (ticks / hz) * 1000000ULL + (ticks % hz) * 1000000ULL / hz;
                break;
            }
            default: break;
        }
        p = q;
    }
    // Text that ends before the start time is refused, so a returned Stat has all its fields
    // filled from the line.
    if (field < 19) return std::nullopt;
    return s;
}

std::optional<Stat> statAt(const char* pidName) {
    char path[64];
    std::snprintf(path, sizeof path, "%s/stat", pidName);
    int fd = ::openat(procDir(), path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buf[1024];
    ssize_t n;
    do n = ::read(fd, buf, sizeof buf - 1);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    // The terminator gives strtol and strtoull a place to stop at the end of the text; the read
    // left one byte free for it.
    buf[n] = 0;
    return parseStat(buf, static_cast<size_t>(n));
}

// Reads until end of file because /proc files report no useful size. The path is relative to
// /proc. `out` is untouched when the open fails, but may hold part of the text when a later read
// fails.
bool readAll(const std::string& path, std::string& out) {
    int fd = ::openat(procDir(), path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out.clear();
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

bool interestingV4(const std::string& hex) {
    if (hex.size() != 8) return false;
    uint32_t raw = static_cast<uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
    // The kernel prints the address word as it lies in memory, read as a host integer.
    uint32_t addr = ntohl(raw);
    return addr == INADDR_LOOPBACK || addr == INADDR_ANY;
}

bool interestingV6(const std::string& hex) {
    if (hex.size() != 32) return false;
    in6_addr a;
    // The address is printed as four host-order words of 8 hex digits. Copying each word back into
    // memory restores network byte order, so a last word of "01000000" on a little-endian machine
    // ends ::1.
    for (int i = 0; i < 4; ++i) {
        uint32_t w = static_cast<uint32_t>(std::strtoul(hex.substr(size_t(i) * 8, 8).c_str(), nullptr, 16));
        std::memcpy(reinterpret_cast<char*>(&a) + i * 4, &w, 4);
    }
    if (IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_UNSPECIFIED(&a)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&a)) {
        uint32_t v4;
        std::memcpy(&v4, reinterpret_cast<char*>(&a) + 12, 4);
        return ntohl(v4) == INADDR_LOOPBACK;
    }
    return false;
}

// Adds to `out` without clearing it, so both tables can fill one set. True means the table was
// readable, even if no line matched.
bool scanTable(const char* file, int port, bool v6, std::set<uint64_t>& out) {
    std::string text;
    if (!readAll(file, text)) return false;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string sl, local, remote, st, queues, timer, retr, uid, timeout, inode;
        if (!(f >> sl >> local >> remote >> st >> queues >> timer >> retr >> uid >> timeout >> inode)) continue;
        if (st != "0A") continue;  // LISTEN
        auto colon = local.find(':');
        if (colon == std::string::npos) continue;
        // The port is in hex: "0100007F:1F90" is port 8080.
        if (static_cast<int>(std::strtol(local.c_str() + colon + 1, nullptr, 16)) != port) continue;
        const std::string addr = local.substr(0, colon);
        if (!(v6 ? interestingV6(addr) : interestingV4(addr))) continue;
        uint64_t ino = std::strtoull(inode.c_str(), nullptr, 10);
        if (ino) out.insert(ino);
    }
    return true;
}

}  // namespace

std::optional<Stat> stat(int32_t pid) {
    if (pid <= 0) return std::nullopt;
    char name[16];
    std::snprintf(name, sizeof name, "%d", pid);
    auto s = statAt(name);
    if (s && s->pid != pid) return std::nullopt;
    return s;
}

std::vector<Stat> all() {
    std::vector<Stat> out;
    // A fresh descriptor is opened because closedir closes the one it was given, and the shared
    // one must stay open. It also gives each walk its own read position.
    int fd = ::openat(procDir(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return out;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return out;
    }
    out.reserve(512);
    while (dirent* e = ::readdir(d)) {
        if (!numericName(e->d_name)) continue;
        if (auto s = statAt(e->d_name)) out.push_back(*s);
    }
    ::closedir(d);
    return out;
}

std::optional<std::vector<std::string>> cmdline(int32_t pid) {
    if (pid <= 0) return std::nullopt;
    std::string text;
    if (!readAll(std::to_string(pid) + "/cmdline", text) || text.empty()) return std::nullopt;
    std::vector<std::string> args;
    size_t start = 0;
    while (start < text.size()) {
        // "ls\0-l\0" gives "ls" and "-l". Empty arguments are kept, and a last piece without a NUL
        // is taken up to the end of the text.
        size_t nul = text.find('\0', start);
        if (nul == std::string::npos) nul = text.size();
        args.emplace_back(text, start, nul - start);
        start = nul + 1;
    }
    return args;
}

std::optional<std::vector<int32_t>> children(int32_t pid) {
    if (pid <= 0) return std::nullopt;
    char path[64];
    std::snprintf(path, sizeof path, "%d/task", pid);
    int tfd = ::openat(procDir(), path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tfd < 0) return std::nullopt;
    DIR* d = ::fdopendir(tfd);
    if (!d) {
        ::close(tfd);
        return std::nullopt;
    }
    std::vector<int32_t> out;
    // Separates a process without children, which answers an empty vector, from one where no
    // children file could be read, which answers none.
    bool any = false;
    std::string text;
    while (dirent* e = ::readdir(d)) {
        if (!numericName(e->d_name)) continue;
        std::string rel = std::string(path) + "/" + e->d_name + "/children";
        if (!readAll(rel, text)) continue;
        any = true;
        const char* p = text.c_str();
        char* end = nullptr;
        for (;;) {
            long v = std::strtol(p, &end, 10);
            // strtol leaves `end` at `p` when no number is left, which ends the list.
            if (end == p) break;
            out.push_back(static_cast<int32_t>(v));
            p = end;
        }
    }
    ::closedir(d);
    if (!any) return std::nullopt;
    return out;
}

std::optional<std::set<uint64_t>> listeningInodes(int port) {
    std::set<uint64_t> out;
    bool v4 = scanTable("net/tcp", port, false, out);
    bool v6 = scanTable("net/tcp6", port, true, out);
    // One readable table is enough, as on a system without IPv6.
    if (!v4 && !v6) return std::nullopt;
    return out;
}

std::set<int32_t> socketHolders(const std::set<uint64_t>& inodes, std::set<uint64_t>* unmatched) {
    std::set<int32_t> pids;
    std::set<uint64_t> found;
    if (inodes.empty()) {
        if (unmatched) unmatched->clear();
        return pids;
    }
    int fd = ::openat(procDir(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0) ::close(fd);
        // With /proc unlistable no holder can be found, so all inodes count as unmatched.
        if (unmatched) *unmatched = inodes;
        return pids;
    }
    char path[300], link[64];
    while (dirent* e = ::readdir(d)) {
        if (!numericName(e->d_name)) continue;
        std::snprintf(path, sizeof path, "%s/fd", e->d_name);
        int dfd = ::openat(procDir(), path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Descriptor folders of other users' processes usually refuse to open; sockets held only
        // there end up in `unmatched`.
        if (dfd < 0) continue;
        DIR* fds = ::fdopendir(dfd);
        if (!fds) {
            ::close(dfd);
            continue;
        }
        while (dirent* f = ::readdir(fds)) {
            if (f->d_name[0] == '.') continue;
            ssize_t n = ::readlinkat(dfd, f->d_name, link, sizeof link - 1);
            // A useful link looks like "socket:[12345]", so it has at least 9 characters. This
            // also drops the -1 of a failed readlinkat.
            if (n < 9) continue;
            link[n] = 0;
            if (std::strncmp(link, "socket:[", 8) != 0) continue;
            uint64_t ino = std::strtoull(link + 8, nullptr, 10);
            if (inodes.count(ino)) {
                int32_t pid = 0;
                // One socket can be open in several processes, for instance after a fork, so the
                // walk goes on and collects each pid.
                if (parseInt(e->d_name, pid)) pids.insert(pid);
                found.insert(ino);
            }
        }
        ::closedir(fds);
    }
    ::closedir(d);
    if (unmatched) {
        unmatched->clear();
        for (auto i : inodes)
            if (!found.count(i)) unmatched->insert(i);
    }
    return pids;
}

}  // namespace ambrelle::platform::ProcFs
