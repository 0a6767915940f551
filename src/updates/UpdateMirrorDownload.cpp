// The downloading half of the mirror: one worker per job fetches the remote file into the cache
// file, resuming with a byte range after every interruption and giving up only after a run of
// attempts that brought nothing.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "platform/Crypto.hpp"
#include "platform/Env.hpp"
#include "platform/Log.hpp"
#include "setup/AppInfo.hpp"
#include "updates/UpdateMirror.hpp"
#include "updates/engine/HttpStream.hpp"

namespace ambrelle {

namespace fs = std::filesystem;

// The worker thread writes these fields while others read them, so each accessor returns a copy
// made under the job's lock. Two successive calls may see different moments.
std::int64_t UpdateMirror::Job::received() const {
    std::lock_guard<std::mutex> g(lock_);
    return received_;
}
std::optional<std::string> UpdateMirror::Job::failed() const {
    std::lock_guard<std::mutex> g(lock_);
    return failed_;
}
bool UpdateMirror::Job::done() const {
    std::lock_guard<std::mutex> g(lock_);
    return done_;
}
int UpdateMirror::Job::tries() const {
    std::lock_guard<std::mutex> g(lock_);
    return tries_;
}
int UpdateMirror::Job::resets() const {
    std::lock_guard<std::mutex> g(lock_);
    return resets_;
}

UpdateMirror& UpdateMirror::shared() {
    static UpdateMirror m;
    return m;
}

// The list is copied so that queue_ is not held during the joins. All jobs are flagged before the
// first join, which lets the workers wind down side by side instead of one after another.
void UpdateMirror::stopJobs() {
    std::vector<std::shared_ptr<Job>> jobs;
    {
        std::lock_guard<std::mutex> g(queue_);
        jobs = jobs_;
    }
    for (auto& j : jobs) j->cancel_ = true;
    for (auto& j : jobs)
        if (j->task_.joinable()) j->task_.join();
}

fs::path UpdateMirror::cacheDir() { return fs::path(platform::Env::xdgCacheHome()) / "app.ambrelle.mac" / "update-mirror"; }

fs::path UpdateMirror::folder() const { return cacheOverride.empty() ? cacheDir() : cacheOverride; }

void UpdateMirror::log(const std::string& text) { platform::systemLog("update-mirror: " + text); }

// The returned pointer keeps the job alive for the caller even if it is discarded meanwhile. A
// cancelled job is treated as not found.
std::shared_ptr<UpdateMirror::Job> UpdateMirror::lookup(const std::string& id) const {
    std::lock_guard<std::mutex> g(queue_);
    for (const auto& j : jobs_)
        if (j->id == id && !j->cancelled()) return j;
    return nullptr;
}

std::shared_ptr<UpdateMirror::Job> UpdateMirror::current() const {
    std::lock_guard<std::mutex> g(queue_);
    return current_;
}

std::optional<std::string> UpdateMirror::registerRemote(const std::string& remote, std::int64_t length) {
    if (length < 1) return std::nullopt;
    const auto colon = remote.find("://");
    if (colon == std::string::npos) return std::nullopt;
    const std::string scheme = remote.substr(0, colon);
    if (scheme != "https" && scheme != "http") return std::nullopt;
    // The length is part of the hash, so the same URL announced with another size gets its own job
    // and cache file, and old bytes are not mixed with new ones.
    const std::string digest = platform::Crypto::sha256Hex(remote + "|" + std::to_string(length));
    const std::string id = digest.substr(0, 20);
    std::lock_guard<std::mutex> g(queue_);
    if (!startListener()) return std::nullopt;
    std::shared_ptr<Job> job;
    for (auto it = jobs_.begin(); it != jobs_.end();) {
        if ((*it)->id != id) {
            ++it;
            continue;
        }
        // A job that is running or complete is reused. One that failed or was cancelled is
        // replaced by a new job that resumes from the same file.
        if (!(*it)->failed() && !(*it)->cancelled()) {
            job = *it;
            break;
        }
        (*it)->cancel_ = true;
        // The old worker must have ended before a new one writes the same file. Joining with
        // queue_ held cannot deadlock, because run and fetch do not take that lock.
        if ((*it)->task_.joinable()) (*it)->task_.join();
        it = jobs_.erase(it);
    }
    if (!job) {
        std::error_code ec;
        fs::create_directories(folder(), ec);
        job = std::make_shared<Job>(remote, length, folder() / (id + ".part"), id);
        auto size = fs::file_size(job->file, ec);
        // Resumes from what the cache file holds, capped at the announced length: 5000 bytes on
        // disk for a length of 4000 count as 4000, and run then finishes without a request. No
        // lock is needed, as the worker does not exist yet.
        job->received_ = ec ? 0 : std::min<std::int64_t>(static_cast<std::int64_t>(size), length);
        // The file exists before any stream can ask for it.
        int fd = ::open(job->file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) ::close(fd);
        jobs_.push_back(job);
        // The thread holds its own reference, so the job outlives its removal from jobs_.
        job->task_ = std::thread([this, job] { run(job); });
    }
    current_ = job;
    return "http://127.0.0.1:" + std::to_string(serverPortLocked()) + "/m/" + id + "/Ambrelle-update.tar.zst";
}

void UpdateMirror::discard(const std::shared_ptr<Job>& job) {
    if (!job) return;
    // Flagged before anything else, so the download is already stopping by the time of the join
    // below.
    job->cancel_ = true;
    {
        std::lock_guard<std::mutex> g(queue_);
        std::erase(jobs_, job);
        if (current_ == job) current_.reset();
    }
    if (job->task_.joinable()) {
        // A thread cannot join itself, so when the worker makes this call it is detached instead.
        if (job->task_.get_id() == std::this_thread::get_id()) job->task_.detach();
        else job->task_.join();
    }
    std::error_code ec;
    // Comes after the join, when the worker can no longer write to the file.
    fs::remove(job->file, ec);
}

void UpdateMirror::prune() {
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    // Old entries are collected first and deleted afterwards, so the directory does not change
    // while it is being read. An entry whose time cannot be read is kept, and a missing folder
    // ends in the early return.
    std::vector<fs::path> old;
    for (auto it = fs::directory_iterator(folder(), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code tec;
        auto t = it->last_write_time(tec);
        if (!tec && now - t > std::chrono::seconds(604800)) old.push_back(it->path());
    }
    if (ec) return;
    for (const auto& p : old) fs::remove_all(p, ec);
}

// Repeats fetch until all bytes are there, the job is cancelled, or maxFutileTries attempts in a
// row brought nothing. A cancelled attempt returns with neither done nor failed set.
void UpdateMirror::run(const std::shared_ptr<Job>& job) {
    int futile = 0, attempt = 0;
    while (!job->cancelled() && job->received() < job->total) {
        const std::int64_t before = job->received();
        ++attempt;
        {
            std::lock_guard<std::mutex> g(job->lock_);
            job->tries_ = attempt;
        }
        std::string err = fetch(job);
        if (job->cancelled()) return;
        if (!err.empty()) {
            {
                std::lock_guard<std::mutex> g(job->lock_);
                job->resets_++;
            }
            log("download interrupted at " + std::to_string(job->received()) + "/" + std::to_string(job->total) +
                ": " + err);
        }
        if (job->received() >= job->total) break;
        // Progress means getting past the earlier mark. If the server ignores the range and starts
        // again from 0, the attempt counts as futile unless it gets further than before.
        futile = job->received() > before ? 0 : futile + 1;
        if (futile >= maxFutileTries) {
            std::lock_guard<std::mutex> g(job->lock_);
            job->failed_ = "The connection kept dropping (" + std::to_string(job->received_) + " of " +
                           std::to_string(job->total) + " bytes arrived).";
            log("giving up after " + std::to_string(futile) + " tries without progress");
            return;
        }
        // With the default list the pause is 1 s after progress, and 2, 4, 8 and then 15 s after
        // futile attempts in a row. The index stops at the last entry, and the eighth futile
        // attempt gives up without a pause.
        const double pause = backoff.empty() ? 1 : backoff[std::min<size_t>(futile, backoff.size() - 1)];
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long long>(pause * 1000));
        // Waits in short slices so that a cancel, and the join behind it, does not have to sit out
        // the whole pause.
        while (!job->cancelled() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Also reached without any attempt when the cache file was already full; the log then says 0
    // tries.
    if (job->received() >= job->total) {
        std::lock_guard<std::mutex> g(job->lock_);
        job->done_ = true;
        log("download complete " + std::to_string(job->total) + " bytes after " + std::to_string(attempt) + " tries");
    }
}

// Makes one attempt and returns an empty string only when the file is complete, otherwise the
// reason it stopped. With 1000 bytes present it asks for "bytes=1000-".
std::string UpdateMirror::fetch(const std::shared_ptr<Job>& job) {
    engine::StreamRequest req;
    req.url = job->remote;
    req.ioTimeoutSeconds = stallSeconds;
    req.totalTimeoutSeconds = 3600;
    req.headers["User-Agent"] = "Ambrelle/" + AppInfo::version() + " AmbrelleUpdater";
    const std::int64_t have = job->received();
    if (have > 0) req.headers["Range"] = "bytes=" + std::to_string(have) + "-";
    int fd = -1;
    std::int64_t written = 0;
    std::string failure;
    auto onHead = [&](int status, const std::map<std::string, std::string>& headers) {
        std::int64_t offset = 0;
        if (status == 206) {
            // A range answer must start where we asked, or its bytes would land in the wrong place.
            auto cr = headers.find("content-range");
            const std::string want = "bytes " + std::to_string(have) + "-";
            // The dash in the expected prefix matters: without it, an answer starting at 10000
            // would match a request for 1000.
            if (cr == headers.end() || cr->second.rfind(want, 0) != 0) {
                failure = "server answered a range we did not ask for";
                return false;
            }
            offset = have;
        } else if (status != 200) {
            failure = "server answered " + std::to_string(status);
            return false;
        }
        fd = ::open(job->file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        // Cuts the file to the offset, which is 0 after a plain 200, so the old bytes go and the
        // whole file is written anew. On failure the descriptor stays open until the close after
        // the stream.
        if (fd < 0 || ::ftruncate(fd, offset) != 0 || ::lseek(fd, offset, SEEK_SET) != offset) {
            failure = "cannot write the cache file";
            return false;
        }
        written = offset;
        std::lock_guard<std::mutex> g(job->lock_);
        // May move the count backwards, when a full answer replaces a partial file.
        job->received_ = offset;
        return true;
    };
    auto onData = [&](const char* p, size_t n) {
        // Never more than the announced length.
        n = static_cast<size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n), job->total - written));
        // write() may take fewer bytes than offered, so the rest is offered again.
        while (n > 0) {
            ssize_t w = ::write(fd, p, n);
            if (w <= 0) {
                failure = "cannot write the cache file";
                return false;
            }
            p += w, n -= static_cast<size_t>(w), written += w;
        }
        {
            std::lock_guard<std::mutex> g(job->lock_);
            // Raised only after the bytes are in the file, so a reader who sees this count can
            // find them there.
            job->received_ = written;
        }
        // Returning false ends the stream once the length is reached, even if the server would
        // send more.
        return written < job->total;
    };
    auto r = engine::streamGet(req, onHead, onData, &job->cancel_);
    if (fd >= 0) ::close(fd);
    // The order decides what is reported. A failure noted by the callbacks is the real cause of
    // the stop, so it comes first, and a complete file outranks a timeout or error that followed
    // the last byte.
    if (!failure.empty()) return failure;
    if (r.cancelled) return "cancelled";
    if (written >= job->total) return "";
    if (r.timedOut) return "no data for " + std::to_string(static_cast<int>(stallSeconds)) + " s";
    if (!r.error.empty()) return r.error;
    return "short read at " + std::to_string(written);
}

}  // namespace ambrelle
