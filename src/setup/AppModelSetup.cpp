// The setup driving of the central model: the script's lines, its environment, the launch,
// plan and install runs, the creeping progress, the install outcome and the held studio update.
#include <algorithm>
#include <chrono>
#include <thread>

#include "app/AppModel.hpp"
#include "app/Deadline.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Defaults.hpp"
#include "platform/Env.hpp"
#include "platform/MainLoop.hpp"
#include "platform/OutsideJson.hpp"
#include "setup/Bootstrapper.hpp"
#include "setup/SetupLine.hpp"
#include "setup/SetupServices.hpp"
#include "studio/Paths.hpp"
#include "text/Copy.hpp"

namespace ambrelle {

namespace fs = std::filesystem;
using K = Phase::Kind;

namespace {

// Upper limit on kept log lines; apply drops the oldest lines once the list grows past it.
constexpr size_t kLogCap = 2000;

double wallNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Searching with a start position of 0 going backwards tests only the beginning, so a long text is
// not scanned.
bool startsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// The error code overload does not throw, so a home folder that cannot be read counts as not
// installed.
bool installJsonExists() {
    std::error_code ec;
    return fs::exists(Paths::home() / "install.json", ec);
}

// Runs `fn` on the model unless it has gone away.
template <class F>
auto guarded(AppModel* m, F fn) {
    // The callback holds the model as a raw pointer and touches it only after this weak token
    // proves still alive. Check and use are two steps, so a guarded callback has to run on the
    // thread that owns the model; background work comes back through MainLoop::post first.
    std::weak_ptr<int> alive = m->setupAlive_;
    return [m, alive, fn = std::move(fn)](auto&&... args) {
        if (alive.expired()) return;
        fn(m, std::forward<decltype(args)>(args)...);
    };
}

}  // namespace

// ---------------------------------------------------------------- lines

void AppModel::apply(const std::string& line) {
    using EK = SetupLine::Event::Kind;
    // Each line is sorted into one kind and changes only the state of that kind. Only lines parsed
    // as plain log text are kept in `log`; steps, results and the others never show up there.
    auto e = SetupLine::parse(line);
    switch (e.kind) {
        case EK::i18n:
            setupText.modify([&](SetupText& t) { t.receive(line); });
            return;
        case EK::step: {
            steps.modify([&](std::vector<SetupStep>& list) {
                // A repeated id replaces its row where it stands, so a step that goes from running
                // to another state keeps its place in the list. A new id goes to the end.
                auto it = std::find_if(list.begin(), list.end(), [&](const SetupStep& s) { return s.id == e.step.id; });
                if (it != list.end()) *it = e.step;
                else list.push_back(e.step);
            });
            noteQuietWork(e.step);
            return;
        }
        case EK::message:
            progressLabel.set(e.text);
            return;
        case EK::progress:
            // The percentage is optional: 45 sets 0.45, while a line without a number changes the
            // label and leaves the bar where it was.
            if (e.percent) progress.set(*e.percent / 100.0);
            progressLabel.set(e.text);
            return;
        case EK::bytes:
            bytes.set(SetupLine::nextBytes(bytes.get(), lastSample, e.id, e.done, e.total,
                                           platform::MainLoop::shared().now()));
            return;
        case EK::plan:
            applyPlan(e.plan);
            return;
        case EK::result:
            // The last value for an id wins. installDone reads "links_broken", studioToOpenInstead
            // reads "can_hold" and laneEnv looks for "studio_held".
            results.modify([&](std::map<std::string, std::string>& r) { r[e.id] = e.text; });
            return;
        case EK::log:
            log.modify([&](std::vector<std::string>& l) {
                l.push_back(line);
                // Trims from the front: at 2001 lines exactly one, the oldest, goes.
                if (l.size() > kLogCap) l.erase(l.begin(), l.begin() + static_cast<long>(l.size() - kLogCap));
            });
            return;
    }
}

// Plan lines pile up in planBuffer and become visible as a plan only when runPlan's outcome
// arrives, so a half-read plan is not shown.
void AppModel::applyPlan(const std::vector<std::string>& words) { SetupLine::applyPlan(planBuffer, words); }

// After the first install, names a step that is taking long. A running step is announced only once
// it has lasted 1.5 s, and any other state of the announced step takes the notice away at once.
void AppModel::noteQuietWork(const SetupStep& step) {
    if (firstInstall && !firstInstallDone) return;
    if (step.state == "running") {
        // The step is copied, so the list has to be read again when the timer fires: the step may
        // have ended, or a new run may have emptied the list. A step that lasts 1 s is found no
        // longer running at 1.5 s and leaves no notice.
        platform::MainLoop::shared().after(1.5, guarded(this, [step](AppModel* m) {
            if (!m->phase.get().is(K::settingUp)) return;
            const auto& list = m->steps.get();
            auto it = std::find_if(list.begin(), list.end(), [&](const SetupStep& s) { return s.id == step.id; });
            if (it == list.end() || it->state != "running") return;
            m->quietWork.set(step.message);
            m->quietWorkStep = step.id;
        }));
    } else if (quietWorkStep && *quietWorkStep == step.id) {
        quietWork.set(std::nullopt);
        quietWorkStep.reset();
    }
}

// ---------------------------------------------------------------- environment

bool AppModel::isInstalled() const { return installJsonExists(); }

// The first match decides, so the order matters: the environment variable beats everything, then a
// missing install or a pending or saved choice gives "choose", then the stored wish for later,
// then a download already under way.
std::string AppModel::modelsMode() const {
    if (auto v = platform::Env::nonEmpty("AMBRELLE_MODELS")) return *v;
    const fs::path home = Paths::home();
    std::error_code ec;
    if (!fs::exists(home / "install.json", ec)) return "choose";
    if (fs::exists(home / "state/model_choice_pending.json", ec)) return "choose";
    if (fs::exists(home / "state/model_choices.json", ec)) return "choose";
    if (platform::Defaults::standard().boolValue("modelsLater", false)) return "later";
    std::string text;
    if (platform::readFile(home / "state/app_models.json", text) && modelsLaneDownloading(text)) return "background";
    return "choose";
}

// Answers yes only for an object whose state is "downloading" and whose packs are a non-empty
// array of strings. Each type is checked before it is read, so odd content gives false instead of
// an exception.
bool AppModel::modelsLaneDownloading(const std::string& stateText) {
    // Read back from the home folder, where anything may have written it.
    auto j = platform::parseOutsideJson(stateText);
    if (!j.is_object()) return false;
    auto st = j.find("state");
    auto packs = j.find("packs");
    bool downloading = st != j.end() && st->is_string() && st->get<std::string>() == "downloading";
    // all_of is true for an empty array, hence the separate test:
    // {"state":"downloading","packs":[]} does not count as downloading.
    bool listed = packs != j.end() && packs->is_array() && !packs->empty() &&
                  std::all_of(packs->begin(), packs->end(), [](const nlohmann::json& p) { return p.is_string(); });
    return downloading && listed;
}

// Builds the variables for a plan or install run. They are laid over the passed-through ones in
// Bootstrapper::environment, so a variable the user may set has to be left out here when it is
// already set; that is what `unset` guards.
std::map<std::string, std::string> AppModel::setupEnv(bool modelsLater, bool planning) const {
    std::map<std::string, std::string> env;
    auto& svc = SetupServices::shared();
    auto unset = [](const char* name) { return !platform::Env::get(name).has_value(); };
    env["AMBRELLE_MODELS"] = modelsLater ? "later" : modelsMode();
    env["PYTHONPYCACHEPREFIX"] = Paths::pycache().string();
    const bool pinokio = usePinokio();
    if (unset("AMBRELLE_IMPORT")) {
        // A plan looks for something to import in any case. An install imports only if the user
        // wants Pinokio used and this is either the unfinished first install or a requested import
        // of an existing library.
        if (planning) env["AMBRELLE_IMPORT"] = "auto";
        else
            env["AMBRELLE_IMPORT"] =
                pinokio && ((firstInstall && !firstInstallDone) || importingExistingLibrary) ? "auto" : "off";
    }
    if (planning && unset("AMBRELLE_IMPORT_USE")) env["AMBRELLE_IMPORT_USE"] = pinokio ? "1" : "0";
    if (unset("AMBRELLE_IMPORT_ITEMS")) {
        // Only the known ids: a stored or automation-given "." or "../x" would become a path.
        std::set<std::string> chosen;
        for (const auto& id : pinokioItems())
            if (std::find(pinokioItemIDs().begin(), pinokioItemIDs().end(), id) != pinokioItemIDs().end())
                chosen.insert(id);
        // The plus sign makes both erase calls run; a logical or would skip the second one and
        // leave "music" in the set. Either id, or both, turns into the single word "runners".
        bool runners = chosen.erase("h3") + chosen.erase("music") > 0;
        if (runners) chosen.insert("runners");
        std::string joined;
        // The set removes duplicates and sorts, so the same choice gives the same text whatever
        // the order it was made in. No choice gives an empty string.
        for (const auto& id : chosen) joined += (joined.empty() ? "" : ",") + id;
        env["AMBRELLE_IMPORT_ITEMS"] = joined;
    }
    if (unset("AMBRELLE_IMPORT_MODE")) env["AMBRELLE_IMPORT_MODE"] = "clone";
    if (relinkDownload) env["AMBRELLE_RELINK"] = "download";
    // Planning does not hold the studio back, so the plan run is not told about the postponed
    // update.
    if (!planning && studioUpdateLater) env["AMBRELLE_STUDIO_UPDATE"] = "later";
    // Comes after the "later" line on purpose: with automatic updates off, "off" replaces "later",
    // unless the user asked for the update by hand. A missing hook counts as updates being on.
    if (!(svc.automaticUpdates ? svc.automaticUpdates() : true) && !manualStudioUpdate)
        env["AMBRELLE_STUDIO_UPDATE"] = "off";
    if (modelsOffline) env["AMBRELLE_MODELS_OFFLINE"] = "1";
    if (svc.activeChannelFile)
        if (auto f = svc.activeChannelFile()) env["AMBRELLE_CHANNEL_FILE"] = *f;
    return env;
}

// The environment for runs beside the main setup. It follows the last setup run: a studio update
// held there is held here too, and the same channel file is used.
std::map<std::string, std::string> AppModel::laneEnv() const {
    std::map<std::string, std::string> env;
    auto& svc = SetupServices::shared();
    if (results.get().count("studio_held") || studioUpdateLater) env["AMBRELLE_STUDIO_UPDATE"] = "later";
    // Written after "later", so "off" wins when both apply.
    if (!(svc.automaticUpdates ? svc.automaticUpdates() : true)) env["AMBRELLE_STUDIO_UPDATE"] = "off";
    if (setupRanThisLaunch) {
        // Setup ran without a channel file, so none is given here either, even if one has become
        // active since. If setup did use one, it is reused while it exists; once it is gone, the
        // active file below takes its place.
        if (!setupChannelFile) return env;
        std::error_code ec;
        if (fs::exists(*setupChannelFile, ec)) {
            env["AMBRELLE_CHANNEL_FILE"] = *setupChannelFile;
            return env;
        }
    }
    if (svc.activeChannelFile)
        if (auto f = svc.activeChannelFile()) env["AMBRELLE_CHANNEL_FILE"] = *f;
    return env;
}

// ---------------------------------------------------------------- launch and plan

void Bootstrapper::run(AppModel& model, const std::string& mode, const Env& env, Done done) {
    // Only the line sink is guarded here. `done` is passed on as it is, so a caller that touches
    // the model in it must wrap it in `guarded` itself, as runPlan and runSetupNow do.
    run(mode, env, guarded(&model, [](AppModel* m, const std::string& line) { m->apply(line); }), std::move(done));
}

// Entry point of a launch. The order counts: refuse a home inside Pinokio, take the lock, recover
// a broken-off model move, and only then look at install.json to choose between onboarding and a
// normal setup run.
void AppModel::start() {
    auto& svc = SetupServices::shared();
    // Before the lock: taking it would already write its file into Pinokio.
    if (Paths::homeIsInsidePinokio()) {
        phase.set(Phase::failed("Ambrelle cannot be installed inside Pinokio. Choose a separate folder."));
        return;
    }
    if (svc.acquireInstanceLock && !svc.acquireInstanceLock()) {
        phase.set(Phase::failed(Copy::Studio::alreadyRunning()));
        return;
    }
    // Only the copy that holds the lock may finish or undo another's interrupted move.
    recoverModelMove();
    firstInstall = !installJsonExists();
    if (firstInstall) opensOnVideo = true;
    if (auto v = platform::Env::get("AMBRELLE_INTRO")) {
        // The variable overrides the stored "introSeen": "off" shows no intro, and any other value
        // is put into `intro` unchanged.
        intro.set(*v == "off" ? std::nullopt : std::optional<std::string>(*v));
    } else {
        bool film = firstInstall && !platform::Defaults::standard().boolValue("introSeen", false);
        intro.set(film ? std::optional<std::string>("film") : std::nullopt);
    }
    if (firstInstall) {
        step.set(OnboardingStep::welcome);
        runPlan(false);
    } else {
        proceed();
    }
}

// Starts a plan run in the main lane. With `quiet`, a plan already on screen stays there while the
// new one is worked out; otherwise the phase goes back to planning.
void AppModel::runPlan(bool quiet) {
    // The move runs setup itself when it is done.
    if (move.get() || Bootstrapper::movingModels()) return;
    lastMode = "plan";
    if (!(quiet && phase.get().is(K::plan))) phase.set(Phase::planning());
    // Emptied before the run so that two plans do not mix. Bootstrapper::run marks an older job
    // superseded before it returns, so lines of that job still queued are dropped and cannot land
    // in the new buffer.
    planBuffer = PlanData();
    auto env = setupEnv(false, true);
    Bootstrapper::run(*this, "plan", env, guarded(this, [](AppModel* m, bool ok, const std::string& text) {
        // Set on failure as well, with whatever the run had reported by then.
        m->lastPinokio.set(m->planBuffer.pinokio);
        if (ok) {
            m->phase.set(Phase::plan(m->planBuffer));
            if (m->continueAfterPlan) {
                // Cleared before setup starts, so one request to continue leads to one install. A
                // failed plan clears it too, further down.
                m->continueAfterPlan = false;
                m->runSetup(false, false);
            }
            return;
        }
        m->phase.set(Phase::failed(text));
        // A run the user stopped ends in the failed phase like any other, but it is a pause and is
        // not counted as a failure.
        if (!startsWith(text, "Setup was stopped")) {
            auto& svc = SetupServices::shared();
            if (svc.telemetryStep) svc.telemetryStep("mac_setup", "plan", "failed", text, std::nullopt, nlohmann::json::object());
        }
        m->continueAfterPlan = false;
    }));
}

void AppModel::proceed() {
    if (installJsonExists()) runSetup(false, false);
    else runPlan(false);
}

void AppModel::introDone() {
    // Only the film marks the intro as seen; an intro chosen through AMBRELLE_INTRO under another
    // name leaves the film for later.
    if (intro.get() == std::optional<std::string>("film")) platform::Defaults::standard().set("introSeen", true);
    intro.set(std::nullopt);
}

void AppModel::answerWelcome() { step.set(OnboardingStep::mac); }
void AppModel::goToPlan() { step.set(OnboardingStep::plan); }
void AppModel::readyDone() { showReady.set(false); }

// A failure belongs to onboarding only if the plan run caused it. lastMode tells this apart,
// because a failed install sets the same phase.
bool AppModel::onboardingActive() const {
    if (!firstInstall) return false;
    const auto& p = phase.get();
    return p.is(K::planning) || p.is(K::plan) || (p.is(K::failed) && lastMode == "plan");
}

bool AppModel::isTransitioning() const {
    auto k = phase.get().kind();
    if (k == K::planning || k == K::settingUp || k == K::starting || k == K::movingModels) return true;
    std::lock_guard lk(Bootstrapper::stateLock());
    // A job still in the main slot counts whatever the phase says, which keeps resume from
    // starting while an earlier run is winding down. The models and h3 lanes are not looked at.
    return Bootstrapper::current != nullptr;
}

// Gathers quick changes into one plan run: each call drops the pending timer and waits 0.4 s
// again, so three clicks within that time start one run. Outside planning and plan it does
// nothing.
void AppModel::replan() {
    auto k = phase.get().kind();
    if (k != K::planning && k != K::plan) return;
    replanWork.reset();
    auto& loop = platform::MainLoop::shared();
    replanWork = platform::Timer(loop, loop.after(0.4, guarded(this, [](AppModel* m) {
        m->replanWork.release();
        auto k = m->phase.get().kind();
        // Checked again because an install may have begun during the 0.4 s, and a plan run in the
        // same lane would stop it.
        if (k == K::planning || k == K::plan) m->runPlan(true);
    })));
}

// ---------------------------------------------------------------- install

void AppModel::runSetup(bool modelsLater, bool restartingStudio) {
    if (!holdsInstanceLock()) return;
    if (move.get() || Bootstrapper::movingModels()) return;
    const auto k = phase.get().kind();
    // `preparing` covers the gap between this call and runSetupNow, while the phase does not yet
    // say settingUp. Without it a second call in that gap would start a second preparation.
    if (preparing) {
        // A studio restart must not be lost to a preparation under way, so it tries again every
        // second until it gets through or the phase leaves starting. Other calls are simply
        // dropped.
        if (restartingStudio && k == K::starting) {
            platform::MainLoop::shared().after(1.0, guarded(this, [](AppModel* m) {
                if (m->phase.get().is(K::starting)) m->runSetup(false, true);
            }));
        }
        return;
    }
    if (k == K::settingUp) return;
    if (k == K::starting && !restartingStudio) return;
    preparing = true;

    // Preparation: a first install refreshes the release channel (at most 3 s), then the model
    // links are repaired off the main thread, then the run starts.
    auto afterRepair = guarded(this, [modelsLater](AppModel* m, int unrepaired) {
        m->unrepairedModelLinks.set(unrepaired);
        // runSetupNow sets the phase to settingUp before `preparing` is cleared, so at each moment
        // one of the two keeps another setup out.
        m->runSetupNow(modelsLater);
        m->preparing = false;
    });
    auto repair = guarded(this, [afterRepair](AppModel*) {
        auto fn = SetupServices::shared().repairMovedLinks;
        // The hook is copied before the thread starts, and the thread itself does not touch the
        // model; the count travels back through the main loop. A missing hook counts as nothing
        // left unrepaired.
        std::thread([fn, afterRepair] {
            int n = fn ? fn() : 0;
            platform::MainLoop::shared().post([afterRepair, n] { afterRepair(n); });
        }).detach();
    });
    if (!installJsonExists()) {
        Deadline::withTimeout(
            3.0,
            [](std::function<void()> done) {
                auto& svc = SetupServices::shared();
                if (svc.refreshChannel) svc.refreshChannel(std::move(done));
                else done();
            },
            [repair](bool) { repair(); });
    } else {
        repair();
    }
}

// Clears what the last run left on screen, then starts the install. Flags that setupEnv reads have
// to be settled before that call, and flags meant for one run are cleared after it.
void AppModel::runSetupNow(bool modelsLater) {
    auto& svc = SetupServices::shared();
    if (!(svc.modelsDriveMissing && svc.modelsDriveMissing())) modelsOffline = false;
    // Stored, so modelsMode can still answer "later" on the next launches.
    if (modelsLater) platform::Defaults::standard().set("modelsLater", true);
    lastMode = "install";
    // Set once and only while nothing is installed, so a retry of the first install keeps the
    // original start time. Wall time is used here, unlike the loop clock that measures a single
    // run.
    if (!setupStartedAt && !installJsonExists()) setupStartedAt = wallNow();
    phase.set(Phase::settingUp());
    steps.set({});
    log.set({});
    progress.set(0);
    bytes.set(ByteProgress());
    lastSample.reset();
    quietWork.set(std::nullopt);
    quietWorkStep.reset();
    shownProgress.set(0);
    results.set({});

    creepTimer.reset();
    auto& loop = platform::MainLoop::shared();
    creepTimer = platform::Timer(loop, loop.every(0.25, guarded(this, [](AppModel* m) { m->creepTick(); })));

    auto env = setupEnv(modelsLater, false);
    auto cf = env.find("AMBRELLE_CHANNEL_FILE");
    // Remembered so that laneEnv gives later runs the same channel file as this setup.
    setupChannelFile = cf == env.end() ? std::nullopt : std::optional<std::string>(cf->second);
    setupRanThisLaunch = true;
    // Already copied into `env` above; clearing it now makes the request count for this run only.
    relinkDownload = false;

    const double startedAt = loop.now();
    if (svc.telemetryStep)
        svc.telemetryStep("mac_setup", "install", "started", "", std::nullopt, {{"first_install", firstInstall}});
    // "install" and "plan" share the main lane, so a plan still running is stopped first and its
    // outcome is not reported.
    Bootstrapper::run(*this, "install", env, guarded(this, [startedAt](AppModel* m, bool ok, const std::string& text) {
        m->installDone(ok, text, startedAt);
    }));
}

// Moves the shown bar between the script's rare progress lines. Every 0.25 s it covers 1.2 % of
// the distance to the next mark: with progress 0.45 and the bar at 0.5, the mark is 0.85 and the
// bar goes to 0.5042.
void AppModel::creepTick() {
    const auto k = phase.get().kind();
    if (k != K::settingUp && k != K::starting) {
        // Once the phase is neither settingUp nor starting, the timer ends itself and the bar is
        // filled, after a failure as well as after a success.
        creepTimer.reset();
        shownProgress.set(1);
        return;
    }
    const double p = progress.get();
    double target = 1;
    for (double t : {0.03, 0.1, 0.25, 0.45, 0.85, 0.95})
        if (p + 0.001 < t) {
            target = t;
            break;
        }
    double floor = p;
    const auto& b = bytes.get();
    // A running download sets a lower bound within the stretch: at progress 0.45 with half the
    // bytes done, 0.45 + 0.4 * 0.5 = 0.65. The test also prevents a division by zero, and a
    // finished download adds nothing.
    if (b.total >= 1 && b.done < b.total)
        floor = std::max(floor, p + (target - p) * static_cast<double>(b.done) / static_cast<double>(b.total));
    const double shown = shownProgress.get();
    double next = shown + (target - shown) * 0.012;
    next = std::max(next, floor);
    next = std::max(next, shown);
    // The cap comes last and keeps the bar just short of the mark, 0.845 for 0.85, until the
    // script reports more progress.
    shownProgress.set(std::min(next, target - 0.005));
}

// Takes the outcome of an install run. Success leads to the panel or to the missing links screen;
// a failure is first checked for being our own stop, either to open the held studio or as a pause,
// before it is reported.
void AppModel::installDone(bool ok, const std::string& text, double startedAt) {
    auto& svc = SetupServices::shared();
    const double elapsed = platform::MainLoop::shared().now() - startedAt;
    auto step = [&](const char* outcome, const std::string& message, std::optional<double> secs,
                    nlohmann::json extra = nlohmann::json::object()) {
        if (svc.telemetryStep) svc.telemetryStep("mac_setup", "install", outcome, message, secs, extra);
    };
    if (ok) {
        holdingStudio = false;
        step("ok", "", elapsed);
        auto lb = results.get().find("links_broken");
        if (lb != results.get().end()) {
            std::vector<std::string> words;
            // Empty words are dropped first, so the count is at index 0 even when the value has
            // extra separators.
            for (auto& w : SetupLine::words(lb->second))
                if (!w.empty()) words.push_back(w);
            if (!words.empty()) {
                // With a count above 0 the remaining words go to the screen and the method returns
                // early: the first install is not marked done and the panel does not open. A count
                // of 0 goes on as a normal success.
                if (SetupLine::integer(words[0]) > 0) {
                    phase.set(Phase::linksMissing(SetupLine::joinFrom(words, 1)));
                    return;
                }
            }
        }
        importingExistingLibrary = false;
        if (firstInstall) firstInstallDone = true;
        if (svc.launchPanel) svc.launchPanel(*this);
        return;
    }
    if (holdingStudio) {
        holdingStudio = false;
        // The phase must leave settingUp first, because runSetup returns at once in that phase and
        // accepts starting only for a studio restart. studioUpdateLater is still set, so the new
        // run is told to leave the studio update for later.
        phase.set(Phase::starting());
        progressLabel.set(Copy::Quick::opening());
        runSetup(false, true);
        return;
    }
    if (startsWith(text, "Setup was stopped")) {
        holdingStudio = false;
        phase.set(Phase::failed(text));
        return;
    }
    holdingStudio = false;
    step("failed", text, elapsed);
    // If the hook returns true, it has taken over, and neither the failed phase nor a report
    // follows.
    if (svc.fallbackAfterFailure && svc.fallbackAfterFailure()) return;
    // The user sees the app's own wording for this one message, while the report below keeps the
    // script's text.
    phase.set(Phase::failed(startsWith(text, "Automatic updates are off.") ? Copy::Settings::updateRepair() : text));
    if (svc.autoReport) svc.autoReport("setup", "setup failed: " + text, false);
}

// Needs no callback: the stopped run ends through its usual outcome, with a text that installDone
// and runPlan recognise as a pause.
void AppModel::pauseSetup() { Bootstrapper::stop(nullptr); }

void AppModel::resume() {
    if (isTransitioning()) return;
    if (lastMode == "install") runSetup(false, false);
    else runPlan(false);
}

// ---------------------------------------------------------------- held studio update

std::optional<std::string> AppModel::studioToOpenInstead() const {
    // Offers the installed studio only while an update's "code" step is running, not during a
    // first install and not twice. The script must also have sent a non-empty "can_hold", whose
    // value is returned.
    if (!phase.get().is(K::settingUp)) return std::nullopt;
    if (firstInstall && !firstInstallDone) return std::nullopt;
    if (holdingStudio || studioUpdateLater) return std::nullopt;
    const auto& list = steps.get();
    auto code = std::find_if(list.begin(), list.end(), [](const SetupStep& s) { return s.id == "code"; });
    if (code == list.end() || code->state != "running") return std::nullopt;
    auto it = results.get().find("can_hold");
    if (it == results.get().end() || it->second.empty()) return std::nullopt;
    return it->second;
}

void AppModel::openInstalledStudio() {
    if (!studioToOpenInstead()) return;
    // Both flags are set before the stop, since installDone reads holdingStudio when the stopped
    // run reports back. studioUpdateLater outlives that run, so the next one leaves the update
    // out.
    studioUpdateLater = true;
    holdingStudio = true;
    Bootstrapper::stop(nullptr);
}

void AppModel::allowManualStudioUpdate() {
    studioUpdateLater = false;
    // laneEnv treats either the flag or this result as a held update, so both have to go.
    results.modify([](std::map<std::string, std::string>& r) { r.erase("studio_held"); });
}

}  // namespace ambrelle
