// Host overhead of a studio start: the time from PanelProcess::start to its ready report, minus
// the stand-in studio's own time from spawn to its first HTTP 200 (the same studio started
// directly and polled every millisecond). Target: median overhead at most 150 ms.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "BenchClock.hpp"
#include "platform/Http.hpp"
#include "studio/PanelProcess.hpp"
#include "support/StudioRig.hpp"

using namespace ambrelle;
using bench::Clock;
using bench::median;
using bench::ms;

namespace {

// Starts the studio through the panel, waits for its report, stops it again and returns the start
// time in milliseconds, or -1 if the start failed.
double hostStart(PanelProcess& panel, const PanelProcess::Config& c) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false, ok = false;
    auto begun = Clock::now();
    Clock::time_point ready;
    // The callback captures locals by reference, so this function must not return before it has
    // run. It takes the time itself, which keeps the waiting thread's wake-up delay out of the
    // result.
    panel.start(c, [&](int, PanelProcess::StartResult r) {
        std::lock_guard g(m);
        ready = Clock::now();
        ok = r.ok();
        done = true;
        cv.notify_all();
    });
    std::unique_lock g(m);
    // The predicate covers a report that arrives before the wait begins, as well as spurious
    // wake-ups.
    cv.wait(g, [&] { return done; });
    g.unlock();
    // Stopping happens after both times are taken, so it adds nothing to the result, and it comes
    // before the caller starts the direct studio.
    panel.stopBlocking(3);
    return ok ? ms(ready - begun) : -1;
}

// Runs the studio without PanelProcess managing it, but with the environment PanelProcess builds,
// and returns the milliseconds from spawn to the first 200, or -1.
double ownStart(const test::StudioRig& rig, int port) {
    const std::string python = (rig.venv() / "bin/python3.11").string();
    const std::string importer = (std::filesystem::path(AMBRELLE_SOURCE_RESOURCES) / "studio_import.py").string();
    const std::string script = (rig.code() / "mlx_ltx_panel.py").string();
    PanelProcess::Config c;
    c.code = rig.code();
    c.venv = rig.venv();
    c.home = rig.home();
    auto env = PanelProcess::environment(c, port);
    std::vector<std::string> envStrings;
    for (auto& [k, v] : env) envStrings.push_back(k + "=" + v);
    std::vector<char*> envp;
    // Pointers are taken only once envStrings is complete, since a later push_back could move the
    // strings.
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    const char* argv[] = {python.c_str(), importer.c_str(), script.c_str(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    // Must follow the open of descriptor 1, so that errors go to /dev/null too.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawn_file_actions_addchdir_np(&fa, rig.code().c_str());
    pid_t pid = 0;
    auto begun = Clock::now();
    if (posix_spawn(&pid, python.c_str(), &fa, nullptr, const_cast<char**>(argv), envp.data()) != 0) return -1;
    posix_spawn_file_actions_destroy(&fa);
    platform::Http::Request r;
    r.url = "http://127.0.0.1:" + std::to_string(port) + "/";
    r.useProxy = false;
    r.followRedirects = false;
    r.timeoutSeconds = 2;
    double took = -1;
    // Failed requests and other statuses are simply retried. After 20 seconds took stays -1, and
    // the child is still terminated and reaped below.
    while (ms(Clock::now() - begun) < 20000) {
        if (platform::Http::send(r).status == 200) {
            took = ms(Clock::now() - begun);
            break;
        }
        // Polling makes the reading late by roughly this pause plus one request, which slightly
        // lowers the computed overhead.
        usleep(1000);
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return took;
}

void BM_StudioStartHostOverhead(benchmark::State& state) {
    test::StudioRig rig;
    if (!rig.ok()) {
        state.SkipWithError("no python3.11 venv");
        return;
    }
    PanelProcess panel;
    PanelProcess::Tuning t;
    // Gives each run a block of 20 ports chosen by process id: 1234 gives 234 * 20 + 10000 =
    // 14680, up to 14699. The highest block ends at 29999. Ids that differ by a multiple of 1000
    // share a block.
    t.firstPort = 10000 + int(::getpid() % 1000) * 20;
    t.lastPort = t.firstPort + 19;
    panel.setTuningForTesting(t);
    PanelProcess::Config c;
    c.code = rig.code();
    c.venv = rig.venv();
    c.home = rig.home();
    std::vector<double> host, own, overhead;
    for (auto _ : state) {
        double h = hostStart(panel, c);
        // Runs after hostStart has stopped its studio, and looks for a port in the same block.
        double o = ownStart(rig, *PanelProcess::freePort(t.firstPort, t.lastPort));
        if (h < 0 || o < 0) {
            state.SkipWithError("a studio start failed");
            return;
        }
        host.push_back(h);
        own.push_back(o);
        // Subtracted round by round: 900 ms through the panel and 800 ms directly gives 100 ms.
        // Noise can make a single value negative.
        overhead.push_back(h - o);
    }
    state.counters["host_ms"] = median(host);
    state.counters["studio_ms"] = median(own);
    // The median of the differences, which need not equal the difference of the two medians above.
    state.counters["overhead_ms"] = median(overhead);
    std::printf("studio start: median start-to-ready %.1f ms, stand-in's own time to first 200 %.1f ms, "
                "host overhead %.1f ms (target <= 150 ms)\n",
                median(host), median(own), median(overhead));
}
// Nine rounds, so each median is the fifth sample in sorted order.
BENCHMARK(BM_StudioStartHostOverhead)->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
