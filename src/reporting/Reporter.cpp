// The problem-report queue: reports/pending in the home folder, posted one at a time, moved to
// reports/sent once the service answered for good, retried with a doubling delay otherwise.
#include "reporting/Reporter.hpp"

#include <gio/gio.h>
#include <glib.h>

#include <thread>

#include "app/SiteLink.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Bundle.hpp"
#include "platform/Defaults.hpp"
#include "platform/Env.hpp"
#include "platform/Http.hpp"
#include "reporting/Machine.hpp"
#include "reporting/Telemetry.hpp"
#include "reporting/TextBits.hpp"
#include "setup/AppInfo.hpp"
#include "studio/Paths.hpp"
#include "text/Copy.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace ambrelle {

namespace {
fs::path pendingDir() { return Paths::home() / "reports" / "pending"; }
fs::path sentDir() { return Paths::home() / "reports" / "sent"; }
// Statuses after which a report leaves the queue. They must stay the ones that classify() does not
// call queued, or a manual report and a flushed one would treat the same answer differently.
bool isFinal(int status) { return status == 200 || status == 201 || status == 400 || status == 413; }

using reporting::trimmed;
using reporting::utf8Prefix;
}  // namespace

std::string message(ReportOutcome o) {
    switch (o) {
        case ReportOutcome::sent: return Copy::Reports::sent();
        case ReportOutcome::queued: return Copy::Reports::queued();
        case ReportOutcome::refused: return ReportCopy::refused();
        case ReportOutcome::notSaved: return ReportCopy::notSaved();
    }
    return "";
}

// A queued report is on disk and goes out without the user; the other two outcomes leave something
// for them to do.
bool isSettled(ReportOutcome o) { return o == ReportOutcome::sent || o == ReportOutcome::queued; }

namespace ReportCopy {
std::string refused() {
    return "The report service couldn't accept this report, so it wasn't sent. Email " +
           platform::Bundle::property("supportEmail") + " instead.";
}
const std::string& notSaved() {
    static const std::string v =
        "Couldn't save or send this report. Nothing was sent. Check free disk space, then press Send again.";
    return v;
}
const std::string& sending() {
    static const std::string v = "Sending…";
    return v;
}
}  // namespace ReportCopy

Reporter::Reporter() = default;
Reporter::~Reporter() = default;

Reporter& Reporter::shared() {
    static Reporter* r = new Reporter();  // lives for the whole process, posts may still come back
    return *r;
}

// Without a stored choice the answer is no. Automatic reports ask here; submitManual() does not,
// since the user starts it.
bool Reporter::enabled() const { return platform::Defaults::standard().boolValue(consentKey, false); }

void Reporter::setEnabled(bool on) {
    platform::Defaults::standard().set(consentKey, on);
    willChange.emit();
}

namespace {
std::optional<std::string> reportsURL() {
    // An override that is not a valid URI is ignored as if it were unset.
    if (auto v = platform::Env::get("AMBRELLE_REPORTS_URL"); v && g_uri_is_valid(v->c_str(), G_URI_FLAGS_NONE, nullptr))
        return v;
    return std::nullopt;
}
bool isTestRun() { return platform::Env::is("AMBRELLE_APP_TEST", "1"); }
}  // namespace

std::string Reporter::endpoint() const { return reportsURL().value_or(SiteLink::origin() + "/api/v1/reports"); }

// A test run has no destination unless the override names one, so it cannot post to the real
// service. post() then answers 0 and autoReport() stops early.
std::optional<std::string> Reporter::destination() const {
    if (isTestRun() && !reportsURL()) return std::nullopt;
    return endpoint();
}

