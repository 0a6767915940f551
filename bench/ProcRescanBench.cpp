// One worker rescan (the leader's identity check plus its descendants, followed by children links)
// with at least 1,000 processes on the machine. Target: at most 5 ms.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "studio/ProcTree.hpp"

using namespace ambrelle;

namespace {

size_t processCount() {
    size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator("/proc")) {
        auto name = e.path().filename().string();
        if (!name.empty() && std::all_of(name.begin(), name.end(), ::isdigit)) ++n;
    }
    return n;
}

pid_t spawn(const std::vector<const char*>& argv) {
    pid_t pid = 0;
    std::vector<char*> a;
    for (auto* s : argv) a.push_back(const_cast<char*>(s));
    a.push_back(nullptr);
    if (posix_spawnp(&pid, a[0], nullptr, nullptr, a.data(), environ) != 0) return -1;
    return pid;
}

void BM_WorkerRescan(benchmark::State& state) {
    // A studio-like leader with a few workers, and idle processes until the table holds 1,000.
    std::vector<pid_t> mine;
    pid_t leader = spawn({"sh", "-c", "sleep 120 & sleep 120 & sleep 120 & wait"});
    mine.push_back(leader);
    while (processCount() < 1000) {
        pid_t p = spawn({"sleep", "120"});
        if (p < 0) break;
        mine.push_back(p);
    }
    usleep(200000);
    auto rec = ProcTree::info(leader);
    size_t found = 0;
    for (auto _ : state) {
        bool alive = rec && ProcTree::alive(*rec);
        auto below = ProcTree::descendantsByLinks(leader);
        found = below.size();
        benchmark::DoNotOptimize(alive);
    }
    const size_t total = processCount();
    state.counters["processes"] = double(total);
    state.counters["descendants"] = double(found);
    // For comparison: the same question answered from a whole-table read.
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) benchmark::DoNotOptimize(ProcTree::descendants(leader));
    const double tableMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / 20;
    state.counters["table_read_ms"] = tableMs;
    for (pid_t p : mine) ::kill(p, SIGKILL);
    ::kill(-leader, SIGKILL);
    for (pid_t p : mine) ::waitpid(p, nullptr, 0);
    std::printf("worker rescan over %zu processes: see the time per iteration above (target <= 5 ms)\n", total);
}
BENCHMARK(BM_WorkerRescan)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
