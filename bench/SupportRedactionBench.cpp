// Redaction and size fitting of a support diagnostics document of 256 KiB whose every line carries
// personal data (home and scratch paths, e-mail addresses, ids, tokens, prompts, the user's name):
// the whole text scrubbed, then the document built from it (error lines scrubbed and cut, the
// studio's jobs scrubbed) and fitted to its size limit. Target: median under 20 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchClock.hpp"
#include "support/SupportDiagnostics.hpp"

using namespace ambrelle;
using bench::Clock;
using bench::median;
using bench::ms;
using nlohmann::json;

namespace {

constexpr double kTargetMs = 20;
constexpr size_t kBytes = 256 * 1024;
const std::string kHome = "/home/annabel";
const std::string kUser = "annabel";

std::string denseLog() {
    const char* lines[] = {
        "ERROR open /home/annabel/Pictures/holiday/beach-%d.png failed for annabel.berg@example.org",
        "render %d failed: prompt \"a castle at dusk\" too long",
        "job 123E4567-E89B-12D3-A456-4266141740%02d crashed reading /tmp/ambrelle-%d/frame.exr",
        "could not read /media/annabel/USB STICK/cv-%d.pdf (token ghp_abcdefghijklmnop%d)",
        "fatal: /run/media/annabel/Backup/taxes-%d.ods: permission refused by hf_ABCDEFGHIJKLMNOP",
        "warning %d: key sk_live_0123456789abcdef0123456789abcdef0123 rejected for /mnt/data/annabel",
        "model load %d traceback at /home/bob/.cache/huggingface/hub/models--x/blobs/abcdef0123456789abcdef",
        "annabel_backup %d wrote /home/annabel/Documents/letters/to-my-doctor.txt ok",
    };
    std::string out;
    for (int i = 0; out.size() < kBytes; ++i) {
        char buf[512];
        std::snprintf(buf, sizeof buf, lines[i % 8], i, i % 100);
        out += buf;
        out += '\n';
    }
    out.resize(kBytes);
    return out;
}

json studioDiagnostics(const std::string& log) {
    json jobs = json::array();
    for (int i = 0; i < 10; ++i)
        jobs.push_back({{"id", "job-" + std::to_string(i)}, {"prompt", "secret words"},
                        {"error", log.substr(static_cast<size_t>(i) * 4000, 600)}, {"seconds", 12.5 + i}});
    return {{"diagnostics", {{"jobs", jobs}, {"recent_errors", json::array({log.substr(0, 300)})}}}};
}

void BM_SupportRedaction(benchmark::State& state) {
    const std::string log = denseLog();
    const json studio = studioDiagnostics(log);
    SupportSystem system;
    std::vector<double> times;
    size_t scrubbedBytes = 0, documentBytes = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const std::string scrubbed = SupportDiagnostics::scrub(log, false, kHome, kUser);
        json doc = SupportDiagnostics::build(system, log, std::nullopt, kHome, kUser, std::string("render"), studio);
        times.push_back(ms(Clock::now() - t0));
        scrubbedBytes = scrubbed.size();
        documentBytes = SupportDiagnostics::measuredSize(doc);
        benchmark::DoNotOptimize(doc);
        if (scrubbed.find("annabel") != std::string::npos || scrubbed.find("beach-") != std::string::npos) {
            state.SkipWithError("personal data left in the scrubbed text");
            return;
        }
    }
    const double m = median(times);
    state.counters["median_ms"] = m;
    std::printf("redaction of %zu bytes of dense personal data (%zu left) and the document fitted to %zu bytes:\n"
                "median %.2f ms over %zu rounds (target < %.0f ms)%s\n",
                kBytes, scrubbedBytes, documentBytes, m, times.size(), kTargetMs, m < kTargetMs ? "" : "  MISSED");
}
BENCHMARK(BM_SupportRedaction)->Iterations(21)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