// Makes a new report_id on each call. enqueue() names the file after it and retries post the saved
// bytes, so a report keeps one id over all its attempts.
json Reporter::payload(const std::string& kind, const std::string& text, const std::optional<std::string>& note) const {
    json p = {{"schema", 1},
              {"report_id", Machine::newUUID()},
              {"kind", kind},
              {"app_version", AppInfo::version() + " (" + AppInfo::build() + ")"},
              {"edition", Telemetry::edition ? Telemetry::edition() : ""},
              {"distribution", "mac-app"},
              {"os", "Linux " + Machine::kernelVersion(3)},
              {"arch", Machine::arch()},
              {"ram_gb", Machine::ramGB()},
              {"created_at", Machine::isoNow()},
              {"text", reporting::utf8SuffixBytes(text, maxText)}};  // the service refuses larger ones for good
    if (studioVersion)
        if (auto v = studioVersion()) p["panel_version"] = *v;
    // The note is scrubbed before it is shortened, and one that is blank after trimming is left
    // out.
    if (note)
        if (auto n = trimmed(*note); !n.empty()) p["note"] = utf8Prefix(scrub(n), 2000);
    return p;
}

// Anything but the four final answers, including 0 for a failed post and server errors, counts as
// queued because a later try may succeed.
ReportOutcome Reporter::classify(int status) {
    if (status == 200 || status == 201) return ReportOutcome::sent;
    if (status == 400 || status == 413) return ReportOutcome::refused;
    return ReportOutcome::queued;
}

// Gives the saved file, or none when the folder, the serialization or the write fails; the caller
// then holds the only copy.
std::optional<fs::path> Reporter::enqueue(const json& p) {
    std::error_code ec;
    fs::create_directories(pendingDir(), ec);
    if (ec) return std::nullopt;
    std::string data;
    try {
        // dump() throws on text that is not valid UTF-8.
        data = p.dump();
    } catch (const json::exception&) {
        return std::nullopt;
    }
    std::string id = p.contains("report_id") && p["report_id"].is_string() ? p["report_id"].get<std::string>()
                                                                          : Machine::newUUID();
    auto file = pendingDir() / (id + ".json");
    if (!platform::writeFileAtomically(file, data, 0600)) return std::nullopt;
    return file;
}

std::vector<fs::path> Reporter::pendingFiles() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(pendingDir(), ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".json") out.push_back(it->path());
    return out;
}

// Files being posted right now do not count, so a running post does not schedule a retry of
// itself.
bool Reporter::hasPending() const {
    for (auto& f : pendingFiles())
        if (!inFlight_.contains(f.filename().string())) return true;
    return false;
}

// Hands `done` to the main loop with the HTTP status, or with 0 when there is no destination or
// the exchange failed.
void Reporter::post(std::string data, std::function<void(int)> done) {
    auto url = destination();
    // The callbacks may come back after the reporter is gone. They hold a weak reference and drop
    // the answer once it has expired.
    std::weak_ptr<int> alive = alive_;
    auto* loop = &platform::MainLoop::shared();
    if (!url) {
        // Not sent: a failed post, so the report stays queued.
        loop->post([alive, done] {
            if (alive.lock()) done(0);
        });
        return;
    }
    platform::Http::Request r;
    r.method = "POST";
    r.url = *url;
    r.body = std::move(data);
    r.contentType = "application/json";
    r.headers["User-Agent"] = "Ambrelle-Mac/" + AppInfo::version();
    r.timeoutSeconds = 30;
    // Only the status decides; the body of the answer is never read, and the whole exchange is bounded.
    r.statusOnly = true;
    r.deadlineSeconds = 120;
    r.useProxy = !Machine::isLoopback(r.url);
    // send() blocks, so it runs on its own thread, which works on copies and does not touch the
    // reporter's members. Whether the reporter still exists is checked on the main loop, where the
    // answer is used.
    std::thread([r, alive, loop, done = std::move(done)] {
        auto answer = platform::Http::send(r);
        int status = answer.error.empty() ? answer.status : 0;
        loop->post([alive, done, status] {
            if (alive.lock()) done(status);
        });
    }).detach();
}

void Reporter::archive(const fs::path& file) {
    std::error_code ec;
    fs::create_directories(sentDir(), ec);
    if (!ec) fs::rename(file, sentDir() / file.filename(), ec);
    if (ec) fs::remove(file, ec);  // never posted twice, whatever the disk says
}

void Reporter::flush(std::function<void(bool)> done) {
    // A snapshot of the folder: reports saved while this flush runs wait for the next one.
    auto files = std::make_shared<std::vector<fs::path>>(pendingFiles());
    flushFrom(files, 0, [this, done] {
        if (done) done(!hasPending());
    });
}

