// The update mirror serving a large finished download on loopback, against nginx serving the same
// file, both read with curl (target: at least 0.8 of nginx's throughput); and a download that
// drops every few megabytes, resumed without re-fetching a byte it had. AMBRELLE_BENCH_MB
// changes the 200 MB file size.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "BenchClock.hpp"
#include "platform/Crypto.hpp"
#include "support/StudioRig.hpp"
#include "support/TempDir.hpp"
#include "support/UpdateFeedServer.hpp"
#include "updates/UpdateMirror.hpp"

using namespace ambrelle;

namespace {

std::int64_t fileMB() {
    const char* e = std::getenv("AMBRELLE_BENCH_MB");
    return e ? std::max(1, std::atoi(e)) : 200;
}

void makeFile(const std::filesystem::path& p, std::int64_t bytes) {
    std::ofstream out(p, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 13);
    for (std::int64_t left = bytes; left > 0; left -= static_cast<std::int64_t>(block.size()))
        out.write(block.data(), static_cast<std::streamsize>(std::min<std::int64_t>(left, block.size())));
}

// Bytes per second curl reads from the URL, only for reads of all `expect` bytes; the median of three.
double curlSpeed(const std::string& url, std::int64_t expect) {
    std::vector<double> speeds;
    for (int i = 0; i < 3; ++i) {
        const std::string cmd = "curl -s -o /dev/null -w '%{speed_download} %{size_download}' '" + url + "'";
        FILE* p = ::popen(cmd.c_str(), "r");
        double speed = 0, size = 0;
        if (p && std::fscanf(p, "%lf %lf", &speed, &size) == 2 && static_cast<std::int64_t>(size) == expect)
            speeds.push_back(speed);
        if (p) ::pclose(p);
    }
    return bench::median(speeds);
}

int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

void MirrorVersusNginx(benchmark::State& state) {
    test::TempDir dir;
    const std::int64_t total = fileMB() << 20;
    const std::string remote = "https://releases.invalid/Ambrelle-9.9.9.tar.zst";
    UpdateMirror mirror;
    mirror.cacheOverride = dir / "cache";
    std::filesystem::create_directories(mirror.cacheOverride);
    // A download finished in an earlier run: the mirror serves it without fetching.
    const std::string id = platform::Crypto::sha256Hex(remote + "|" + std::to_string(total)).substr(0, 20);
    makeFile(mirror.cacheOverride / (id + ".part"), total);
    std::filesystem::create_directories(dir / "www");
    std::filesystem::create_hard_link(mirror.cacheOverride / (id + ".part"), dir / "www" / "file");
    auto local = mirror.registerRemote(remote, total);
    if (!local || !test::waitFor([&] { return mirror.current()->done(); }, 10)) {
        state.SkipWithError("mirror not ready");
        return;
    }
    const int port = freePort();
    std::ofstream(dir / "nginx.conf") << "daemon off; master_process off; user root; pid " << (dir / "nginx.pid").string()
                                      << "; error_log " << (dir / "error.log").string()
                                      << "; events {} http { access_log off; sendfile on; server { listen 127.0.0.1:"
                                      << port << "; root " << (dir / "www").string() << "; } }\n";
    test::Child nginx({"nginx", "-c", (dir / "nginx.conf").string(), "-p", dir.path().string()});
    const std::string nginxURL = "http://127.0.0.1:" + std::to_string(port) + "/file";
    if (!test::waitFor([&] { return curlSpeed(nginxURL, total) > 0; }, 10)) {
        state.SkipWithError("nginx did not start");
        return;
    }
    for (auto _ : state) {
        const double ours = curlSpeed(*local, total);
        const double theirs = curlSpeed(nginxURL, total);
        state.counters["mirror_MBps"] = ours / 1e6;
        state.counters["nginx_MBps"] = theirs / 1e6;
        state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    }
}

void ResumeAfterDrops(benchmark::State& state) {
    const std::int64_t total = 32 << 20, drop = 5 << 20;
    std::string data(static_cast<size_t>(total), '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + i / 4096);
    for (auto _ : state) {
        test::UpdateFeedServer remote;
        test::UpdateFeedServer::Behaviour b;
        b.dropAfterBytes = static_cast<int>(drop), b.dropConnections = 100;
        remote.put("/u", data, b);
        test::TempDir dir;
        UpdateMirror mirror;
        mirror.cacheOverride = dir.path();
        mirror.backoff = {0.01};
        const auto t0 = bench::Clock::now();
        mirror.registerRemote(remote.url("/u"), total);
        auto job = mirror.current();
        test::waitFor([&] { return job->done() || job->failed(); }, 120);
        state.SetIterationTime(bench::ms(bench::Clock::now() - t0) / 1000);
        // Each attempt must start exactly where the last one stopped.
        std::int64_t refetched = 0, expected = 0;
        for (const auto& s : remote.seen()) {
            const std::int64_t start = s.range.empty() ? 0 : std::atoll(s.range.c_str() + 6);
            refetched += std::max<std::int64_t>(0, expected - start);
            expected = std::min(total, start + drop);
        }
        state.counters["attempts"] = static_cast<double>(remote.seen().size());
        state.counters["refetched_bytes"] = static_cast<double>(refetched);
        state.counters["done"] = job->done() ? 1 : 0;
    }
}

}  // namespace

BENCHMARK(MirrorVersusNginx)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(ResumeAfterDrops)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
