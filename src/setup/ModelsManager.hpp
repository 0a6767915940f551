#pragma once
// The background models lane: fetches missing model packs with the setup script in mode "models"
// while the studio already runs, and mirrors its state into state/app_models.json, which the next
// launch's setup environment and the studio read.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/AppTypes.hpp"
#include "app/Observable.hpp"

namespace ambrelle {

// The runner's models lane as the lane uses it (the setup-script runner's lane 1).
class ModelsRunner {
public:
    using Sink = std::function<void(const std::string&)>;
    using Done = std::function<void(bool ok, const std::string& message)>;
    virtual ~ModelsRunner() = default;
    // The lane holds a job.
    virtual bool busy() const = 0;
    virtual void run(const std::map<std::string, std::string>& env, Sink sink, Done done) = 0;
    // Stops the lane's job; `then` runs on the main thread when the stop is over.
    virtual void stop(std::function<void()> then) = 0;
};

// The runner the application uses (lane 1 of the setup-script runner).
std::shared_ptr<ModelsRunner> bootstrapModelsRunner();

class ModelsManager {
public:
    struct State {
        enum class Kind { hidden, downloading, paused, needsSetup, ready, failed };
        Kind kind = Kind::hidden;
        std::string text;  // failed only

        static State hidden() { return {Kind::hidden, {}}; }
        static State downloading() { return {Kind::downloading, {}}; }
        static State paused() { return {Kind::paused, {}}; }
        static State needsSetup() { return {Kind::needsSetup, {}}; }
        static State ready() { return {Kind::ready, {}}; }
        static State failed(std::string t) { return {Kind::failed, std::move(t)}; }
        bool is(Kind k) const { return kind == k; }
        bool operator==(const State&) const = default;
        // The case name, the failed case with its text in parentheses.
        std::string description() const;
    };

    // What the lane reaches outside itself; the central model fills these in.
    struct Hooks {
        std::function<void()> hideStudioFirstRunCard;
        std::function<void(const std::string& event, const std::string& step, const std::string& outcome,
                           const std::string& message, std::optional<double> seconds)>
            telemetry;
        std::function<void(const std::string& kind, const std::string& summary)> autoReport;
        std::function<void()> offerFirstClip;
        std::function<void(const std::string& key, double seconds)> recordTiming;
    };

    explicit ModelsManager(std::shared_ptr<ModelsRunner> runner = nullptr);
    ~ModelsManager();
    ModelsManager(const ModelsManager&) = delete;
    ModelsManager& operator=(const ModelsManager&) = delete;

    Signal<> willChange;
    Published<State> state{willChange, State::hidden()};
    Published<ByteProgress> bytes{willChange};
    Published<std::vector<std::string>> missing{willChange};
    Published<bool> deferred{willChange, false};

    std::set<std::string> studioFetching;
    bool otherRun = false;
    bool needsSetup = false;
    std::optional<std::pair<double, std::int64_t>> lastSample;
    double startedAt = 0;
    std::function<std::map<std::string, std::string>()> extraEnv = [] { return std::map<std::string, std::string>{}; };
    bool pausing = false;
    bool resumeAfterPause = false;
    double lastWrite = -1e300;

    Hooks hooks;
    // The home folder whose state/app_models.json is written.
    std::function<std::filesystem::path()> home;

    // AMBRELLE_MODEL_SET, else "draft"; read on every call.
    static std::string set();

    void evaluate(const std::string& missingText, const std::string& mode);
    void start();
    void pause();
    void stopForMove(std::function<void()> then);
    void apply(const std::string& line);
    void writeStateFile(bool force);

    // The `state` value of the state file for the current state.
    std::string stateWord() const;
    std::filesystem::path stateFile() const;

private:
    void setState(State s);
    void finished(bool ok, const std::string& message);

    std::shared_ptr<ModelsRunner> runner_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// Time of writing for state files and timing lines: ISO 8601, UTC, whole seconds, "Z".

}  // namespace ambrelle