// Posts one file at a time: the loop skips files that cannot be posted, and each answer resumes at
// i + 1. With three files and the second already in flight, 0 is posted, its answer skips 1 and
// posts 2, and that answer reaches the end and calls `done`.
void Reporter::flushFrom(std::shared_ptr<std::vector<fs::path>> files, size_t i, std::function<void()> done) {
    for (; i < files->size(); ++i) {
        auto file = (*files)[i];
        auto name = file.filename().string();
        // The name is already there when another flush or submitManual() is posting this file;
        // skipping it prevents a double post.
        if (!inFlight_.insert(name).second) continue;
        std::string data;
        if (!platform::readFile(file, data)) {
            // Released again, so a later flush can try the file once it is readable.
            inFlight_.erase(name);
            continue;
        }
        post(std::move(data), [this, files, i, file, name, done](int status) {
            // Archived while still marked in flight, so a finished report is not seen as pending
            // in between.
            if (isFinal(status)) archive(file);
            inFlight_.erase(name);
            flushFrom(files, i + 1, done);
        });
        return;
    }
    done();
}

// Posts what is waiting, then either arms the retry timer or, with nothing left, sets the delay
// back to its first value and drops the timer.
void Reporter::flushAndSchedule(std::function<void()> done) {
    flush([this, done](bool) {
        if (hasPending()) {
            scheduleRetry();
        } else {
            retryDelay_ = firstRetry;
            retryTimer_.reset();
        }
        if (done) done();
    });
}

void Reporter::scheduleRetry() {
    // An active timer is kept and the delay is not doubled again, so several failures in a row
    // lead to one retry.
    if (retryTimer_.active() || !hasPending()) return;
    double d = retryDelay_;
    // Doubled for the next round after this one's value was taken: d, 2d, 4d and so on, capped at
    // maxRetry.
    retryDelay_ = std::min(2 * d, maxRetry);
    std::weak_ptr<int> alive = alive_;
    auto& loop = platform::MainLoop::shared();
    retryTimer_ = platform::Timer(loop, loop.after(d, [this, alive] {
        if (!alive.lock()) return;
        // The timer that just fired must stop counting as active, or the scheduleRetry() after
        // this flush would return early.
        retryTimer_.release();
        flushAndSchedule();
    }));
}

// Retries at once and starts the delays over, but ignores calls within 60 of the last one on the
// loop's clock. The time is noted only when something was pending, so an idle wake-up does not
// hold back a later one.
void Reporter::nudge() {
    auto& loop = platform::MainLoop::shared();
    if ((lastNudge_ && loop.now() - *lastNudge_ <= 60) || !hasPending()) return;
    lastNudge_ = loop.now();
    retryDelay_ = firstRetry;
    retryTimer_.reset();
    std::weak_ptr<int> alive = alive_;
    loop.post([this, alive] {
        if (alive.lock()) flushAndSchedule();
    });
}

void Reporter::observe() {
    // A second subscription would nudge twice for each wake-up.
    if (observing_) return;
    observing_ = true;
    // Waking from sleep: logind announces PrepareForSleep(false) on the system bus. No bus, no nudges.
    struct Box {
        Reporter* self;
        std::weak_ptr<int> alive;
    };
    g_bus_get(G_BUS_TYPE_SYSTEM, nullptr,
              [](GObject*, GAsyncResult* res, gpointer data) {
                  // This box is freed when the lookup ends; the subscription gets a copy of its
                  // own, deleted by its destroy callback. On success the bus reference is kept,
                  // which keeps the connection open for the signals.
                  std::unique_ptr<Box> box(static_cast<Box*>(data));
                  GDBusConnection* bus = g_bus_get_finish(res, nullptr);
                  if (!bus || !box->alive.lock()) {
                      if (bus) g_object_unref(bus);
                      return;
                  }
                  g_dbus_connection_signal_subscribe(
                      bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                      "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                         gpointer data) {
                          auto* b = static_cast<Box*>(data);
                          // Starts as TRUE, so a signal with an unexpected signature is taken as
                          // going to sleep and ignored.
                          gboolean sleeping = TRUE;
                          if (g_variant_is_of_type(params, G_VARIANT_TYPE("(b)"))) g_variant_get(params, "(b)", &sleeping);
                          if (!sleeping && b->alive.lock()) b->self->nudge();
                      },
                      new Box{box->self, box->alive}, [](gpointer data) { delete static_cast<Box*>(data); });
              },
              new Box{this, alive_});
}

