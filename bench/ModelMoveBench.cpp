// A move of a 2 GiB model store (a few files of hundreds of MiB, a few thousand small ones, in the
// setup script's cache layout with snapshot links) through ModelStore::copyAll and finish, the
// check included, against two baselines between the same two file systems, all in one run:
//   - the safe move by hand: `cp -a`, `sync`, `diff -r`, and `rm -rf` of the old copy where the
//     app removes one too (on the way to the drive). Target: the move no slower, ratio <= 1.0.
//   - the disk's limit: the same number of bytes written with O_DIRECT, flushed, then read back
//     with O_DIRECT, one large file. Target: ratio <= 1.2.
// Rounds go from the home folder to a drive and back, and the order of the three sides turns
// from round to round. One warm-up copy runs first, so every side reads a warm source.
//
// AMBRELLE_BENCH_DIR holds the home folder (default: a temporary folder), AMBRELLE_BENCH_DRIVE the
// drive side (default: beside the home folder). Each needs 9 GB free, else the benchmark is skipped.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BenchClock.hpp"
#include "setup/ModelStoreMove.hpp"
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

constexpr double kTargetByHand = 1.0;
constexpr double kTargetDisk = 1.2;
constexpr std::int64_t kNeedFree = 9000000000;
constexpr std::int64_t MiB = 1024 * 1024;

std::int64_t freeBytes(const fs::path& p) {
    struct statvfs s {};
    if (::statvfs(p.c_str(), &s) != 0) return 0;
    return static_cast<std::int64_t>(s.f_bavail) * static_cast<std::int64_t>(s.f_frsize);
}

bool run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Pseudo-random bytes, so no layer below can shortcut runs of zeros.
const std::vector<char>& noise() {
    static std::vector<char> buf = [] {
        std::vector<char> b(8 * MiB);
        std::uint64_t x = 0x9E3779B97F4A7C15ull;
        for (size_t i = 0; i < b.size(); i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            std::memcpy(b.data() + i, &x, 8);
        }
        return b;
    }();
    return buf;
}

bool writeBytes(const fs::path& p, std::int64_t n, std::int64_t seed) {
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const auto& b = noise();
    std::int64_t off = (seed * 4099) % static_cast<std::int64_t>(b.size() / 2);
    bool ok = true;
    while (n > 0 && ok) {
        const std::int64_t k = std::min<std::int64_t>(n, static_cast<std::int64_t>(b.size()) - off);
        ok = ::write(fd, b.data() + off, static_cast<size_t>(k)) == k;
        n -= k;
        off = 0;
    }
    return ::close(fd) == 0 && ok;
}

std::string hexName(std::int64_t i) {
    char buf[72];
    std::uint64_t a = 0xcbf29ce484222325ull ^ static_cast<std::uint64_t>(i);
    std::string s;
    for (int k = 0; k < 4; ++k) {
        a = a * 0x100000001b3ull + 0x9E3779B97F4A7C15ull;
        std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(a));
        s += buf;
    }
    return s;
}

struct Store {
    std::int64_t bytes = 0;
    int files = 0;
    int links = 0;
};

// The cache layout the setup script writes: hub/models--<org>--<name>/{blobs/<sha>,
// snapshots/<rev>/<file> -> ../../blobs/<sha>, refs/main}, and <pack> -> the snapshot folder.
bool makeStore(const fs::path& models, Store& st) {
    struct Repo {
        std::string pack;
        std::vector<std::pair<std::string, std::int64_t>> files;
    };
    std::vector<Repo> repos = {
        {"video-base", {{"model-00001-of-00002.safetensors", 640 * MiB}, {"model-00002-of-00002.safetensors", 384 * MiB},
                        {"config.json", 2300}, {"model.safetensors.index.json", 41000}}},
        {"text-encoder", {{"model.safetensors", 512 * MiB}, {"tokenizer.json", 9 * MiB / 2}, {"config.json", 1800}}},
        {"vae", {{"vae.safetensors", 256 * MiB}, {"config.json", 900}}},
    };
    // Many small files: adapters and their sidecars, two folders deep in the snapshot.
    Repo loras{"adapters", {}};
    for (int i = 0; i < 2400; ++i) {
        const std::string dir = "set" + std::to_string(i / 100) + "/";
        const std::int64_t n = 1024 + (static_cast<std::int64_t>(i) * 7919) % 200000;
        loras.files.push_back({dir + "adapter-" + std::to_string(i) + (i % 3 ? ".safetensors" : ".json"), n});
    }
    repos.push_back(std::move(loras));

    std::error_code ec;
    std::int64_t blob = 0;
    for (auto& r : repos) {
        const std::string repoDir = "models--ambrelle-models--" + r.pack;
        const fs::path rd = models / "hub" / repoDir;
        const std::string rev = hexName(1000 + blob).substr(0, 40);
        fs::create_directories(rd / "blobs", ec);
        fs::create_directories(rd / "refs", ec);
        for (auto& [file, n] : r.files) {
            const std::string sha = hexName(++blob);
            if (!writeBytes(rd / "blobs" / sha, n, blob)) return false;
            const fs::path at = rd / "snapshots" / rev / file;
            fs::create_directories(at.parent_path(), ec);
            std::string up = "../../";
            for (char c : file)
                if (c == '/') up += "../";
            fs::create_symlink(up + "blobs/" + sha, at, ec);
            if (ec) return false;
            st.bytes += n;
            ++st.files;
            ++st.links;
        }
        if (!writeBytes(rd / "refs" / "main", 40, blob)) return false;
        fs::create_directory_symlink("hub/" + repoDir + "/snapshots/" + rev, models / r.pack, ec);
        if (ec) return false;
        st.links += 1;
    }
    return true;
}

