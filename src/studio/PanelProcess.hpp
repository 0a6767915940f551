#pragma once
// The studio as a child process: stale clean-up, port choice, spawn, readiness, worker tracking,
// exit watch and stop of its whole process tree. Every start and stop raises a generation; work
// of an overtaken generation gives up without reporting.
//
// Threads: start/stop only raise the generation and queue work on one serial lifecycle worker.
// Completions, `then` functions and the unexpected-exit handler run on that worker, never on the
// main thread: callers hop to the main loop themselves.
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

namespace ambrelle {

class PanelProcess {
public:
    // The launch settings of one start.
    struct Config {
        std::filesystem::path code;  // the studio's code folder: working directory, holds the script
        std::filesystem::path venv;  // the studio's Python environment (bin/python3.11)
        std::filesystem::path home;  // the application's home folder
        std::optional<std::string> ffmpeg;
        bool analytics = true;
        bool testRig = false;
        bool engineStub = false;
        std::optional<std::string> panelCommit;
        std::optional<std::string> remoteKey;  // 64 raw bytes
        std::map<std::string, std::string> extraEnv;
    };

    class PanelError {
    public:
        enum class Kind { spawn, exited, timeout, portOccupied, noPort };

        static PanelError spawn(int32_t code);
        static PanelError exited(int32_t code, std::string logTail);
        static PanelError timeout(std::string logTail);
        static PanelError portOccupied(int port);
        static PanelError noPort();

        Kind kind() const { return kind_; }
        int32_t code() const { return code_; }  // spawn: errno; exited: exit code; portOccupied: port
        const std::string& logTail() const { return tail_; }
        // The user's text.
        std::string errorDescription() const;
        // The text for logs and problem reports.
        std::string detail() const;

    private:
        PanelError(Kind k, int32_t code, std::string tail) : kind_(k), code_(code), tail_(std::move(tail)) {}
        Kind kind_;
        int32_t code_ = 0;
        std::string tail_;
    };

    struct StartResult {
        std::optional<std::string> url;   // success: "http://127.0.0.1:<port>/"
        std::optional<PanelError> error;  // failure
        // Success, but the Remote key could not be handed over: why, for the studio page.
        std::optional<std::string> keyProblem;
        bool ok() const { return url.has_value(); }
    };

    using Completion = std::function<void(int generation, StartResult result)>;
    using ExitHandler = std::function<void(int generation, int32_t exitCode, std::string logTail)>;

    // Bounds of the start and the worker rescans; tests shorten them.
    struct Tuning {
        double readinessSeconds = 180;
        double workerFirst = 1;
        double workerEvery = 3;
        int firstPort = 8930;  // tests use a range of their own so parallel runs do not collide
        int lastPort = 8999;
    };

    PanelProcess();
    ~PanelProcess();
    PanelProcess(const PanelProcess&) = delete;
    PanelProcess& operator=(const PanelProcess&) = delete;

    // Called when a studio that was reported ready exits without being asked to. Set before start.
    void setOnUnexpectedExit(ExitHandler handler);
    // Called at once, on a watch thread, when that studio's leader is gone: before its workers are
    // stopped, so nothing trusts its port meanwhile.
    void setOnLeaderGone(std::function<void(int generation)> handler);

    int generation() const;
    bool isCurrent(int generation) const;

    // Returns at once; the completion runs on the lifecycle worker at most once, not at all when
    // the start is overtaken by a newer start or a stop.
    void start(Config config, Completion completion);
    // Returns at once; stops the current studio with a 5 s grace, then calls `then` on the worker.
    void stop(std::function<void()> then = {});
    // Returns once the current studio has been stopped (the quit sequence passes 3).
    void stopBlocking(double grace = 5);
    // KILL to the known studio's process group and workers at once (identity-checked), for a quit
    // whose time bound has passed while the lifecycle worker was still busy.
    void killNow();

    // The first port of the range that can be bound on 127.0.0.1 now.
    static std::optional<int> freePort(int first = 8930, int last = 8999);
    // The studio's whole environment: nothing inherited but the analytics switch.
    static std::map<std::string, std::string> environment(const Config& config, int port);
    // GET with no proxy and no redirects: true only for HTTP 200. Blocks at most 3 s.
    static bool answers(const std::string& url);
    // The last n lines of <home>/logs/panel.log (within its last 64 KiB); "" when unreadable.
    static std::string logTail(const std::filesystem::path& home, int lines = 12);
    // The same for the home of the latest start (Paths::home() before any).
    std::string logTail(int lines = 12) const;
    // Who listens on 127.0.0.1:port (wildcard addresses included); none when it cannot be told.
    static std::optional<std::set<int32_t>> listeners(int port);

    // panel.pid read back: the leader's line first ("<pid> <start>"), then one line per worker.
    // Nothing in it is trusted until the process it names is found with the same start time.
    struct PidFile {
        int32_t leader = 0;                  // 0: the first line names no pid of 2 or more
        std::optional<uint64_t> leaderStart;  // none: not recorded, so the leader cannot be proven
        std::vector<std::pair<int32_t, uint64_t>> workers;  // pid and start time, each pid 2 or more
    };
    static PidFile parsePidFile(const std::string& text);

    // The pid of the studio of the current generation, when one is spawned.
    std::optional<int32_t> currentPid() const;

    void setTuningForTesting(Tuning tuning);

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

}  // namespace ambrelle
