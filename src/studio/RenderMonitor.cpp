/*
 * Turns the studio's JSON state into a snapshot and passes the consequences on: the busy state,
 * finished jobs to announce, the dock display and a hold that keeps the machine awake. State
 * arrives through ingest(), either from the page or from a native read, and noAnswer() counts the
 * reads that failed. PollPolicy decides how often to read and whether a recent page feed makes a
 * native read needless. Fields of the wrong type are passed over, not treated as errors.
 */
#include "studio/RenderMonitor.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "app/AppModel.hpp"
#include "platform/MainLoop.hpp"

namespace ambrelle {

using nlohmann::json;

namespace {

// Any time minus this is infinite, so a native read is due until the page has delivered something.
constexpr double distantPast = -std::numeric_limits<double>::infinity();

// The result points into obj and is valid only as long as obj is; null stands for a missing key as
// well as for a value that is no object.
const json* member(const json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

std::optional<std::string> nonEmptyString(const json* v) {
    if (v && v->is_string() && !v->get_ref<const std::string&>().empty()) return v->get<std::string>();
    return std::nullopt;
}

}  // namespace

std::optional<double> RenderSnapshot::number(const json* value) {
    if (!value) return std::nullopt;
    if (value->is_number()) {
        double d = value->get<double>();
        if (std::isfinite(d)) return d;
        return std::nullopt;
    }
    if (value->is_string()) {
        const std::string& s = value->get_ref<const std::string&>();
        // strtod skips leading spaces by itself, so " 5" has to be refused here; "5 " fails the
        // end test below.
        if (s.empty() || std::isspace(static_cast<unsigned char>(s.front()))) return std::nullopt;
        // strtod never clears errno, and an old ERANGE would make a good number look out of range.
        errno = 0;
        char* end = nullptr;
        double d = std::strtod(s.c_str(), &end);
        // Refuses trailing text such as "12abc" and values beyond the range of a double such as
        // "1e999".
        if (end != s.c_str() + s.size() || errno == ERANGE || !std::isfinite(d)) return std::nullopt;
        // strtod also takes hexadecimal and "inf"/"nan" spellings; only decimals count.
        if (s.find_first_of("xXnN") != std::string::npos) return std::nullopt;
        return d;
    }
    return std::nullopt;
}

RenderSnapshot RenderSnapshot::from(const json& j) {
    RenderSnapshot s;
    if (const json* cur = member(j, "current"); cur && cur->is_object()) {
        // A current job alone means busy. The gpu flag below can add to this but never clears it.
        s.busy = true;
        if (const json* id = member(*cur, "id"); id && id->is_string()) s.jobID = id->get<std::string>();
        if (const json* prog = member(*cur, "progress"); prog && prog->is_object()) {
            // Percent becomes a fraction: 42 gives 0.42, 130 is held at 1.0, and an unreadable
            // value leaves pct as it was.
            if (auto pct = number(member(*prog, "pct"))) s.pct = std::clamp(*pct / 100.0, 0.0, 1.0);
        }
    }
    if (const json* gpu = member(j, "gpu"); gpu && gpu->is_object()) {
        if (const json* b = member(*gpu, "busy"); b && b->is_boolean() && b->get<bool>()) s.busy = true;
    }
    if (const json* q = member(j, "queue"); q && q->is_array()) s.queued = static_cast<int>(q->size());
    if (const json* p = member(j, "paused"); p && p->is_boolean()) s.paused = p->get<bool>();
    // Notices stay on unless the settings hold an explicit boolean for them.
    s.notifyDone = true;
    if (const json* st = member(j, "settings"); st && st->is_object()) {
        if (const json* n = member(*st, "notify_done"); n && n->is_boolean()) s.notifyDone = n->get<bool>();
    }
    return s;
}

double PollPolicy::interval(const std::optional<RenderSnapshot>& s) {
    if (!s) return idle;
    // Waiting jobs count only while the queue can move: paused with 5 queued polls at the idle
    // rate, unpaused with 1 queued at the busy rate.
    if (!s->busy && (s->paused || s->queued <= 0)) return idle;
    return busy;
}

bool PollPolicy::needsNativePoll(double now, double lastPageFeed, double interval) {
    // The tenth of slack lets a tick that comes slightly early still count: with an interval of
    // 10, a page feed 9 seconds old allows a native read, one 8 seconds old does not.
    return now - lastPageFeed >= 0.9 * interval;
}

std::vector<FinishedJob> FinishTracker::update(const json& history) {
    struct Terminal {
        std::string id;
        bool failed;
        // Points into history, so it must not be kept beyond this call.
        const json* entry;
    };
    std::vector<Terminal> terminal;
    if (history.is_array()) {
        for (const json& e : history) {
            const json* id = member(e, "id");
            const json* status = member(e, "status");
            if (!id || !id->is_string() || !status || !status->is_string()) continue;
            const std::string& st = status->get_ref<const std::string&>();
            // Jobs in another state are not recorded, so they can still be reported once they end.
            if (st != "done" && st != "failed") continue;
            terminal.push_back({id->get<std::string>(), st == "failed", &e});
        }
    }
    std::vector<FinishedJob> out;
    // The first history only sets the baseline: jobs that had ended before watching began are
    // recorded without being announced.
    if (!seen) {
        seen.emplace();
        for (auto& t : terminal) seen->insert(t.id);
        return out;
    }
    // Walks from the last entry to the first, so the result is in the reverse of the history's
    // order.
    for (auto it = terminal.rbegin(); it != terminal.rend(); ++it) {
        if (seen->count(it->id)) continue;
        FinishedJob job;
        job.id = it->id;
        job.outcome = it->failed ? FinishedJob::Outcome::failed : FinishedJob::Outcome::done;
        const json* params = member(*it->entry, "params");
        // Static because params may point to it after this statement.
        static const json emptyObject = json::object();
        if (!params || !params->is_object()) params = &emptyObject;
        job.output = nonEmptyString(member(*it->entry, "output_path"));
        // A label that is not empty takes the place of the prompt.
        if (auto label = nonEmptyString(member(*params, "label"))) {
            job.prompt = label;
        } else if (const json* prompt = member(*params, "prompt"); prompt && prompt->is_string()) {
            job.prompt = prompt->get<std::string>();
        }
        job.error = nonEmptyString(member(*it->entry, "error"));
        out.push_back(std::move(job));
    }
    // Ids are only added, so a job that drops out of the history and comes back is not announced
    // twice.
    for (auto& t : terminal) seen->insert(t.id);
    return out;
}

RenderMonitor& RenderMonitor::shared() {
    // Allocated once and never destroyed, so it stays usable while other static objects are torn
    // down at exit.
    static RenderMonitor& monitor = *[] {
        auto* m = new RenderMonitor;
        m->outlets.setBusy = [](bool busy) {
            auto want = busy ? StudioActivity::busy : StudioActivity::idle;
            auto& model = AppModel::shared();
            if (model.activity.get() != want) model.activity.set(want);
        };
        return m;
    }();
    return monitor;
}

RenderMonitor::RenderMonitor() : lastPageFeed_(distantPast) {}

bool RenderMonitor::needsNativePoll() const {
    return PollPolicy::needsNativePoll(platform::MainLoop::shared().now(), lastPageFeed_, pollInterval());
}

void RenderMonitor::ingest(const json& j, bool fromPage) {
    if (fromPage) {
        lastPageFeed_ = platform::MainLoop::shared().now();
        ++pageFeeds_;
    } else {
        ++nativeReads_;
    }
    // Any answer starts the count again, so only misses in a row add up.
    misses_ = 0;
    snapshot_ = RenderSnapshot::from(j);
    // A copy, which stays valid even if one of the outlets called below resets the monitor.
    const RenderSnapshot snap = *snapshot_;
    if (outlets.setBusy) outlets.setBusy(snap.busy);
    if (const json* history = member(j, "history"); history && history->is_array()) {
        bool allObjects = std::all_of(history->begin(), history->end(), [](const json& e) { return e.is_object(); });
        // A history with an entry that is no object is skipped whole and does not reach the
        // tracker, so its finished jobs can still be found in a later feed.
        if (allObjects) {
            auto finished = tracker_.update(*history);
            if (!finished.empty() && outlets.announce) outlets.announce(finished, snap.notifyDone);
        }
    }
    if (outlets.showDock) outlets.showDock(snapshot_);
    setAwake(snap.busy);
}

void RenderMonitor::noAnswer() {
    ++misses_;
    // The first two misses keep the last snapshot on show; the third drops it.
    if (misses_ < 3) return;
    forget();
}

void RenderMonitor::reset() { forget(); }

void RenderMonitor::redrawDock() {
    if (outlets.redrawDock) outlets.redrawDock();
}

void RenderMonitor::forget() {
    snapshot_.reset();
    tracker_.reset();
    // Makes the next native read due at once instead of waiting on an old page feed.
    lastPageFeed_ = distantPast;
    if (outlets.showDock) outlets.showDock(std::nullopt);
    setAwake(false);
}

void RenderMonitor::setAwake(bool on) {
    // held_ is true only while a hold is really in place, so it is taken and released once each.
    // If holdAwake reports false, the next busy feed tries again.
    if (on && !held_) {
        held_ = outlets.holdAwake ? outlets.holdAwake() : false;
    } else if (!on && held_) {
        if (outlets.releaseAwake) outlets.releaseAwake();
        held_ = false;
    }
    // Published only when it changes, and from held_ rather than the request, so a refused hold is
    // not shown as active.
    if (keepingAwake.get() != held_) keepingAwake.set(held_);
}

}  // namespace ambrelle
