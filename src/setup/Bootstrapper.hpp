#pragma once
// Runs the bundle's setup script (bash bootstrap.sh <mode>) in three lanes: 0 for plan and
// install runs, 1 for the background models, 2 for the H3 runtime. Each lane holds at most one
// script; a new run supersedes the old job, which is stopped and stays silent from then on, and
// a generation counter per lane drops launches that a newer run or a stop has overtaken.
//
// Lines and outcomes reach the caller on the main loop, in the order they were read; the outcome
// comes once, after the job's last line. A job the app stopped reports a pause ("Setup was
// stopped"), whatever the script printed before it went.
//
// Threads: run, the slots and the generations belong to the main thread (a lock keeps them
// consistent for stopAllForQuit, which runs on the quit thread). Each job has an exit thread and
// a reader thread; stops run on threads of their own.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>

#include "studio/ProcTree.hpp"

namespace ambrelle {

class AppModel;

class BootstrapJob {
public:
    BootstrapJob(std::string mode, int32_t pid);

    const std::string mode;
    const int32_t pid;
    const std::optional<ProcTree::Proc> leader;
    int outputFD = -1;

    bool exited() const;
    int32_t status() const;
    bool stopRequested() const;
    void setStopRequested(bool v);
    bool superseded() const;
    void setSuperseded(bool v);

    // True when the process has exited within the timeout (infinity: no limit).
    bool waitExit(double timeout);
    // TERM to the script, the grace, KILL to its group, then what it left behind. Blocks.
    void stopBlocking(double grace);
    // Ends the members of the script's group that started with or after it.
    void killLeftovers();

    // The exit thread's report.
    void markExited(int32_t rawStatus);

private:
    mutable std::mutex lock_;
    bool exited_ = false;
    int32_t status_ = 0;
    bool stopRequested_ = false;
    bool superseded_ = false;
    std::counting_semaphore<> exitGate_{0};
};

struct Bootstrapper {
    using Env = std::map<std::string, std::string>;
    using Sink = std::function<void(const std::string& line)>;
    using Done = std::function<void(bool ok, const std::string& message)>;

    static inline std::shared_ptr<BootstrapJob> current;
    static inline std::shared_ptr<BootstrapJob> models;
    static inline std::shared_ptr<BootstrapJob> h3;
    static inline std::map<int, int> laneGen;
    static inline bool quitting = false;
    static inline bool moving = false;
    static inline double stopGrace = 15.0;
    static inline double quitGrace = 5.0;
    // The longest output line kept; the rest of a longer line is dropped.
    static inline size_t lineCap = 1 << 20;

    // The bundle's bootstrap.sh, found once; tests point it at a fixture.
    static std::filesystem::path& scriptURL();

    static void run(const std::string& mode, const Env& env, Sink sink, Done done);
    // A plan or install run whose lines go to the model's line handler.
    static void run(AppModel& model, const std::string& mode, const Env& env, Done done);
    static int laneOf(const std::string& mode);

    static void stop(std::function<void()> then = nullptr);
    static void stopModels(std::function<void()> then = nullptr);
    static void stopH3(std::function<void()> then = nullptr);
    // A plan or install job runs in the main lane, or a launch there waits for an old job's stop.
    static bool mainLaneBusy();
    // While the model store moves, plan, install and models runs are refused: what they wrote
    // after the move listed the store would go with the old copy.
    static void setMovingModels(bool moving);
    static bool movingModels();
    // Stops every lane and returns when all are stopped. Nothing starts again afterwards.
    static void stopAllForQuit();

    // The script's whole environment: fixed entries, the pass-through list, then `extra`.
    static Env environment(const Env& extra);
    static const std::vector<std::string>& passThrough();

    // "plan.log", "models.log", "h3.log", else "setup.log".
    static std::string logName(const std::string& mode);
    // "\n==== <mode> <UTC time> app <version> ====\n"
    static std::string logHeader(const std::string& mode, std::int64_t unixSeconds);

    // The job of a lane's slot (0, 1, 2).
    static std::shared_ptr<BootstrapJob>& slot(int lane);
    // Tests: no job in any lane, generations and the quit flag cleared.
    static void resetForTesting();
    static std::recursive_mutex& stateLock();

private:
    struct Request;
    // Per lane, the request whose launch waits for an old job's stop.
    static inline std::map<int, std::shared_ptr<Request>> waiting;
    static void launch(int generation, int lane, std::shared_ptr<Request> req);
    static std::shared_ptr<BootstrapJob> spawn(const std::filesystem::path& script, const std::string& mode,
                                               const Env& env, int& error);
    static void stopJob(std::shared_ptr<BootstrapJob> job, std::function<void()> then);
};

}  // namespace ambrelle
