#pragma once
// The loopback mirror of an application-update download: the remote file is downloaded into a
// cache file with resumption and retries, and served to the update engine over HTTP on
// 127.0.0.1 while it grows. The server speaks HTTP/1.1 GET and HEAD with one byte range, one
// request per connection.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ambrelle {

class UpdateMirror {
public:
    class Job {
    public:
        Job(std::string remote, std::int64_t total, std::filesystem::path file, std::string id)
            : remote(std::move(remote)), total(total), file(std::move(file)), id(std::move(id)) {}
        const std::string remote;
        const std::int64_t total;
        const std::filesystem::path file;
        const std::string id;

        std::int64_t received() const;
        std::optional<std::string> failed() const;
        bool done() const;
        int tries() const;
        int resets() const;
        // Set by discard and by a replacing registration; streams and the download end.
        bool cancelled() const { return cancel_.load(); }

    private:
        friend class UpdateMirror;
        mutable std::mutex lock_;
        std::int64_t received_ = 0;
        std::optional<std::string> failed_;
        bool done_ = false;
        int tries_ = 0;
        int resets_ = 0;
        std::atomic<bool> cancel_{false};
        std::thread task_;
    };

    // What a Range header asks of a file of `total` bytes (RFC 9110, one range).
    struct Range {
        enum class Kind { whole, part, unsatisfiable } kind = Kind::whole;
        std::int64_t first = 0;  // inclusive
        std::int64_t last = 0;   // inclusive
    };
    static Range parseRange(const std::string& header, std::int64_t total);

    static UpdateMirror& shared();
    UpdateMirror();
    ~UpdateMirror();
    UpdateMirror(const UpdateMirror&) = delete;
    UpdateMirror& operator=(const UpdateMirror&) = delete;

    // Downloader tunables.
    int maxFutileTries = 8;
    double stallSeconds = 40;
    std::vector<double> backoff{1, 2, 4, 8, 15};
    // Server limits: open streams at once, a client that takes no bytes for this long, a
    // connection that sends no complete request head within this time.
    int maxConnections = 16;
    double idleSeconds = 60;
    double requestHeadSeconds = 10;
    // Tests point the cache elsewhere; empty means cacheDir().
    std::filesystem::path cacheOverride;

    static std::filesystem::path cacheDir();
    static void log(const std::string& text);

    // Starts or resumes mirroring; the loopback URL, or none when the caller must fetch the
    // remote itself (bad length or scheme, no listener).
    std::optional<std::string> registerRemote(const std::string& remote, std::int64_t length);
    void discard(const std::shared_ptr<Job>& job);
    // Deletes cache entries older than seven days.
    void prune();
    std::shared_ptr<Job> current() const;
    int port() const;
    // Open streams now (for tests and the status).
    int openStreams() const;

private:
    struct Server;
    friend struct Server;
    bool startListener();
    int serverPortLocked() const;
    void stopJobs();
    std::shared_ptr<Job> lookup(const std::string& id) const;
    void run(const std::shared_ptr<Job>& job);
    std::string fetch(const std::shared_ptr<Job>& job);
    std::filesystem::path folder() const;

    mutable std::mutex queue_;  // guards jobs_, current_ and the server
    std::vector<std::shared_ptr<Job>> jobs_;
    std::shared_ptr<Job> current_;
    std::unique_ptr<Server> server_;
};

}  // namespace ambrelle