// A second copy neither reports how the last session ended nor arms the session record, and
// quitRequested() and cleanExit() leave that record alone for it too. It still listens for
// wake-ups and flushes the queue.
void Reporter::launched(bool secondCopy) {
    isSecondCopy_ = secondCopy;
    if (!secondCopy) {
        if (Telemetry::lastSessionCause == "crash_report")
            autoReport("crash", "the app crashed last time", true);
        else if (Telemetry::lastSessionCause == "killed")
            autoReport("crash", "the app did not quit cleanly last time", true);
        Telemetry::SessionEnd::arm(platform::Defaults::standard());
    }
    observe();
    std::weak_ptr<int> alive = alive_;
    platform::MainLoop::shared().post([this, alive] {
        if (alive.lock()) flushAndSchedule();
    });
}

// Needs the user's consent and a destination, and makes at most one report of a kind per hour.
// Posting is put on the main loop, so the caller does not wait for it.
void Reporter::autoReport(const std::string& kind, const std::string& summary, bool includeCrashLog) {
    if (!enabled()) return;
    if (!destination()) return;
    auto& d = platform::Defaults::standard();
    const std::string key = "lastAutoReport." + kind;
    double now = Machine::wallNow();
    if (d.has(key) && now - d.doubleValue(key) < 3600) return;
    // Stored before the report is saved, so an attempt that fails to save also uses up the hour.
    d.set(key, now);
    if (!enqueue(payload(kind, buildText(summary, includeCrashLog), std::nullopt))) return;
    std::weak_ptr<int> alive = alive_;
    platform::MainLoop::shared().post([this, alive] {
        if (alive.lock()) flushAndSchedule();
    });
}

// Saves first and posts second, so a failed post or an early quit leaves the report in the queue.
// `finish` sets lastOutcome before calling `done`, which can therefore read it.
void Reporter::submitManual(const std::string& text, const std::string& note, std::function<void(ReportOutcome)> done) {
    auto finish = [this, done](ReportOutcome o) {
        lastOutcome.set(o);
        if (done) done(o);
    };
    auto p = payload("log", text, note);
    auto file = enqueue(p);
    // Without a file the report gets a single post from memory. It needs no in-flight entry, as a
    // flush has no file to pick up.
    if (!file) {
        std::string data;
        try {
            data = p.dump();
        } catch (const json::exception&) {
            return finish(ReportOutcome::notSaved);
        }
        post(std::move(data), [finish](int status) {
            auto o = classify(status);
            finish(o == ReportOutcome::queued ? ReportOutcome::notSaved : o);  // nothing kept to retry
        });
        return;
    }
    auto name = file->filename().string();
    // A flush already has this file, so its answer decides; for the user the report is queued.
    if (!inFlight_.insert(name).second) {
        scheduleRetry();
        return finish(ReportOutcome::queued);
    }
    std::string data;
    if (!platform::readFile(*file, data)) {
        inFlight_.erase(name);
        scheduleRetry();
        return finish(ReportOutcome::queued);
    }
    post(std::move(data), [this, file = *file, name, finish](int status) {
        auto o = classify(status);
        // A refused report is archived like a sent one, because the service would turn it down
        // again.
        if (o != ReportOutcome::queued) archive(file);
        // Out of the in-flight set first, or the retry would not see the report as pending.
        inFlight_.erase(name);
        if (o == ReportOutcome::queued) scheduleRetry();
        finish(o);
    });
}

// Tells the session record that a quit was asked for; cleanExit() marks the end itself.
void Reporter::quitRequested() {
    if (!isSecondCopy_) Telemetry::SessionEnd::quitAsked(platform::Defaults::standard());
}

void Reporter::cleanExit() {
    if (!isSecondCopy_) Telemetry::SessionEnd::cleanExit(platform::Defaults::standard());
}

}  // namespace ambrelle
