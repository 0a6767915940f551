// The app's overhead on an install: a plan run and an install run of the bundle's bootstrap.sh
// through Bootstrapper (lines to the central model, logs written, the GLib loop turning) against
// the same two runs of `bash bootstrap.sh` started by hand with the same environment and command
// line, output drained from a pipe. A fresh home each round. Target: median ratio at most 1.1.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchClock.hpp"
#include "app/AppModel.hpp"
#include "platform/MainLoop.hpp"
#include "setup/Bootstrapper.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle;
using ambrelle::test::ScopedEnv;
using ambrelle::test::TempDir;
using bench::Clock;
using bench::median;
using bench::ms;

namespace {

constexpr double kTarget = 1.1;

// The runner's own environment for a plan (planning) or an install run.
Bootstrapper::Env runEnv(bool planning) {
    return Bootstrapper::environment(AppModel::shared().setupEnv(false, planning));
}

// One run through the app's runner; false when it did not finish well.
bool viaApp(const std::string& mode, bool planning) {
    bool done = false, ok = false;
    std::string message;
    Bootstrapper::run(AppModel::shared(), mode, AppModel::shared().setupEnv(false, planning),
                      [&](bool o, const std::string& m) {
                          ok = o;
                          message = m;
                          done = true;
                      });
    if (!platform::MainLoop::shared().runUntil([&] { return done; }, 60) || !ok) {
        std::fprintf(stderr, "%s through the runner failed: %s\n", mode.c_str(), message.c_str());
        return false;
    }
    return true;
}

// The same run by hand: bash <script> <mode>, stdin from /dev/null, output drained.
bool byHand(const std::string& mode, const Bootstrapper::Env& env) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    std::vector<std::string> args = {"/bin/bash", Bootstrapper::scriptURL().string(), mode};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envs;
    for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, "/bin/bash", &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return false;
    }
    char buf[65536];
    while (::read(fds[0], buf, sizeof buf) > 0) {
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Home {
    TempDir tmp;
    ScopedEnv home{"AMBRELLE_HOME", (tmp / "home").string()};
    ScopedEnv user{"HOME", (tmp / "user").string()};
};

// Plan + install through the runner, in ms; negative on failure.
double appRound() {
    Home h;
    auto t0 = Clock::now();
    if (!viaApp("plan", true) || !viaApp("install", false)) return -1;
    return ms(Clock::now() - t0);
}

double handRound() {
    Home h;
    // Both environments are built before the clock starts; the runner builds its own inside.
    auto planEnv = runEnv(true);
    auto t0 = Clock::now();
    if (!byHand("plan", planEnv)) return -1;
    auto installEnv = runEnv(false);  // after the plan, as the app builds it
    auto t1 = Clock::now();
    if (!byHand("install", installEnv)) return -1;
    return ms(Clock::now() - t1) + ms(t1 - t0);
}

void BM_SetupInstallOverhead(benchmark::State& state) {
    ScopedEnv rate("AMBRELLE_TEST_RATE", "4000000000");
    ScopedEnv models("AMBRELLE_MODELS", nullptr);
    Bootstrapper::resetForTesting();
    std::vector<double> app, hand, ratio;
    int round = 0;
    for (auto _ : state) {
        // Alternate which side goes first so neither always meets a warmer cache.
        double a, h;
        if (round++ % 2 == 0) {
            a = appRound();
            h = handRound();
        } else {
            h = handRound();
            a = appRound();
        }
        if (a < 0 || h < 0) {
            state.SkipWithError("a setup run failed");
            return;
        }
        app.push_back(a);
        hand.push_back(h);
        ratio.push_back(a / h);
    }
    Bootstrapper::stopAllForQuit();
    const double r = median(ratio);
    state.counters["app_ms"] = median(app);
    state.counters["by_hand_ms"] = median(hand);
    state.counters["ratio"] = r;
    std::printf("setup plan + install: median through the runner %.1f ms, by hand %.1f ms over %zu rounds\n"
                "ratio %.2f (target <= %.2f)%s\n",
                median(app), median(hand), app.size(), r, kTarget, r <= kTarget ? "" : "  MISSED");
}
BENCHMARK(BM_SetupInstallOverhead)->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