// The app's move of the store to `dest`, check and switch included; ms, negative on failure.
double appMove(const fs::path& home, const fs::path& dest, double& copyMs) {
    const fs::path src = ModelStore::source(home);
    std::atomic<bool> stopFlag{false};
    auto lastReport = Clock::now();
    std::int64_t reported = 0;
    // The app's throttle: a report at most every 0.25 s, or at the end.
    auto progress = [&](std::int64_t done, std::int64_t total) {
        const auto now = Clock::now();
        if (now - lastReport > std::chrono::milliseconds(250) || done == total) {
            lastReport = now;
            reported = done;
        }
    };
    try {
        const auto t0 = Clock::now();
        ModelStore::copyAll(src, dest, progress, [&] { return stopFlag.load(); });
        const auto t1 = Clock::now();
        ModelStore::finish(dest, src, home);
        copyMs = ms(t1 - t0);
        return ms(Clock::now() - t0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "move failed: %s\n", ModelStore::describe(e).c_str());
        return -1;
    }
}

// The careful user's move: copy, flush, compare, and remove the old copy when asked to.
double byHandMove(const fs::path& from, const fs::path& to, bool removeOld) {
    const auto t0 = Clock::now();
    if (!run({"cp", "-a", from.string(), to.string()})) return -1;
    ::sync();
    if (!run({"diff", "-r", "-q", "--no-dereference", from.string(), to.string()})) return -1;
    double t = ms(Clock::now() - t0);
    // The old copy must stay for the next round: the copy just made is removed instead, the same tree.
    const auto t1 = Clock::now();
    if (!run({"rm", "-rf", to.string()})) return -1;
    if (removeOld) t += ms(Clock::now() - t1);
    ::sync();
    return t;
}

// The disk's own limit: `bytes` written past the page cache and read back the same way.
double diskLimit(const fs::path& dir, std::int64_t bytes, bool& direct) {
    const fs::path f = dir / "direct-io.bin";
    constexpr size_t chunk = 8 * MiB;
    void* mem = nullptr;
    if (::posix_memalign(&mem, 4096, chunk) != 0) return -1;
    std::unique_ptr<void, void (*)(void*)> buf(mem, std::free);
    std::memcpy(mem, noise().data(), chunk);
    const std::int64_t total = (bytes + chunk - 1) / chunk * chunk;
    const auto t0 = Clock::now();
    int fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_DIRECT, 0644);
    direct = fd >= 0;
    // A file system without O_DIRECT (tmpfs): plain writes, flushed and dropped from the cache.
    if (!direct) fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    bool ok = true;
    for (std::int64_t done = 0; ok && done < total; done += chunk)
        ok = ::write(fd, mem, chunk) == static_cast<ssize_t>(chunk);
    ok = ok && ::fdatasync(fd) == 0;
    if (!direct) ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
    fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC | (direct ? O_DIRECT : 0));
    if (fd < 0) return -1;
    for (std::int64_t done = 0; ok && done < total; done += chunk)
        ok = ::read(fd, mem, chunk) == static_cast<ssize_t>(chunk);
    ::close(fd);
    const double t = ms(Clock::now() - t0);
    std::error_code ec;
    fs::remove(f, ec);
    return ok ? t : -1;
}

