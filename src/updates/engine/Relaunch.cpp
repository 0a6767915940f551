/*
 * Starts the application again after an update, from a helper process that outlives the old one.
 * The application calls spawnHelper with its own pid and start time; the helper runs helperMain,
 * which uses waitForExit before it starts the program. A current version without a start mark is
 * run as a child and watched through InstallLayout, and if it fails first, the layout is rolled
 * back. In the other cases the helper replaces itself with the program.
 */
#include "updates/engine/Relaunch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/Bundle.hpp"
#include "platform/ProcFs.hpp"
#include "updates/engine/InstallLayout.hpp"

extern char** environ;

namespace ambrelle::engine::Relaunch {

namespace {

// A pid can be reused after its process ends, so the start time must match as well.
bool sameProcess(int32_t pid, uint64_t startMicros) {
    auto st = platform::ProcFs::stat(pid);
    // A zombie has exited already; only its parent has not collected it yet.
    return st && st->startMicros == startMicros && st->state != 'Z' && st->state != 'X';
}

}  // namespace

// Returns true once that process is gone, including when it was gone before the call, and false
// when the time runs out.
bool waitForExit(int32_t pid, uint64_t startMicros, double timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<long long>(timeoutSeconds * 1000));
    // Where the call is not available this is -1, and the loop falls back to checking every 50 ms.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // The pid is proven only when the start time still matches after the descriptor was opened.
    if (pidfd >= 0 && !sameProcess(pid, startMicros)) {
        ::close(pidfd);
        return true;
    }
    while (sameProcess(pid, startMicros)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            if (pidfd >= 0) ::close(pidfd);
            return false;
        }
        if (pidfd >= 0) {
            // The descriptor becomes readable when the process exits, so this wakes at once. The
            // cap of 200 ms makes the loop look at the process and the deadline again.
            struct pollfd p{pidfd, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 200)));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    return true;
}

std::string spawnHelper(const std::filesystem::path& helper, int32_t pid, uint64_t startMicros,
                        const std::filesystem::path& program) {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A session of its own detaches the helper from the old process's terminal and process group.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // Closes everything from 3 up, so the helper does not hold the application's files and sockets
    // open; standard output and error stay.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    const std::string p = std::to_string(pid), s = std::to_string(startMicros);
    std::vector<std::string> args = {helper.string(), p, s, program.string()};
    std::vector<char*> argv;
    // The pointers refer into the strings of args, which must not change or go away before the
    // spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    int r = ::posix_spawn(&child, helper.c_str(), &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns an error number instead of setting errno, so 0 is the only success.
    return r == 0 ? "" : "cannot start the relaunch helper";
}

int helperMain(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PID START_MICROS PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    char* end = nullptr;
    const long long pid = std::strtoll(argv[1], &end, 10);
    // *end must be the terminator, so "12x" is refused; an empty argument parses as 0 and fails
    // the lower bound.
    if (!end || *end || pid < 1) return 2;
    const unsigned long long start = std::strtoull(argv[2], &end, 10);
    if (!end || *end) return 2;
    // The old process quits through its own quit path; one that hangs is not started over.
    if (!waitForExit(static_cast<int32_t>(pid), start, 120)) {
        std::fprintf(stderr, "ambrelle-relaunch: process %lld did not exit\n", pid);
        return 1;
    }
    // Started as a child first: a new version that dies before it has started once goes back
    // to the version before it.
    auto layout = InstallLayout::containing(platform::Bundle::executable());
    auto version = layout ? layout->currentVersion() : std::nullopt;
    // The watched start is worth it only when the version has not proven itself and there is one
    // to go back to.
    if (layout && version && !layout->hasStarted(*version) && layout->previousVersion()) {
        pid_t child = 0;
        if (::posix_spawn(&child, argv[3], nullptr, nullptr, argv + 3, environ) == 0) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            // Ends when confirmStarted has written the mark, which shows that the new version is
            // up, or after two minutes.
            while (std::chrono::steady_clock::now() < deadline && !layout->hasStarted(*version)) {
                int status = 0;
                if (::waitpid(child, &status, WNOHANG) == child) {
                    // Death by a signal counts as failure, like a nonzero exit code.
                    const bool failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
                    // The mark is read again because it may have been written between the loop
                    // test and the exit.
                    if (!failed || layout->hasStarted(*version)) return 0;
                    std::fprintf(stderr, "ambrelle-relaunch: %s did not start; going back\n", version->c_str());
                    if (!layout->rollBack().empty()) return 1;
                    break;  // start the previous version in place of this helper
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            // Still the same version means it started or is still running at the deadline, so the
            // helper leaves it alone. After a rollback the versions differ, and control falls
            // through to the exec.
            if (layout->currentVersion() == version) return 0;
        }
    }
    ::execv(argv[3], argv + 3);
    // Reached only when execv fails, since on success it does not return.
    std::perror("ambrelle-relaunch: exec");
    return 1;
}

}  // namespace ambrelle::engine::Relaunch
