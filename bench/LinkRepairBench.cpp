// Link repair after a move over a store of 100,000 model files in the cache layout (blobs and
// their snapshot links), 1% of the links left dangling with absolute paths into the store's old
// place, through ModelStore::repairMovedLinks, against `find <store> -xtype l` over the same
// store. The broken links are put back before each round; one find runs first to warm the
// caches. Target: median ratio at most 3.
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
#include "platform/AtomicFile.hpp"
#include "setup/ModelLinks.hpp"
#include "support/TempDir.hpp"

namespace fs = std::filesystem;
using namespace ambrelle;
using ambrelle::test::ScopedEnv;
using ambrelle::test::TempDir;
using bench::Clock;
using bench::median;
using bench::ms;

extern char** environ;

namespace {

// Only decides whether the printed summary ends in MISSED; a ratio above it does not fail the
// benchmark.
constexpr double kTarget = 3.0;
constexpr int kRepos = 1000;
constexpr int kFilesPerRepo = 100;  // 100,000 files
constexpr int kBrokenEvery = 100;   // 1% of the links

// A 64-digit hex name that is the same on every run: 8 digits of repo, then the file number
// scrambled and zero-padded to 56. The product wraps at 32 bits, and because the multiplier is
// odd, different files still get different names.
std::string sha(int repo, int file) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "%08x%056x", static_cast<unsigned>(repo), static_cast<unsigned>(file * 2654435761u));
    return buf;
}

struct Layout {
    fs::path store;
    std::string previous;  // the store's old place
    // The links that dangle, with the absolute text into the old place.
    std::vector<std::pair<fs::path, std::string>> broken;
};

// Writes the blobs and the healthy links. Links meant to dangle are only recorded in l.broken, so
// breakLinks must run before they exist on disk.
bool makeStore(Layout& l) {
    std::error_code ec;
    for (int r = 0; r < kRepos; ++r) {
        const std::string repo = "models--org--model-" + std::to_string(r);
        // The first 40 digits are the repo number and padding zeros, so the revision is unique per
        // repo and the file argument has no effect on it.
        const std::string rev = sha(r, -1).substr(0, 40);
        const fs::path rd = l.store / repo;
        // Errors from creating folders are not checked here; a missing folder shows up as a failed
        // open or symlink below.
        fs::create_directories(rd / "blobs", ec);
        fs::create_directories(rd / "snapshots" / rev, ec);
        for (int f = 0; f < kFilesPerRepo; ++f) {
            const std::string blob = sha(r, f);
            const fs::path b = rd / "blobs" / blob;
            int fd = ::open(b.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0) return false;
            const std::string body = "weights " + std::to_string(r) + "/" + std::to_string(f) + "\n";
            const bool ok = ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
            if (::close(fd) != 0 || !ok) return false;
            const fs::path at = rd / "snapshots" / rev / ("part-" + std::to_string(f) + ".safetensors");
            // With 100 files per repo this picks file 0 of each repo, giving 1,000 dangling links
            // out of 100,000.
            if ((r * kFilesPerRepo + f) % kBrokenEvery == 0) {
                // Only the store prefix is out of date: the same repo and blob name exist under
                // l.store, so each of these links has a valid target to be repaired to.
                l.broken.push_back({at, l.previous + "/" + repo + "/blobs/" + blob});
            } else if (::symlink(("../../blobs/" + blob).c_str(), at.c_str()) != 0) {
                return false;
            }
        }
    }
    return true;
}

// Puts every recorded link back to its dangling text, whether it is absent, as in the first round,
// or was repaired since. The unlink has to come first because symlink refuses an existing name,
// and its own failure on an absent link does not matter.
bool breakLinks(const Layout& l) {
    for (const auto& [at, text] : l.broken) {
        ::unlink(at.c_str());
        if (::symlink(text.c_str(), at.c_str()) != 0) return false;
    }
    return true;
}

