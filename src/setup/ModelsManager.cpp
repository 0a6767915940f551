/*
 * Runs the background model download and turns its output into observable state. evaluate decides
 * from the missing packs whether to hide, defer or start; start gives the runner two callbacks,
 * apply for each output line and finished for the end. apply collects progress and flags, and
 * finished picks the final state from them. While `pausing` is set, a stopped run isn't reported
 * as a failure. Nothing here takes a lock, so calls and callbacks have to come on one thread.
 */
#include "setup/ModelsManager.hpp"

#include "setup/Bootstrapper.hpp"

#include <ctime>

#include <nlohmann/json.hpp>

#include "app/Fmt.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/Env.hpp"
#include "platform/MainLoop.hpp"
#include "studio/Paths.hpp"
#include "setup/Timing.hpp"
#include "text/Copy.hpp"

namespace ambrelle {

namespace {

// Used only for differences between two moments; the date in the state file comes from Fmt.
double nowSeconds() { return platform::MainLoop::shared().now(); }

// Blank-separated words with the empty pieces dropped.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        size_t j = text.find(' ', i);
        if (j == std::string::npos) j = text.size();
        if (j > i) out.push_back(text.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// At most `maxPieces` pieces at single blanks, empty pieces kept.
std::vector<std::string> splitKeep(const std::string& line, size_t maxPieces) {
    // The last piece takes the rest of the line: with four pieces, "@@result models_missing a b c"
    // ends in "a" and "b c". There is at least one piece even for an empty line, so apply can read
    // p[0] unchecked.
    std::vector<std::string> out;
    size_t i = 0;
    while (out.size() + 1 < maxPieces) {
        size_t j = line.find(' ', i);
        if (j == std::string::npos) break;
        out.push_back(line.substr(i, j - i));
        i = j + 1;
    }
    out.push_back(line.substr(i));
    return out;
}

// Malformed text counts as 0. The digit check is needed because stoll alone would read "12x" as
// 12.
std::int64_t toInt64(const std::string& s) {
    if (s.empty()) return 0;
    size_t i = 0;
    if (s[0] == '+' || s[0] == '-') i = 1;
    if (i == s.size()) return 0;
    for (size_t k = i; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9') return 0;
    try {
        return std::stoll(s);
    } catch (...) {
        return 0;  // out of range
    }
}

std::string joinFrom(const std::vector<std::string>& pieces, size_t from) {
    std::string out;
    for (size_t i = from; i < pieces.size(); ++i) {
        if (i > from) out += ' ';
        out += pieces[i];
    }
    return out;
}

}  // namespace

std::string ModelsManager::State::description() const {
    switch (kind) {
        case Kind::hidden: return "hidden";
        case Kind::downloading: return "downloading";
        case Kind::paused: return "paused";
        case Kind::needsSetup: return "needsSetup";
        case Kind::ready: return "ready";
        case Kind::failed: return "failed(" + text + ")";
    }
    return "hidden";
}

// Without a runner, the one from bootstrapModelsRunner is used. The home folder is a function, so
// stateFile asks for it at each call.
ModelsManager::ModelsManager(std::shared_ptr<ModelsRunner> runner)
    : home([] { return Paths::home(); }), runner_(runner ? std::move(runner) : bootstrapModelsRunner()) {
    startedAt = nowSeconds();
    // Every assignment of the state is mirrored into the file at once.
    state.changes().connect([this](const State&) { writeStateFile(true); }).release();
}

ModelsManager::~ModelsManager() = default;

// The environment can name another set. finished then accepts a successful run even if packs are
// still missing.
std::string ModelsManager::set() {
    if (auto v = platform::Env::get("AMBRELLE_MODEL_SET")) return *v;
    return "draft";
}

void ModelsManager::setState(State s) { state.set(std::move(s)); }

void ModelsManager::evaluate(const std::string& missingText, const std::string& mode) {
    std::vector<std::string> packs;
    if (missingText != "none") packs = words(missingText);
    missing.set(packs);
    if (packs.empty()) {
        // A finished download stays ready instead of being hidden again.
        if (state.get().is(State::Kind::ready)) return;
        setState(State::hidden());
    } else if (mode == "choose") {
        deferred.set(true);
        setState(State::hidden());
    } else if (mode == "background") {
        start();
        return;
    } else {
        // Set before the state, because the assignment writes the file at once and stateWord reads
        // this flag: a deferred pause is written as "idle", not "paused".
        deferred.set(true);
        setState(State::paused());
    }
    writeStateFile(true);
}

void ModelsManager::start() {
    // Files it wrote after a move listed the store would be deleted with the old copy.
    if (Bootstrapper::movingModels()) return;
    deferred.set(false);
    // The old run is still stopping, so the wish is only noted; the callback in pause() starts the
    // new run.
    if (pausing) {
        resumeAfterPause = true;
        return;
    }
    if (runner_->busy()) return;
    setState(State::downloading());
    if (hooks.hideStudioFirstRunCard) hooks.hideStudioFirstRunCard();
    bytes.set(ByteProgress{});
    lastSample.reset();
    startedAt = nowSeconds();
    // finished decides by these flags, so traces of an earlier run would give this one the wrong
    // ending.
    studioFetching.clear();
    otherRun = false;
    needsSetup = false;
    if (hooks.telemetry) hooks.telemetry("mac_setup", "models", "started", "", std::nullopt);
    // The runner may outlive this object. Each callback checks this token before it touches a
    // member.
    std::weak_ptr<int> alive = alive_;
    runner_->run(
        extraEnv ? extraEnv() : std::map<std::string, std::string>{},
        [this, alive](const std::string& line) {
            if (alive.lock()) apply(line);
        },
        [this, alive](bool ok, const std::string& message) {
            if (alive.lock()) finished(ok, message);
        });
}

void ModelsManager::finished(bool ok, const std::string& message) {
    const double seconds = nowSeconds() - startedAt;
    if (ok) {
        // A run can end well with packs still missing. For the draft set that is a failure, and
        // its text depends on whether the studio was reported to be fetching files itself.
        if (missing.get().empty() || set() != "draft") {
            setState(State::ready());
            if (hooks.telemetry) hooks.telemetry("mac_setup", "models", "ok", "", seconds);
            // The hook replaces the built-in record, so a run is timed in one place only.
            if (hooks.recordTiming) hooks.recordTiming("models_background_s", seconds);
            else Timing::record("models_background_s", seconds);
            if (hooks.offerFirstClip) hooks.offerFirstClip();
        } else {
            setState(State::failed(studioFetching.empty() ? Copy::Models::incomplete() : Copy::Models::studioFetching()));
        }
        return;
    }
    // Stopping a run also ends it without success. Both `pausing` and the paused state are
    // checked, because the stop callback may already have cleared the first and set the second.
    const bool wasPaused = state.get().is(State::Kind::paused);
    if (!pausing && !wasPaused && !otherRun && hooks.telemetry) {
        hooks.telemetry("mac_setup", "models", "failed",
                        needsSetup ? "could not find the installed studio (models lane)" : message, seconds);
    }
    // A missing setup goes before another running download, and both before the plain message.
    // Only the plain failure sends an automatic report.
    if (needsSetup) {
        setState(State::needsSetup());
    } else if (otherRun) {
        setState(State::failed(Copy::Models::otherDownload()));
    } else if (!pausing && !wasPaused) {
        setState(State::failed(message));
        if (hooks.autoReport) hooks.autoReport("setup", "background model download stopped: " + message);
    }
}

// Does nothing unless a download is running and no stop is under way. The state turns to paused
// only once the runner has stopped.
void ModelsManager::pause() {
    if (!state.get().is(State::Kind::downloading) || pausing) return;
    pausing = true;
    std::weak_ptr<int> alive = alive_;
    runner_->stop([this, alive] {
        if (!alive.lock()) return;
        // Cleared before start() is called, which would otherwise only note the wish again.
        pausing = false;
        setState(State::paused());
        if (resumeAfterPause) {
            resumeAfterPause = false;
            start();
        }
    });
}

// Stops the runner for a model move, whatever the state says. With no run busy, `then` is called
// before this method returns, so the caller must be ready for that.
void ModelsManager::stopForMove(std::function<void()> then) {
    if (!runner_->busy()) {
        if (then) then();
        return;
    }
    pausing = true;
    std::weak_ptr<int> alive = alive_;
    runner_->stop([this, alive, then = std::move(then)] {
        if (alive.lock()) {
            pausing = false;
            if (state.get().is(State::Kind::downloading)) setState(State::paused());
        }
        // Outside the token check, so the waiting move goes on even if this object is gone.
        if (then) then();
    });
}

// Reads lines such as "@@bytes pack 50 200", meaning 50 of 200 bytes, and "@@result key value";
// other lines are ignored.
void ModelsManager::apply(const std::string& line) {
    auto p = splitKeep(line, 4);
    if (p[0] == "@@bytes") {
        if (p.size() < 4) return;
        const std::int64_t done = toInt64(p[2]);
        const std::int64_t total = toInt64(p[3]);
        double rate = bytes.get().rate;
        const double now = nowSeconds();
        if (lastSample) {
            auto [t0, b0] = *lastSample;
            // Samples lie at least 0.9 seconds apart, so bursts of lines don't make the rate jump.
            // The first one counts in full, later ones for a fifth: 10 MB/s followed by a sample
            // of 20 gives 12. If the byte count falls, the old rate stays and measuring goes on
            // from the new count.
            if (now - t0 >= 0.9) {
                const double sample = static_cast<double>(done - b0) / (now - t0);
                lastSample = std::make_pair(now, done);
                if (sample >= 0) rate = rate == 0 ? sample : 0.8 * rate + 0.2 * sample;
            }
        } else {
            lastSample = std::make_pair(now, done);
        }
        bytes.set(ByteProgress{p[1], done, total, rate});
        writeStateFile(false);
        return;
    }
    if (p[0] != "@@result" || p.size() < 2) return;
    const std::string& key = p[1];
    if (key == "studio_fetching") {
        if (p.size() < 3) return;
        const std::string text = joinFrom(p, 2);
        const size_t blank = text.find(' ');
        // Drops the first word and keeps the rest: "a b c" is stored as "b c". A single word is
        // stored whole.
        studioFetching.insert(blank == std::string::npos ? text : text.substr(blank + 1));
    } else if (key == "models_busy") {
        if (p.size() >= 3) otherRun = true;
    } else if (key == "needs_setup") {
        needsSetup = true;
    } else if (key == "models_missing") {
        if (p.size() < 3) return;
        const std::string text = joinFrom(p, 2);
        // Replaces the list from evaluate. finished judges the run by it, so this line has to
        // arrive before the run ends.
        missing.set(text == "none" ? std::vector<std::string>{} : words(text));
    }
}

// The words for the state file are coarser than the states: hidden and ready both give "done" with
// nothing missing and "idle" otherwise.
std::string ModelsManager::stateWord() const {
    switch (state.get().kind) {
        case State::Kind::hidden:
        case State::Kind::ready: return missing.get().empty() ? "done" : "idle";
        case State::Kind::downloading: return "downloading";
        case State::Kind::paused: return deferred.get() ? "idle" : "paused";
        case State::Kind::needsSetup: return "needs_setup";
        case State::Kind::failed: return "failed";
    }
    return "done";
}

std::filesystem::path ModelsManager::stateFile() const { return home() / "state" / "app_models.json"; }

void ModelsManager::writeStateFile(bool force) {
    const double now = nowSeconds();
    // Progress lines write at most once in five seconds, while state changes are forced through. A
    // forced write restarts the interval too.
    if (!force && now - lastWrite < 5) return;
    lastWrite = now;
    nlohmann::json o = {
        {"state", stateWord()},
        {"packs", missing.get()},
        {"done_bytes", bytes.get().done},
        {"total_bytes", bytes.get().total},
        {"updated_at", Fmt::isoNowUTC()},
    };
    std::error_code ec;
    const auto file = stateFile();
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return;
    std::string text;
    try {
        text = o.dump();
    } catch (...) {
        return;  // not valid UTF-8 in a pack name
    }
    platform::writeFileAtomically(file, text);
}

}  // namespace ambrelle
