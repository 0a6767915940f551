// Install when the studio is quiet, and the reply to a quit while a render runs.
#include <cmath>
#include <cstdlib>

#include "app/AppModel.hpp"
#include "platform/Env.hpp"
#include "platform/Log.hpp"
#include "studio/StudioStatus.hpp"
#include "text/Copy.hpp"
#include "updates/OneClickUpdateDriver.hpp"
#include "updates/UpdateAll.hpp"
#include "updates/UpdatePreferences.hpp"
#include "updates/UpdateSafety.hpp"
#include "updates/Updater.hpp"

namespace ambrelle {

using Quiet = AppModel::QuietState;

// Seconds an asked-for install tolerates a busy or unknown studio before going ahead. The override
// counts only if the whole text is one finite number: "5" gives 5, while "5s", "inf" or an empty
// text falls back to 12.
double Updater::askedGrace() {
    if (auto v = platform::Env::get("AMBRELLE_UPDATE_GRACE_SECONDS")) {
        char* end = nullptr;
        const double d = std::strtod(v->c_str(), &end);
        if (end != v->c_str() && !*end && std::isfinite(d)) return d;
    }
    return 12;
}

// Both conditions must hold, so a test run can still go through hooks.ask by setting
// AMBRELLE_TEST_ALERTS to "real".
bool Updater::autoAnswers() {
    return platform::Env::is("AMBRELLE_APP_TEST", "1") && !platform::Env::is("AMBRELLE_TEST_ALERTS", "real");
}

void Updater::ask(const std::string& title, const std::string& body, const std::string& first,
                  const std::string& second, std::function<void(bool)> answer) {
    // Test runs answer with the first button, without a window.
    if (autoAnswers() || !hooks.ask) {
        // The answer is posted, not called directly, so a caller gets it after ask() has returned,
        // as it would with a window. false stands for the first button, the choice that stops
        // nothing and quits nothing.
        platform::MainLoop::shared().post([answer] { answer(false); });
        return;
    }
    hooks.ask(title, body, first, second, std::move(answer));
}

// Each waiting callback carries the generation it started with, so raising the number makes the
// ones already in flight return without acting. The stored handler and installationPending are
// left as they are.
void Updater::cancelPendingInstall() {
    ++pendingGeneration_;
    pendingRunning_ = false;
    waitTimer_.reset();
    resumeOwnPause();
}

// A pause this wait made is never left behind on a path that does not install.
void Updater::resumeOwnPause() {
    if (!ownPause_) return;
    // Cleared before the request goes out, so a second call sends nothing. With no port there is
    // nobody to tell, and the flag is still dropped.
    ownPause_ = false;
    const int port = AppModel::shared().port.get();
    if (port > 0) StudioStatus::post(port, "/queue/resume", [](bool) {});
}

// Starts a new wait that replaces the earlier one, including its handler, its render question and
// its stop request. The first pass is posted, so the handler never runs inside this call.
void Updater::installWhenQuiet(std::function<void()> handler) {
    auto& u = shared();
    u.cancelPendingInstall();
    u.installationPending = true;
    u.installHandler = std::move(handler);
    u.renderAsked = false;
    u.stopRequestedAt.reset();
    u.pendingRunning_ = true;
    // Read after cancelPendingInstall() has raised it; an earlier copy would make the first pass
    // drop out at once.
    const int gen = u.pendingGeneration_;
    const double startedAt = platform::MainLoop::shared().now();
    platform::MainLoop::shared().post([gen, startedAt] { shared().waitPass(gen, startedAt); });
}

// One pass of the wait: read the queue's pause, try to quiesce the studio, then install or
// schedule another pass in 2 seconds. The generation is checked again after each asynchronous
// step, because a cancel or an install can happen in between.
void Updater::waitPass(int gen, double startedAt) {
    if (gen != pendingGeneration_ || !pendingRunning_) return;
    auto& loop = platform::MainLoop::shared();
    auto again = [this, gen, startedAt] {
        if (gen != pendingGeneration_) return;
        auto& l = platform::MainLoop::shared();
        waitTimer_ = platform::Timer(l, l.after(2, [this, gen, startedAt] {
            waitTimer_.release();
            waitPass(gen, startedAt);
        }));
    };
    // Taken once for this pass. install() reads the settings again, since they can change while
    // the studio is answering.
    const bool asked = explicitInstall || (driver_ && driver_->installRequested);
    // The wait goes on without touching the studio, so switching automatic updates back on is
    // noticed at the next pass, about 2 seconds later.
    if (!asked && !UpdatePreferences::automatic()) {
        waitingReason = "automatic updates off";
        resumeOwnPause();
        return again();
    }
    auto& model = AppModel::shared();
    // Read first whether someone else paused the queue: only our own pause is ever resumed.
    model.studioStatus(5, [this, gen, startedAt, asked, again, &loop](std::optional<nlohmann::json> before) {
        if (gen != pendingGeneration_) return;
        // A missing status, or one without a boolean "paused", counts as not paused before.
        bool pausedBefore = false;
        if (before)
            if (auto p = before->find("paused"); p != before->end() && p->is_boolean()) pausedBefore = p->get<bool>();
        AppModel::shared().quiesceStudioState([this, gen, startedAt, asked, again, pausedBefore, &loop](Quiet state) {
            if (gen != pendingGeneration_) return;
            if (state == Quiet::quiet) {
                // Recorded before install() is tried, so that a refused install can undo the pause
                // through resumeOwnPause() below.
                if (!pausedBefore && AppModel::shared().studioRunning()) ownPause_ = true;
                if (install("quiet")) return;
                // Not installed (automatic updates went off meanwhile): keep waiting, queue running.
                resumeOwnPause();
                return again();
            }
            if (state == Quiet::rendering) {
                waitingReason = "render";
                // A render that was told to stop gets 30 seconds. With the stop at 100, a pass at
                // 130 still waits and one at 132 installs over the render.
                if (stopRequestedAt && loop.now() - *stopRequestedAt > stopGrace) {
                    if (install("render did not stop")) return;
                } else if (asked && !renderAsked) {
                    // Set before asking, so the passes that follow every 2 seconds do not repeat
                    // the question. Only a new installWhenQuiet() resets it.
                    renderAsked = true;
                    if (autoAnswers()) {
                        ++renderQuestions;
                        if (platform::Env::is("AMBRELLE_TEST_RENDER_ANSWER", "stop")) stopRenderAndInstall();
                        else if (inStudioSession) UpdateAll::shared().noteWaiting("render");
                    } else if (inStudioSession) {
                        // A session started from the studio gets no window; the update coordinator
                        // is told what the install waits for.
                        UpdateAll::shared().noteWaiting("render");
                    } else {
                        ++renderQuestions;
                        ask(Copy::Update::renderTitle(), Copy::Update::renderBody(), Copy::Update::renderWait(),
                            Copy::Update::renderStop(), [](bool stop) {
                                if (stop) Updater::shared().stopRenderAndInstall();
                            });
                    }
                }
                return again();
            }
            waitingReason = state == Quiet::busy ? "busy" : "unknown";
            const double grace = askedGrace();
            // The grace runs from the start of the wait, not from the first busy pass. With the
            // default 12, a wait begun at 100 can install from 112 on, and time spent rendering
            // counts too. An install that was not asked for keeps waiting.
            if (asked && loop.now() - startedAt >= grace) {
                if (install("asked, " + waitingReason + " for " + std::to_string(static_cast<long long>(grace)) + " s"))
                    return;
            }
            again();
        });
    });
}

// Permission is checked here again, and a false return leaves all state untouched, so the caller
// can go on waiting.
bool Updater::install(const std::string& why) {
    if (!UpdatePreferences::automatic() && !explicitInstall && !(driver_ && driver_->installRequested)) return false;
    if (!installHandler) return false;
    platform::systemLog("update: installing now (" + why + ")");
    auto handler = std::move(installHandler);
    // A moved-from std::function need not be empty. Clearing it makes a second install() or a late
    // stopRenderAndInstall() find no handler and do nothing.
    installHandler = nullptr;
    pendingRunning_ = false;
    ++pendingGeneration_;
    waitTimer_.reset();
    ownPause_ = false;  // the install restarts the application; the studio's queue is its to resume
    // From here terminationReply() agrees to a quit without asking about a render. It is set
    // before handler() runs, because the handler may lead to that quit.
    studioQuiesced = true;
    waitingReason.clear();
    UpdateAll::shared().noteSwitching();
    handler();
    return true;
}

// Only asks for the stop; waitPass() does the install, once the studio is quiet or stopGrace has
// passed. The first request's time is kept, so asking again does not extend the 30 seconds.
void Updater::stopRenderAndInstall() {
    if (!installHandler || stopRequestedAt) return;
    stopRequestedAt = platform::MainLoop::shared().now();
    if (hooks.stopRender) hooks.stopRender();
}

// Replies true at once when an install is under way or no studio can be reached, and otherwise
// asks only if a render is running. The reply may therefore come during this call or later.
void Updater::terminationReply(std::function<void(bool)> reply) {
    auto& model = AppModel::shared();
    if (studioQuiesced) return reply(true);
    if (!model.studioRunning() || model.port.get() < 1) return reply(true);
    StudioStatus::fetch(model.port.get(), 2, [this, reply](std::optional<nlohmann::json> status) {
        // No status, or one that is not an object, counts as not rendering, so a silent studio
        // cannot hold up the quit.
        const bool rendering = status && status->is_object() && UpdateSafety::rendering(*status);
        if (!rendering) return reply(true);
        ++quitQuestions;
        if (autoAnswers()) return reply(platform::Env::is("AMBRELLE_TEST_QUIT_ANSWER", "quit"));
        ask(Copy::Update::quitRenderTitle(), Copy::Update::quitRenderBody(), Copy::Update::quitRenderKeep(),
            Copy::Update::quitRenderQuit(), [reply](bool quit) { reply(quit); });
    });
}

}  // namespace ambrelle
