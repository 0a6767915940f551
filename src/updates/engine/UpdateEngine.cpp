/*
 * Runs an update as a chain of steps, with one Session handed along by shared pointer. A check
 * goes from runCheck through a worker thread to found; an accepted item goes through download, a
 * second worker, staged and install. Failures leave through abort, and finish closes the cycle.
 * The workers use a copy of the configuration and post their results to the main loop, where the
 * engine's own fields are used. start must succeed before a check does anything, and alive_ stops
 * posted steps once the engine is destroyed.
 */
#include "updates/engine/UpdateEngine.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "platform/MainLoop.hpp"
#include "platform/ProcFs.hpp"
#include "updates/engine/Archive.hpp"
#include "updates/engine/HttpStream.hpp"
#include "updates/engine/Relaunch.hpp"

namespace ambrelle::engine {

namespace fs = std::filesystem;

// State of one session, kept alive by the closures that hold it. item, archive and staging are
// filled before the download worker starts, so that worker only reads them; finished is touched on
// the main loop alone.
struct UpdateEngine::Session {
    bool informationOnly = false;
    FeedItem item;
    fs::path archive;
    fs::path staging;
    bool finished = false;
};

namespace {

template <class F>
void call(const F& f, auto&&... args) {
    if (f) f(std::forward<decltype(args)>(args)...);
}

// A bounded GET of a small document; none on any failure, a non-200 answer or more than `limit` bytes.
std::optional<std::string> fetchSmall(const std::string& url, std::size_t limit, double timeout,
                                      const std::string& userAgent) {
    StreamRequest req;
    req.url = url;
    req.ioTimeoutSeconds = timeout;
    req.totalTimeoutSeconds = timeout;
    req.headers["User-Agent"] = userAgent;
    std::string body;
    bool tooLarge = false;
    auto r = streamGet(
        req, [](int status, const auto&) { return status == 200; },
        [&](const char* p, size_t n) {
            // Tested before appending, so body never grows past the limit: with a limit of 1024
            // and 1000 bytes held, 24 more are kept and 25 more are refused.
            if (body.size() + n > limit) {
                tooLarge = true;
                return false;
            }
            body.append(p, n);
            return true;
        });
    if (r.status != 200 || !r.error.empty() || tooLarge)
        return std::nullopt;
    return body;
}

EngineError error(int code, std::string message) {
    EngineError e;
    e.code = code;
    e.message = std::move(message);
    return e;
}

}  // namespace

UpdateEngine::UpdateEngine(EngineConfig config, EngineDelegate delegate, EngineDriver driver)
    : config_(std::move(config)), delegate_(std::move(delegate)), driver_(std::move(driver)) {
    if (!config_.relaunch) {
        config_.relaunch = [](const InstallLayout& layout) {
            auto self = platform::ProcFs::stat(static_cast<int32_t>(::getpid()));
            if (!self) return std::string("cannot read this process");
            return Relaunch::spawnHelper(layout.relaunchHelper(), self->pid, self->startMicros, layout.launcher());
        };
    }
}

// Queued closures hold their own reference to the flag, so they can still read it after the engine
// is gone and return before touching `this`.
UpdateEngine::~UpdateEngine() { *alive_ = false; }

std::string UpdateEngine::start() {
    if (config_.publicKey.size() != 32) return "no feed key in the bundle properties";
    started_ = true;
    return "";
}

void UpdateEngine::checkForUpdates() { runCheck(false); }
void UpdateEngine::checkForUpdateInformation() { runCheck(true); }

void UpdateEngine::runCheck(bool informationOnly) {
    if (!canCheck()) return;
    // Set before the worker starts, so a second check made meanwhile returns at canCheck.
    session_ = true;
    auto s = std::make_shared<Session>();
    s->informationOnly = informationOnly;
    if (!informationOnly) call(driver_.showUserInitiatedCheck);
    std::string url = config_.defaultFeedURL;
    if (delegate_.feedURL)
        if (auto u = delegate_.feedURL()) url = *u;
    // The delegate is asked here and the worker gets copies of the answers, because callbacks
    // belong to the main loop.
    std::set<std::string> channels = delegate_.allowedChannels ? delegate_.allowedChannels() : std::set<std::string>{};
    auto alive = alive_;
    std::thread([this, alive, s, url, channels, cfg = config_] {
        std::optional<FeedItem> item;
        std::optional<EngineError> err;
        auto body = url.empty() ? std::nullopt : fetchSmall(url, cfg.feedMaxBytes, cfg.feedTimeoutSeconds, cfg.userAgent);
        auto sig = body ? fetchSmall(url + ".sig", 1024, cfg.feedTimeoutSeconds, cfg.userAgent) : std::nullopt;
        if (!body || !sig) {
            err = error(EngineError::feedUnreachable, "the update feed could not be read");
        } else {
            auto feed = parseFeed(*body, *sig, cfg.publicKey);
            if (!feed.error.empty()) err = error(EngineError::verification, "update feed refused: " + feed.error);
            else item = bestItem(feed.items, cfg.currentVersion, channels);
        }
        platform::MainLoop::shared().post([this, alive, s, item, err] {
            if (*alive) found(s, item, err);
        });
    }).detach();
}

void UpdateEngine::found(std::shared_ptr<Session> s, std::optional<FeedItem> item, std::optional<EngineError> err) {
    if (err) return abort(s, *err);
    if (!item) {
        call(delegate_.didNotFindUpdate);
        auto e = error(EngineError::noUpdate, "no update found");
        // An information-only check ends at once; otherwise the session stays open until the
        // driver acknowledges. The noUpdate error reaches didAbort and didFinishCycle either way.
        if (s->informationOnly || !driver_.showNoUpdate) return abort(s, e);
        auto alive = alive_;
        driver_.showNoUpdate(e, [this, alive, s, e] {
            if (*alive) abort(s, e);
        });
        return;
    }
    s->item = *item;
    call(delegate_.didFindValidUpdate, s->item);
    if (s->informationOnly) {
        call(delegate_.willNotShowUpdate, s->item);
        return finish(s, std::nullopt);
    }
    auto alive = alive_;
    auto reply = [this, alive, s](Choice c) {
        if (!*alive || s->finished) return;
        call(delegate_.userMadeChoice, c, s->item);
        if (c == Choice::install && !s->item.informationOnly()) return download(s);
        call(driver_.dismissInstallation);
        finish(s, std::nullopt);
    };
    // Without a driver hook the answer is dismiss, so nothing is downloaded unasked; staged has
    // the opposite default, install.
    if (driver_.showUpdateFound) driver_.showUpdateFound(s->item, reply);
    else reply(Choice::dismiss);
}

void UpdateEngine::download(std::shared_ptr<Session> s) {
    DownloadRequest req;
    req.url = s->item.url;
    req.headers["User-Agent"] = config_.userAgent;
    // The delegate may change the address, headers and timeout here. The worker gets a copy of
    // req, so later changes have no effect, and the length and archive checks still go by s->item.
    call(delegate_.willDownload, s->item, req);
    call(driver_.downloadStarted);
    call(driver_.expectedLength, static_cast<std::uint64_t>(s->item.length));
    std::error_code ec;
    fs::create_directories(config_.downloadDir, ec);
    s->archive = config_.downloadDir / (s->item.version + ".archive");
    if (config_.layout) s->staging = config_.layout->stagingFor(s->item.version);
    auto alive = alive_;
    std::thread([this, alive, s, req, cfg = config_] {
        // The alive_ check is made on the main loop and not here on the worker, because the engine
        // may be destroyed between posting and running.
        auto post = [&](std::function<void()> fn) {
            platform::MainLoop::shared().post([alive, fn = std::move(fn)] {
                if (*alive) fn();
            });
        };
        std::optional<EngineError> err;
        int fd = ::open(s->archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            err = error(EngineError::downloadFailed, "cannot write the download");
        } else {
            StreamRequest sr;
            sr.url = req.url;
            sr.headers = req.headers;
            // A timeoutSeconds of 60 gives 60 here and 600 in total; 300 gives 60 and 3000; 20
            // gives 20 and 600.
            sr.ioTimeoutSeconds = std::min(60.0, req.timeoutSeconds);
            sr.totalTimeoutSeconds = std::max(req.timeoutSeconds, 60.0) * 10;
            std::int64_t got = 0;
            bool tooLong = false, writeFailed = false;
            auto r = streamGet(
                sr, [](int status, const auto&) { return status == 200; },
                [&](const char* p, size_t n) {
                    // Tested before writing, so the file never exceeds the announced length: with
                    // length 1000 and 900 received, a chunk of 200 makes 1100 and stops with 900
                    // on disk.
                    if (got + static_cast<std::int64_t>(n) > s->item.length) {
                        tooLong = true;
                        return false;
                    }
                    while (n > 0) {
                        ssize_t w = ::write(fd, p, n);
                        if (w <= 0) {
                            writeFailed = true;
                            return false;
                        }
                        p += w, n -= static_cast<size_t>(w), got += w;
                        post([this, w] { call(driver_.receivedData, static_cast<std::uint64_t>(w)); });
                    }
                    return true;
                });
            ::close(fd);
            // The sink's own flags come before r, so the cause it saw wins over whatever streamGet
            // reports for the transfer it cut off.
            if (tooLong) err = error(EngineError::verification, "the download is longer than announced");
            else if (writeFailed) err = error(EngineError::downloadFailed, "cannot write the download");
            else if (r.status != 200) err = error(EngineError::downloadFailed, r.status ? "server answered " + std::to_string(r.status) : r.error);
            else if (!r.error.empty()) err = error(EngineError::downloadFailed, r.error);
            else if (got < s->item.length) err = error(EngineError::downloadFailed, "short read at " + std::to_string(got));
        }
        if (!err) {
            std::string why = verifyArchive(s->archive, s->item, cfg.publicKey);
            if (!why.empty()) err = error(EngineError::verification, why);
        }
        // Placed after verification, so a run without a layout still downloads and checks the
        // archive before ending as notInstalled. Beyond this point staging is set, and install can
        // dereference the layout.
        if (!err && !cfg.layout) err = error(EngineError::notInstalled, "not installed from a release");
        if (!err) {
            post([this] { call(driver_.extractionStarted); });
            std::error_code ec2;
            // Files left by an earlier try at the same version would otherwise mix with the new
            // ones.
            fs::remove_all(s->staging, ec2);
            std::string why = extractArchive(s->archive, s->staging);
            if (!why.empty()) err = error(EngineError::extractionFailed, why);
        }
        std::error_code ec3;
        fs::remove(s->archive, ec3);
        post([this, s, err] { staged(s, err); });
    }).detach();
}

void UpdateEngine::staged(std::shared_ptr<Session> s, std::optional<EngineError> err) {
    if (err) return abort(s, *err);
    call(delegate_.didExtract, s->item);
    auto alive = alive_;
    auto reply = [this, alive, s](Choice c) {
        if (!*alive || s->finished) return;
        if (c != Choice::install) {
            std::error_code ec;
            fs::remove_all(s->staging, ec);
            call(driver_.dismissInstallation);
            return finish(s, std::nullopt);
        }
        // Shared because block is copied when the delegate keeps it. A delegate that runs block
        // itself and then answers no still gets a single install.
        auto once = std::make_shared<bool>(false);
        std::function<void()> block = [this, alive, s, once] {
            if (!*alive || *once) return;
            *once = true;
            install(s);
        };
        // Postponing ends the session now, so new checks can run, while block keeps s alive for
        // the later install.
        const bool postponed = delegate_.shouldPostponeRelaunch && delegate_.shouldPostponeRelaunch(s->item, block);
        if (!postponed) block();
        else finish(s, std::nullopt);
    };
    if (driver_.readyToInstall) driver_.readyToInstall(reply);
    else reply(Choice::install);
}

void UpdateEngine::install(std::shared_ptr<Session> s) {
    std::string why = config_.layout->install(s->staging, s->item.version);
    if (!why.empty()) {
        std::error_code ec;
        fs::remove_all(s->staging, ec);
        return abort(s, error(EngineError::installFailed, why));
    }
    call(driver_.installing);
    call(delegate_.willRelaunch);
    // The helper has to be started before quit, since it waits for this process to go. On failure
    // the new version is already installed, but the application keeps running and the error is
    // reported.
    why = config_.relaunch(*config_.layout);
    if (!why.empty()) return abort(s, error(EngineError::installFailed, why));
    if (!s->finished) finish(s, std::nullopt);
    call(config_.quit);
}

void UpdateEngine::abort(std::shared_ptr<Session> s, const EngineError& err) {
    call(delegate_.didAbort, err);
    // The session stays open until the driver acknowledges, so canCheck is false meanwhile.
    // noUpdate is left out because found has its own way of showing it.
    if (err.code != EngineError::noUpdate && !s->informationOnly && driver_.showError) {
        auto alive = alive_;
        driver_.showError(err, [this, alive, s, err] {
            if (*alive) finish(s, err);
        });
        return;
    }
    finish(s, err);
}

void UpdateEngine::finish(std::shared_ptr<Session> s, const std::optional<EngineError>& err) {
    // A postponed install comes back here with its session already finished; the guard keeps
    // didFinishCycle to one call per session.
    if (s->finished) return;
    s->finished = true;
    // Cleared before the callback, so didFinishCycle can start a new check at once.
    session_ = false;
    call(delegate_.didFinishCycle, err);
}

}  // namespace ambrelle::engine
