// The native status poll and the quiet handling that restarts of the studio wait for.
#include <algorithm>
#include <cstdio>

#include "app/AppModel.hpp"
#include "platform/Log.hpp"
#include "platform/MainLoop.hpp"
#include "setup/Bootstrapper.hpp"
#include "studio/RenderMonitor.hpp"
#include "studio/StudioStatus.hpp"
#include "updates/UpdateSafety.hpp"

namespace ambrelle {

using nlohmann::json;
using K = Phase::Kind;

bool AppModel::busy(const json& status) { return UpdateSafety::busy(status); }

// Outside the running phase, or without a port, `done` runs before this method returns, so callers
// must be ready for an immediate nullopt.
void AppModel::studioStatus(double timeout, std::function<void(std::optional<json>)> done) {
    if (!phase.get().is(K::running) || livePort() < 1) {
        done(std::nullopt);
        return;
    }
    StudioStatus::fetch(livePort(), timeout, std::move(done));
}

// Checks only the port, not the phase; callers that need a running studio test that themselves.
void AppModel::studioPost(const std::string& path, std::function<void(bool)> done) {
    if (livePort() < 1) {
        done(false);
        return;
    }
    StudioStatus::post(livePort(), path, std::move(done));
}

void AppModel::startStatusPoll() {
    statusTimer.reset();
    pollStatusNow();
    scheduleStatusPoll();
}

void AppModel::pollStatusNow() {
    // A tick that comes while a request is open is dropped, not queued.
    if (statusPollInFlight) return;
    statusPollInFlight = true;
    const int generation = portGeneration;
    studioStatus(5, [this, generation](std::optional<json> status) {
        // Cleared before the generation check; otherwise one discarded answer would block every
        // later poll.
        statusPollInFlight = false;
        // An answer that arrives once a stop or restart began is about a studio that is gone:
        // it must not take the keep-awake again after the monitor was reset.
        if (!panel.isCurrent(generation)) return;
        StudioActivity next = StudioActivity::unknown;
        if (status) {
            RenderMonitor::shared().ingest(*status, false);
            next = UpdateSafety::busy(*status) ? StudioActivity::busy : StudioActivity::idle;
        } else {
            RenderMonitor::shared().noAnswer();
        }
        setActivity(next);
    });
}

// Arms a single shot and renews it at each tick, so a changed poll interval takes effect from the
// next one. Ticks go on while no native poll is needed; they just send no request.
void AppModel::scheduleStatusPoll() {
    auto& loop = platform::MainLoop::shared();
    const double interval = RenderMonitor::shared().pollInterval();
    statusTimer = platform::Timer(loop, loop.after(interval, [this] {
        statusTimer.release();
        if (RenderMonitor::shared().needsNativePoll()) pollStatusNow();
        scheduleStatusPoll();
    }));
}

// Answers from local state where it can, then asks the studio, pauses its queue and looks again.
// After `quiet` from a running studio the queue is left paused, and queuePausedHere tells whether
// that pause is ours to undo.
void AppModel::quiesceStudioState(std::function<void(QuietState)> done) {
    const K k = phase.get().kind();
    if (k == K::movingModels) return done(QuietState::rendering);
    if (k == K::settingUp || k == K::planning || k == K::starting) return done(QuietState::busy);
    if (Bootstrapper::mainLaneBusy()) return done(QuietState::busy);
    // In the remaining phases (plan, linksMissing, failed) there is no running studio whose queue
    // would need a pause.
    if (k != K::running) return done(QuietState::quiet);
    studioStatus(5, [this, done = std::move(done)](std::optional<json> status) mutable {
        if (!status) {
            setActivity(StudioActivity::unknown);
            return done(QuietState::unknown);
        }
        // Tested before the general busy check because callers treat the two differently: idlePass
        // may cut a busy studio short, but not one that renders.
        if (UpdateSafety::rendering(*status)) {
            setActivity(StudioActivity::busy);
            return done(QuietState::rendering);
        }
        if (UpdateSafety::busy(*status, true)) {
            setActivity(StudioActivity::busy);
            return done(QuietState::busy);
        }
        auto paused = status->find("paused");
        if (paused != status->end() && paused->is_boolean() && paused->get<bool>()) {
            // Paused by someone else: check, and never resume it here.
            return quiesceCheckAgain(false, std::move(done));
        }
        // The pause comes before the second check because a job could have started after the first
        // answer. With the queue paused, what the second check sees can be relied on for the
        // restart.
        studioPost("/queue/pause", [this, done = std::move(done)](bool ok) mutable {
            if (!ok) return done(QuietState::unknown);
            queuePausedHere = true;
            quiesceCheckAgain(true, std::move(done));
        });
    });
}

// No answer counts as busy here. On that path our own pause is undone before `done` runs, while a
// pause by someone else is left in place.
void AppModel::quiesceCheckAgain(bool ownPause, std::function<void(QuietState)> done) {
    studioStatus(5, [this, ownPause, done = std::move(done)](std::optional<json> status) mutable {
        if (!status || UpdateSafety::busy(*status)) {
            // Takes a bool only to fit studioPost; busy is reported whether or not the resume
            // succeeded.
            auto finish = [this, done = std::move(done)](bool) mutable {
                setActivity(StudioActivity::unknown);
                done(QuietState::busy);
            };
            if (ownPause) {
                // Cleared before the request goes out, so resumeOwnPause cannot send a second
                // resume.
                queuePausedHere = false;
                studioPost("/queue/resume", std::move(finish));
            }
            else finish(true);
            return;
        }
        // Quiet: the queue stays paused for the caller's restart.
        setActivity(StudioActivity::idle);
        done(QuietState::quiet);
    });
}

// The flag makes repeated calls harmless and keeps a user's pause untouched. It is cleared in
// every phase, but a request is sent only to a running studio.
void AppModel::resumeOwnPause() {
    if (!queuePausedHere) return;
    queuePausedHere = false;
    if (phase.get().is(K::running)) studioPost("/queue/resume", [](bool) {});
}

void AppModel::quiesceStudio(std::function<void(bool)> done) {
    quiesceStudioState([done = std::move(done)](QuietState s) { done(s == QuietState::quiet); });
}

// Gives the first reason that applies, local ones before the studio's; an empty string means none,
// or no answer. A render wins over the studio's own "restart_busy_reason".
void AppModel::currentWaitReason(std::function<void(std::string)> done) {
    if (phase.get().is(K::movingModels) || models.state.get().is(ModelsManager::State::Kind::downloading)) return done("model_download");
    if (Bootstrapper::mainLaneBusy()) return done("engine_install");
    studioStatus(5, [done = std::move(done)](std::optional<json> status) {
        if (!status) return done("");
        if (UpdateSafety::rendering(*status)) return done("render");
        auto reason = status->find("restart_busy_reason");
        if (reason != status->end() && reason->is_string() && !reason->get_ref<const std::string&>().empty())
            return done(reason->get<std::string>());
        // Has to precede the last line, which reports any other kind of busy as "render".
        if (UpdateSafety::deferredDownloading(*status)) return done("model_download");
        done(UpdateSafety::busy(*status) ? "render" : "");
    });
}

// State shared by all passes of one wait; times are in seconds on the main loop's clock. pressedAt
// is asked anew on each pass, so a press made during the wait is noticed.
struct AppModel::IdleWait {
    double retryEvery;
    double busyGrace;
    std::function<std::optional<double>()> pressedAt;
    std::function<void()> action;
    std::optional<double> pressed() const { return pressedAt ? pressedAt() : std::nullopt; }
};

// The first pass is posted, so `action` never runs inside this call. Passes repeat without a limit
// until `action` has run.
void AppModel::whenStudioIdle(double retryEvery, double busyGrace, std::function<std::optional<double>()> pressedAt,
                              std::function<void()> action) {
    auto w = std::make_shared<IdleWait>(IdleWait{retryEvery, busyGrace, std::move(pressedAt), std::move(action)});
    platform::MainLoop::shared().post([this, w] { idlePass(this, w); });
}

void AppModel::idlePass(AppModel* self, std::shared_ptr<IdleWait> w) {
    auto again = [self, w] {
        // With a retry of 15 and a grace of 12, the next pass comes after 12 seconds once the user
        // has pressed, else after 15.
        const double delay = w->pressed() ? std::min(w->busyGrace, w->retryEvery) : w->retryEvery;
        platform::MainLoop::shared().after(delay, [self, w] { idlePass(self, w); });
    };
    self->quiesceStudioState([self, w, again](QuietState state) {
        if (state == QuietState::quiet) return w->action();
        auto pressed = w->pressed();
        // With a grace of 12 and a press at 100, a pass at 111 still waits and one at 112 may
        // switch. Only `busy` can be overridden; `rendering` and `unknown` are retried however
        // long ago the press was.
        const bool graceOver = pressed && platform::MainLoop::shared().now() - *pressed >= w->busyGrace;
        if (state != QuietState::busy || !graceOver) return again();
        // The user asked and waited: switch unless a render runs. A queue the user paused stays
        // paused, so read it before pausing and resume only our own pause.
        self->studioStatus(5, [self, w, again](std::optional<json> before) {
            // Unknown: a pause now and a resume later could undo the user's own pause.
            if (!before) return again();
            auto p = before->find("paused");
            const bool userPaused = p != before->end() && p->is_boolean() && p->get<bool>();
            auto check = [self, w, again, userPaused] {
                self->studioStatus(5, [self, w, again, userPaused](std::optional<json> status) {
                    // A render that began in the meantime calls the switch off for this pass. Our
                    // own pause is lifted before retrying, so the queue does not stand still
                    // between passes.
                    if (status && UpdateSafety::rendering(*status)) {
                        if (userPaused) return again();
                        self->queuePausedHere = false;
                        return self->studioPost("/queue/resume", [again](bool) { again(); });
                    }
                    // The fixed text takes 53 characters and an int at most 11, so the line fits.
                    char line[96];
                    std::snprintf(line, sizeof line, "studio switch: Update pressed, busy for %d s: switching",
                                  static_cast<int>(w->busyGrace));
                    platform::systemLog(line);
                    w->action();
                });
            };
            // The check waits for the answer to the pause, so that a render started just before it
            // is still seen.
            if (userPaused) check();
            else self->studioPost("/queue/pause", [self, check](bool ok) {
                if (ok) self->queuePausedHere = true;
                check();
            });
        });
    });
}

}  // namespace ambrelle
