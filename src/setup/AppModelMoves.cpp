// The central model's model-store moves: planning, the move itself off the main thread, the
// studio page's drive request and the ways out of the links-missing screen.
#include <chrono>
#include <thread>

#include "app/AppModel.hpp"
#include "platform/Log.hpp"
#include "platform/Volumes.hpp"
#include "setup/Bootstrapper.hpp"
#include "setup/ModelStoreMove.hpp"
#include "setup/ModelStoreText.hpp"
#include "studio/Paths.hpp"
#include "studio/RenderMonitor.hpp"

namespace ambrelle {

namespace fs = std::filesystem;
namespace T = ModelStoreText;

namespace {

// No job runs in the models lane.
bool modelsLaneIdle() {
    // The lane pointer is read under Bootstrapper's own lock; null is what counts as idle.
    std::lock_guard lock(Bootstrapper::stateLock());
    return Bootstrapper::models == nullptr;
}

}  // namespace

// Gives the reason a move can't start, or nothing when it can. A move already under way also
// yields nothing, so callers that must not start a second one test move themselves, as startMove()
// and chooseModelsDrive() do. A busy render is named before a busy setup when both apply.
std::optional<std::string> AppModel::moveBlocked() const {
    if (move.get()) return std::nullopt;
    if (activity.get() == StudioActivity::busy) return T::busyRender();
    const auto k = phase.get().kind();
    if (k == Phase::Kind::planning || k == Phase::Kind::settingUp || k == Phase::Kind::starting) return T::busySetup();
    // A setup run being prepared (link repair, channel refresh) starts the script and the studio soon.
    if (preparing || Bootstrapper::mainLaneBusy()) return T::busySetup();
    return std::nullopt;
}

void AppModel::pickModelsFolder(std::function<void(std::optional<fs::path>)> done) {
    // Without a chooser the caller still gets its answer, an empty one, so whatever waits on done
    // isn't left hanging.
    if (modelsFolderChooser) modelsFolderChooser(std::move(done));
    else if (done) done(std::nullopt);
}

// Works out what a move would mean without copying anything: a problem to show, a question to
// confirm, or now when there is nothing to copy to the drive. An empty `to` means back to this
// Mac. The missing-drive case comes first, because neither direction can be planned while the
// current store can't be read.
MovePlan AppModel::planMove(const std::optional<fs::path>& to) {
    const fs::path home = Paths::home();
    const auto loc = ModelStore::location(home);
    if (loc.kind == ModelStore::Location::Kind::missing)
        return MovePlan::problem(T::driveMissingMove(ModelStore::driveName(loc.url)));
    const fs::path src = ModelStore::source(home);
    if (!to) {
        if (loc.kind == ModelStore::Location::Kind::thisMac) return MovePlan::problem(T::alreadyThere());
        const fs::path dest = ModelStore::incoming(home);
        // The room test uses the bytes still to copy, while the question shows the size of the
        // whole store. Free space must cover need plus margin, and an exact fit passes: with need
        // 100 and margin 10, 110 free is enough and 109 is a problem that names 110 as required.
        const std::int64_t need = ModelStore::bytesToCopy(src, dest);
        const auto v = ModelStore::volume(dest);
        if (v.free >= need + ModelStore::margin)
            return MovePlan::confirm(T::confirmTitle(T::thisMac()),
                                     T::confirmBack(ModelStore::human(ModelStore::size(src)),
                                                    ModelStore::driveName(loc.url)),
                                     need);
        return MovePlan::problem(
            T::noRoom(ModelStore::human(need + ModelStore::margin), ModelStore::human(v.free), T::thisMac()));
    }
    const fs::path dest = ModelStore::destination(*to);
    // Toward a drive, the fitness of the destination is left to ModelStore::check, whose message
    // becomes the plan's problem.
    if (auto p = ModelStore::check(dest, home)) return MovePlan::problem(p->message());
    const std::int64_t size = ModelStore::size(src);
    if (size > 0)
        return MovePlan::confirm(T::confirmTitle(ModelStore::driveName(dest)),
                                 T::confirmToDrive(ModelStore::human(size), ModelStore::driveName(dest),
                                                   ModelStore::currentName(home)),
                                 size);
    return MovePlan::now();
}

// Puts the app into the moving phase, stops everything that may use the store, copies on a
// detached thread and returns to the main loop for the result. move is tested apart from
// moveBlocked(), which reports no obstacle while a move is running. The paths are worked out here,
// before any lane is stopped, and passed along by value.
void AppModel::startMove(const std::optional<fs::path>& to) {
    if (move.get() || moveBlocked()) return;
    const fs::path home = Paths::home();
    const fs::path dest = to ? ModelStore::destination(*to) : ModelStore::incoming(home);
    const std::string name = to ? ModelStore::driveName(dest) : T::thisMac();
    const fs::path src = ModelStore::source(home);
    std::error_code ec;
    // Read before the move changes anything. A first install with no install.json yet returns to
    // planning afterwards; in every other case the move ends in a setup run, and lastMode after a
    // failure follows the same split.
    const bool fresh = firstInstall && !firstInstallDone && !fs::exists(home / "install.json", ec);

    // A stop request left from an earlier move would end this copy at its first check. Setting the
    // moving mark before the lanes are stopped closes the store to new runs for the whole wait.
    moveStop.set(false);
    Bootstrapper::setMovingModels(true);
    move.set(ModelMove{name, 0, ModelStore::size(src)});
    phase.set(Phase::movingModels());
    statusTimer.reset();
    RenderMonitor::shared().reset();
    setActivity(StudioActivity::unknown);
    platform::systemLog("models: moving to " + dest.string());

    std::weak_ptr<int> alive = moveAlive_;
    auto& loop = platform::MainLoop::shared();
    // Wraps a step so that it can be called from whichever thread a stop finishes on: the step
    // itself is posted to the main loop and runs there only if the model's alive token still
    // exists.
    auto onMain = [alive, &loop](std::function<void(AppModel&)> fn, AppModel* self) {
        return [alive, &loop, fn = std::move(fn), self] {
            loop.post([alive, fn, self] {
                if (alive.lock()) fn(*self);
            });
        };
    };
    auto copy = [home, dest, src, name, fresh, alive, &loop](AppModel& m) {
        StopFlag* stop = &m.moveStop;
        AppModel* self = &m;
        std::thread([=, &loop] {
            double last = -1;
            auto progress = [&](std::int64_t done, std::int64_t total) {
                const double now = std::chrono::duration<double>(
                                       std::chrono::steady_clock::now().time_since_epoch())
                                       .count();
                // Lets through at most about four updates a second, so a fast copy doesn't flood
                // the main loop. Calls at 10.0, 10.1 and 10.3 seconds post the first and third.
                // The call where done equals total is posted regardless, so the display reaches
                // the end.
                if (!(now - last > 0.25) && done != total) return;
                last = now;
                loop.post([alive, self, done, total] {
                    // An update can still be queued when the move has ended; with move empty there
                    // is no value to modify, so it is dropped.
                    if (!alive.lock() || !self->move.get()) return;
                    self->move.modify([&](std::optional<ModelMove>& mv) {
                        mv->done = done;
                        mv->total = total;
                    });
                });
            };
            std::optional<std::string> error, leftover;
            // finish() runs only after copyAll() returned normally, so a failed or stopped copy
            // never reaches the step that deals with the old store. Exceptions are turned into
            // text here, since one leaving the thread's function would terminate the process.
            try {
                ModelStore::copyAll(src, dest, progress, [stop] { return stop->get(); });
                leftover = ModelStore::finish(dest, src, home);
            } catch (const std::exception& e) {
                error = ModelStore::describe(e);
            }
            // Old copy gone (or kept): runs may write into the store again.
            Bootstrapper::setMovingModels(false);
            loop.post([alive, self, error, leftover, name, fresh] {
                if (!alive.lock()) return;
                AppModel& m = *self;
                // Cleared first on both outcomes, because runPlan() and runSetup() follow and the
                // model must no longer count as moving by then.
                m.move.set(std::nullopt);
                if (error) {
                    platform::systemLog("models: the move failed: " + *error);
                    m.lastMode = fresh ? "plan" : "install";
                    m.phase.set(Phase::failed(T::failed(*error)));
                    return;
                }
                m.notice.set(leftover ? T::movedLeftover(*leftover) : T::moved(name));
                if (fresh) m.runPlan(false);
                else m.runSetup(false, false);
            });
        }).detach();
    };
    // Stop the models lane, then the H3 lane, then the studio, each after the one before called back.
    models.stopForMove(onMain([onMain, copy](AppModel& m) {
        Bootstrapper::stopH3(onMain([onMain, copy](AppModel& m2) { m2.panel.stop(onMain(copy, &m2)); }, &m));
    }, this));
}

// Serves the studio page's request; an empty path means this Mac. True comes back only when an
// empty store was switched over right here. False with a text is a refusal or failure to show, and
// false with no text means that a move is already running or that the plan raised no problem.
std::pair<bool, std::string> AppModel::chooseModelsDrive(const std::string& path) {
    std::optional<fs::path> to;
    if (!path.empty()) {
        fs::path p(ModelStore::standardized(fs::path(path)));
        if (!platform::Volumes::isDriveFolder(p)) return {false, T::failed(T::cannotWrite())};
        to = p;
    }
    if (move.get()) return {false, ""};
    if (auto why = moveBlocked()) return {false, *why};
    const fs::path home = Paths::home();
    const fs::path src = ModelStore::source(home);
    // With no bytes to copy, the switch is done on the calling thread, without confirmation, phase
    // change or setup run. planMove() still goes first, so a missing drive or an unfit folder is
    // refused before anything is written. A busy models lane sends the request on to the ordinary
    // path below.
    if (ModelStore::size(src) == 0) {
        MovePlan plan = planMove(to);
        if (plan.kind == MovePlan::Kind::problem) return {false, plan.text};
        if (modelsLaneIdle()) {
            const fs::path dest = to ? ModelStore::destination(*to) : ModelStore::incoming(home);
            const std::string name = to ? ModelStore::driveName(dest) : T::thisMac();
            try {
                ModelStore::copyAll(src, dest, {}, {});
                // An old copy that could not be removed is said, as after any other move.
                if (auto leftover = ModelStore::finish(dest, src, home)) return {true, T::movedLeftover(*leftover)};
                return {true, T::moved(name)};
            } catch (const std::exception& e) {
                return {false, T::failed(ModelStore::describe(e))};
            }
        }
    }
    MovePlan plan = planMove(to);
    if (plan.kind == MovePlan::Kind::problem) return {false, plan.text};
    if (plan.kind == MovePlan::Kind::confirm && moveConfirmAlert) {
        std::weak_ptr<int> alive = moveAlive_;
        // The answer may come much later, so the model is checked again, and startMove() repeats
        // its own tests for a move or job begun in the meantime.
        moveConfirmAlert(plan.title, plan.body, [this, alive, to] {
            if (alive.lock()) startMove(to);
        });
    }
    return {false, ""};
}

// Two ways to download instead: when the store's drive is missing, that drive is forgotten and
// setup runs against the resulting location; otherwise the store stays where it is and only the
// links are replaced. If forgetting fails, setup isn't started.
void AppModel::downloadInsteadOfLinks() {
    const fs::path home = Paths::home();
    if (ModelStore::location(home).kind == ModelStore::Location::Kind::missing) {
        try {
            ModelStore::forgetMissingDrive(home);
        } catch (const std::exception& e) {
            phase.set(Phase::failed(T::failed(ModelStore::describe(e))));
            return;
        }
        modelsOffline = false;
        runSetup(false, false);
        return;
    }
    // The setup run clears it once its script environment carries AMBRELLE_RELINK=download.
    relinkDownload = true;
    runSetup(false, false);
}

// modelsOffline is set only for a missing drive, and goes in before runSetup() so that the run can
// see it. With the store in place the panel is launched directly, without setup.
void AppModel::openWithoutModels() {
    if (ModelStore::location(Paths::home()).kind == ModelStore::Location::Kind::missing) {
        modelsOffline = true;
        runSetup(false, false);
        return;
    }
    launchPanel();
}

// True says that recovery was run, not that there was anything to recover; false means the
// instance lock is held elsewhere and nothing was touched.
bool AppModel::recoverModelMove() {
    if (!holdsInstanceLock()) return false;  // the other copy may be moving right now
    ModelStore::recover(Paths::home());
    return true;
}

}  // namespace ambrelle
