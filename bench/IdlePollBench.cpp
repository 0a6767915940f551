// Idle cost of the host while the studio idles: CPU time of this process during the native
// status poll against the real stand-in studio, as a fraction of one core (target below 0.2%).
// AMBRELLE_BENCH_SECONDS shortens the 60 s window.
#include <sys/resource.h>

#include <benchmark/benchmark.h>
#include <glib.h>

#include <chrono>
#include <cstdlib>

#include "app/AppModel.hpp"
#include "studio/RenderMonitor.hpp"
#include "support/StudioStandIn.hpp"

using namespace ambrelle;

namespace {

// Runs the GLib main loop the way the application does (blocking in poll), for `seconds`.
void runMainLoop(double seconds) {
    GMainLoop* ml = g_main_loop_new(nullptr, FALSE);
    g_timeout_add(static_cast<guint>(seconds * 1000), [](gpointer p) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(p));
        return G_SOURCE_REMOVE;
    }, ml);
    g_main_loop_run(ml);
    g_main_loop_unref(ml);
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

void IdleStatusPoll(benchmark::State& state) {
    const char* env = std::getenv("AMBRELLE_BENCH_SECONDS");
    const double window = env ? std::atof(env) : 60.0;
    test::StudioStandIn studio;
    if (!studio.ready()) {
        state.SkipWithError("stand-in studio did not start");
        return;
    }
    auto& model = AppModel::shared();
    for (auto _ : state) {
        model.port.set(studio.port());
        model.phase.set(Phase::running("http://127.0.0.1:" + std::to_string(studio.port()) + "/"));
        model.startStatusPoll();
        runMainLoop(1);  // first answer in, before measuring
        const int reads0 = RenderMonitor::shared().nativeReads();
        const double cpu0 = cpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        runMainLoop(window);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double cpu = cpuSeconds() - cpu0;
        model.statusTimer.reset();
        state.counters["core_fraction_pct"] = 100.0 * cpu / wall;
        state.counters["cpu_ms"] = cpu * 1000.0;
        state.counters["native_reads"] = RenderMonitor::shared().nativeReads() - reads0;
        state.SetIterationTime(wall);
    }
}

}  // namespace

BENCHMARK(IdleStatusPoll)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