// Returns the wall time of one find run in milliseconds, or -1 when it cannot be spawned or exits
// with an error.
double findDangling(const fs::path& store) {
    std::vector<std::string> args = {"find", store.string(), "-xtype", "l"};
    std::vector<char*> argv;
    // These pointers refer into args, which must stay unchanged until the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The list of dangling links is discarded, so terminal or pipe speed does not enter the
    // timing.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    // The clock covers process start and exit as well as the walk over the store.
    const auto t0 = Clock::now();
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, "find", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double took = ms(Clock::now() - t0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took : -1;
}

void BM_LinkRepair(benchmark::State& state) {
    TempDir tmp;
    const fs::path home = tmp / "home";
    // The environment overrides and the temporary folder last until this function returns, so they
    // cover every round.
    ScopedEnv roots("AMBRELLE_VOLUME_ROOTS", (tmp / "vols").string());
    ScopedEnv account("HOME", (tmp / "account").string());
    Layout l;
    l.store = tmp / "vols" / "T7" / "Ambrelle Models";
    l.previous = (tmp / "vols" / "Old" / "Ambrelle Models").string();
    std::error_code ec;
    fs::create_directories(l.store, ec);
    fs::create_directories(home, ec);
    fs::create_directory_symlink(l.store, home / "models", ec);
    // previous_path is the same string that starts each dangling link's text, which ties those
    // links to the recorded move.
    platform::writeJsonAtomically(ModelStore::record(home), {{"path", l.store.string()}, {"drive", "T7"},
                                                             {"previous_path", l.previous},
                                                             {"moved_at", "2026-01-01T00:00:00Z"}});
    if (!makeStore(l)) {
        state.SkipWithError("could not write the store");
        return;
    }
    if (findDangling(l.store) < 0) {  // warm-up
        state.SkipWithError("find failed");
        return;
    }

    std::vector<double> repair, find, ratio;
    size_t repaired = 0, unrepaired = 0;
    int round = 0;
    for (auto _ : state) {
        if (!breakLinks(l)) {
            state.SkipWithError("could not break the links");
            return;
        }
        double r = 0, f = 0;
        // Times the repair alone; reading the report's counts happens after the clock stops. The
        // counts are overwritten each round, so the summary prints those of the last one.
        auto repairSide = [&] {
            const auto t0 = Clock::now();
            auto report = ModelStore::repairMovedLinks(home);
            r = ms(Clock::now() - t0);
            repaired = report.repaired.size();
            unrepaired = report.unrepaired.size();
        };
        // find sees the broken links whichever side goes first; it only reads.
        if (round++ % 2 == 0) {
            // Even rounds run find first, odd rounds the repair, so neither side always benefits
            // from what the other left in the caches.
            f = findDangling(l.store);
            repairSide();
        } else {
            repairSide();
            // The repair has just changed these links, so they are broken again to give find the
            // same store as in the other order.
            breakLinks(l);
            f = findDangling(l.store);
        }
        // Every dangling link must have been repaired, otherwise a repair that skipped work would
        // look fast. This also keeps a failed find's -1 out of the ratio.
        if (f < 0 || repaired != l.broken.size()) {
            state.SkipWithError("find failed or the repair missed links");
            return;
        }
        repair.push_back(r);
        find.push_back(f);
        // Each repair is compared with the find of its own round, so drift between rounds affects
        // both. 240 ms against 120 ms gives 2.0.
        ratio.push_back(r / f);
    }
    const double r = median(ratio);
    state.counters["repair_ms"] = median(repair);
    state.counters["find_ms"] = median(find);
    state.counters["ratio"] = r;
    std::printf("link repair over %d files and their links (%zu dangling, %zu repaired, %zu unrepaired):\n"
                "median repair %.0f ms, find -xtype l %.0f ms over %zu rounds\n"
                "ratio %.2f (target <= %.2f)%s\n",
                kRepos * kFilesPerRepo, l.broken.size(), repaired, unrepaired, median(repair), median(find),
                repair.size(), r, kTarget, r <= kTarget ? "" : "  MISSED");
}
// The library's own time per iteration also includes breaking the links and running find; the
// counters hold the separate figures. Five rounds make the median an actual sample.
BENCHMARK(BM_LinkRepair)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
