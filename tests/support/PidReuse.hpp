#pragma once
// A process of the test's own that takes a given, free pid and leads a session of its own, the way
// any shell job or `setsid` that the kernel hands a recycled pid would. Needs the right to choose
// pids (root in its pid namespace); `pid()` is -1 when the kernel refused.
#include <linux/sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

namespace ambrelle::test {

class StrangerAtPid {
public:
    explicit StrangerAtPid(pid_t want) {
        pid_t tid[1] = {want};
        clone_args args{};
        args.exit_signal = SIGCHLD;
        args.set_tid = reinterpret_cast<uint64_t>(tid);
        args.set_tid_size = 1;
        long r = ::syscall(SYS_clone3, &args, sizeof args);
        if (r == 0) {
            ::setsid();
            ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        pid_ = r > 0 ? static_cast<pid_t>(r) : -1;
    }
    ~StrangerAtPid() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    StrangerAtPid(const StrangerAtPid&) = delete;
    StrangerAtPid& operator=(const StrangerAtPid&) = delete;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

}  // namespace ambrelle::test