void BM_ModelMove(benchmark::State& state) {
    std::optional<TempDir> own;
    fs::path base;
    if (const char* d = std::getenv("AMBRELLE_BENCH_DIR")) {
        base = fs::path(d) / ("ambrelle-move-bench-" + std::to_string(::getpid()));
    } else {
        own.emplace();
        base = own->path();
    }
    fs::path driveSide = base / "vols";
    if (const char* d = std::getenv("AMBRELLE_BENCH_DRIVE"))
        driveSide = fs::path(d) / ("ambrelle-move-bench-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::create_directories(base, ec);
    fs::create_directories(driveSide, ec);
    struct Cleanup {
        fs::path a, b;
        ~Cleanup() {
            std::error_code e;
            fs::remove_all(a, e);
            fs::remove_all(b, e);
        }
    } cleanup{base, driveSide};

    for (const auto& p : {base, driveSide}) {
        const std::int64_t free = freeBytes(p);
        if (free < kNeedFree) {
            std::printf("model move: skipped, %.1f GB free at %s (needs 6 GB)\n", free / 1e9, p.c_str());
            state.SkipWithError("not enough free space");
            return;
        }
    }
    ScopedEnv roots("AMBRELLE_VOLUME_ROOTS", driveSide.string());
    const fs::path home = base / "home";
    const fs::path models = home / "models";
    Store st;
    if (!makeStore(models, st)) {
        state.SkipWithError("could not write the store");
        return;
    }
    ::sync();

    // Warm-up: one copy reads the whole store into the page cache.
    const fs::path warm = driveSide / "warm-up";
    if (!run({"cp", "-a", models.string(), warm.string()})) {
        state.SkipWithError("cp -a failed");
        return;
    }
    fs::remove_all(warm, ec);
    ::sync();

    const fs::path drive = ModelStore::destination(driveSide / "T7");
    std::vector<double> app, copy, hand, disk, byHand, byDisk;
    bool direct = true;
    int round = 0;
    for (auto _ : state) {
        // Odd rounds go to the drive, even rounds back to the home folder.
        const bool toDrive = round % 2 == 0;
        const fs::path dest = toDrive ? drive : ModelStore::incoming(home);
        const fs::path destSide = toDrive ? driveSide : home;
        double a = -1, h = -1, d = -1, copyMs = 0;
        auto appSide = [&] {
            a = appMove(home, dest, copyMs);
            ::sync();
        };
        auto handSide = [&] { h = byHandMove(ModelStore::source(home), destSide / "by-hand", toDrive); };
        auto diskSide = [&] { d = diskLimit(destSide, st.bytes, direct); };
        std::vector<std::function<void()>> sides = {appSide, handSide, diskSide};
        std::rotate(sides.begin(), sides.begin() + round % 3, sides.end());
        for (auto& side : sides) side();
        // Back at home the drive keeps its copy; it goes before the next round.
        if (!toDrive) fs::remove_all(drive, ec);
        ::sync();
        ++round;
        if (a < 0 || h < 0 || d < 0) {
            state.SkipWithError("a side failed");
            return;
        }
        app.push_back(a);
        copy.push_back(copyMs);
        hand.push_back(h);
        disk.push_back(d);
        byHand.push_back(a / h);
        byDisk.push_back(a / d);
    }
    const double rh = median(byHand), rd = median(byDisk);
    state.counters["app_ms"] = median(app);
    state.counters["by_hand_ms"] = median(hand);
    state.counters["disk_ms"] = median(disk);
    state.counters["ratio_by_hand"] = rh;
    state.counters["ratio_disk"] = rd;
    std::printf("model move of %.2f GiB (%d files, %d links), medians over %zu rounds, to the drive and back:\n"
                "move %.0f ms (copy and check %.0f ms); by hand (cp -a, sync, diff -r, rm -rf) %.0f ms; "
                "disk limit (%s) %.0f ms\n"
                "ratio to the move by hand %.2f (target <= %.2f)%s\n"
                "ratio to the disk limit %.2f (target <= %.2f)%s\n",
                st.bytes / double(1024 * MiB), st.files, st.links, app.size(), median(app), median(copy),
                median(hand), direct ? "O_DIRECT write and read back" : "no O_DIRECT here: flushed and dropped",
                median(disk), rh, kTargetByHand, rh <= kTargetByHand ? "" : "  MISSED", rd, kTargetDisk,
                rd <= kTargetDisk ? "" : "  MISSED");
}
BENCHMARK(BM_ModelMove)->Iterations(6)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
