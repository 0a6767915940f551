/*
 * Starts, watches and ends the studio, a Python server in its own process. Starts and stops raise
 * a generation number and run one after another on a worker thread; a start that is no longer
 * current gives up at its next check. A start clears the previous studio, picks a port, spawns,
 * and polls until the leader alone listens and answers. Each spawned studio is a Job shared
 * between the worker and helper threads that reap it, follow its descendants and, once it is
 * ready, report an unexpected exit. Handlers run on these threads, not on the caller's.
 */
#include "studio/PanelProcess.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/AtomicFile.hpp"
#include "platform/Bundle.hpp"
#include "platform/Env.hpp"
#include "platform/Http.hpp"
#include "platform/Log.hpp"
#include "platform/ProcFs.hpp"
#include "studio/Paths.hpp"
#include "studio/ProcTree.hpp"
#include "studio/RemoteKey.hpp"

namespace ambrelle {

namespace fs = std::filesystem;
using ProcTree::Proc;

namespace {

// The steady clock keeps deadlines right when the wall clock is changed.
double monoNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void sleepFor(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// Turns a wait status into a shell-style code: ended by signal 9 gives 137, a plain exit with 1
// gives 1. A negative value is the mark reap() sets when waiting failed, and passes through.
int32_t exitCodeOf(int32_t status) {
    if (status < 0) return status;
    if ((status & 0x7f) != 0) return 128 + (status & 0x7f);
    return (status >> 8) & 0xff;
}

// Replaces invalid UTF-8 sequences with U+FFFD.
std::string validUtf8(const std::string& in) {
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
        bool ok = len > 0 && i + len <= in.size();
        for (size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(in[i + k]) >> 6) == 0x2;
        // Lead bytes 0xC0 and 0xC1 could only start an overlong form of an ASCII character, so
        // they are invalid.
        if (ok && len == 2 && c < 0xc2) ok = false;
        if (ok) {
            out.append(in, i, len);
            i += len;
        } else {
            // Only one byte is skipped, so a good character right after a broken one survives: the
            // bytes C3 41 become U+FFFD and "A".
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

std::string resolved(const fs::path& p) {
    // Resolves links in the part of the path that exists and keeps the rest as written, so two
    // spellings of one place compare equal even when the file is missing.
    std::error_code ec;
    auto r = fs::weakly_canonical(p, ec);
    return (ec ? p.lexically_normal() : r).string();
}

std::string loginName() {
    if (auto u = platform::Env::nonEmpty("USER")) return *u;
    if (auto u = platform::Env::nonEmpty("LOGNAME")) return *u;
    return "";
}

std::string appVersion() {
    auto v = platform::Bundle::property("CFBundleShortVersionString");
    return v.empty() ? "0" : v;
}

// The whole text must be a number in 32-bit range: "12x" stops early at the "x" and is refused,
// and a value too large for strtoll is caught through errno.
bool parseI32(const std::string& s, int32_t& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno || *end || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
}

bool parseU64(const std::string& s, uint64_t& out) {
    // strtoull accepts a minus sign and wraps the value around, so signs are refused beforehand.
    if (s.empty() || s[0] == '-' || s[0] == '+') return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(s.c_str(), &end, 10);
    if (errno || *end) return false;
    out = v;
    return true;
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string f;
    while (in >> f) out.push_back(f);
    return out;
}

}  // namespace

// ---- errors -----------------------------------------------------------------------------------

PanelProcess::PanelError PanelProcess::PanelError::spawn(int32_t code) { return {Kind::spawn, code, ""}; }
PanelProcess::PanelError PanelProcess::PanelError::exited(int32_t code, std::string tail) {
    return {Kind::exited, code, std::move(tail)};
}
PanelProcess::PanelError PanelProcess::PanelError::timeout(std::string tail) { return {Kind::timeout, 0, std::move(tail)}; }
PanelProcess::PanelError PanelProcess::PanelError::portOccupied(int port) { return {Kind::portOccupied, port, ""}; }
PanelProcess::PanelError PanelProcess::PanelError::noPort() { return {Kind::noPort, 0, ""}; }

std::string PanelProcess::PanelError::errorDescription() const {
    switch (kind_) {
        case Kind::spawn: return "Could not start the studio (error " + std::to_string(code_) + ").";
        case Kind::exited:
            return "The studio could not start. Choose Resume setup to try again. If it happens again, choose Get "
                   "help and send us a problem report.";
        case Kind::timeout: return "The studio took too long to start. Quit other large apps, then choose Resume setup.";
        case Kind::portOccupied:
            return "Port " + std::to_string(code_) + " was taken by another process. Press Resume setup to try another port.";
        case Kind::noPort: return "No free port between 8930 and 8999.";
    }
    return "";
}

// The longer text, with the exit code and the end of the log, which errorDescription leaves out
// for these two kinds.
std::string PanelProcess::PanelError::detail() const {
    switch (kind_) {
        case Kind::exited: return "The studio stopped while starting (exit " + std::to_string(code_) + "):\n" + tail_;
        case Kind::timeout: return "The studio did not answer within 3 minutes.\n" + tail_;
        default: return errorDescription();
    }
}

// ---- one spawned studio -----------------------------------------------------------------------

struct Job {
    // Read also when the leader has already died: its identity is what finds the workers it left.
    Job(int g, int32_t p, fs::path h) : gen(g), pid(p), home(std::move(h)), leader(ProcTree::childIdentity(p)) {}

    // These four never change after construction, so any thread reads them without the mutex; the
    // mutable state below is guarded by m.
    const int gen;
    const int32_t pid;
    const fs::path home;
    const std::optional<Proc> leader;

    mutable std::mutex m;
    std::condition_variable cv;
    bool exited_ = false;
    int32_t status_ = 0;
    // Set when the end is wanted. The exit watcher then stays silent instead of reporting a crash.
    bool stopping_ = false;
    bool ready_ = false;
    std::set<Proc> owned_;

    bool exited() const { std::lock_guard g(m); return exited_; }
    int32_t status() const { std::lock_guard g(m); return status_; }
    bool stopping() const { std::lock_guard g(m); return stopping_; }
    bool ready() const { std::lock_guard g(m); return ready_; }
    std::set<Proc> owned() const { std::lock_guard g(m); return owned_; }
    void markStopping() {
        { std::lock_guard g(m); stopping_ = true; }
        cv.notify_all();
    }
    void markReady() { std::lock_guard g(m); ready_ = true; }

    // Adds the leader's current descendants and forgets those that ended; true when the set changed.
    bool refreshOwned() {
        // With the leader gone there is no root to search from. The last known set is kept,
        // because it is how terminate() still reaches workers left behind.
        if (exited() || !leader || !ProcTree::alive(*leader)) return false;
        // Followed by links: a whole-table read costs too much on a busy machine every 3 s.
        auto found = ProcTree::descendantsByLinks(pid);
        // Works on a copy so that the process lookups do not hold the mutex.
        std::set<Proc> before = owned();
        std::set<Proc> gone;
        for (const auto& p : before)
            if (!ProcTree::alive(p)) gone.insert(p);
        std::erase_if(found, [](const Proc& p) { return !ProcTree::alive(p); });
        std::lock_guard g(m);
        // Also true after a removal, not just after growth, so the pid file is rewritten when a
        // worker ends. The erase stands before the "||" below so that it runs for each ended
        // process.
        bool grew = false;
        for (const auto& p : gone) grew = owned_.erase(p) > 0 || grew;
        for (const auto& p : found) {
            if (gone.count(p)) continue;  // ended, not yet reaped by its parent
            bool known = false;
            for (const auto& o : owned_)
                if (o.sameProcess(p)) { known = true; break; }
            if (!known) {
                owned_.insert(p);
                grew = true;
            }
        }
        return grew;
    }

    void reap() {
        int st = 0;
        pid_t r;
        // A signal may interrupt the wait, which is then repeated. If waiting fails for another
        // reason the job is still marked as exited, with status -1, or those waiting for it would
        // hang.
        do r = ::waitpid(pid, &st, 0);
        while (r < 0 && errno == EINTR);
        {
            std::lock_guard g(m);
            exited_ = true;
            status_ = r == pid ? st : -1;
        }
        cv.notify_all();
    }

    // Infinite when seconds < 0.
    bool waitExit(double seconds) {
        std::unique_lock g(m);
        if (seconds < 0) {
            cv.wait(g, [&] { return exited_; });
            return true;
        }
        return cv.wait_for(g, std::chrono::duration<double>(seconds), [&] { return exited_; });
    }

    // Sleeps until the time passes or the job exits or stops; true when it should go on watching.
    bool idle(double seconds) {
        std::unique_lock g(m);
        return !cv.wait_for(g, std::chrono::duration<double>(seconds), [&] { return exited_ || stopping_; });
    }
};

// ---- the lifecycle worker and shared state ------------------------------------------------------

struct PanelProcess::Core : std::enable_shared_from_this<PanelProcess::Core> {
    // The serial lifecycle worker.
    std::mutex qmu;
    std::condition_variable qcv;
    std::deque<std::function<void()>> tasks;
    bool shuttingDown = false;
    std::thread worker;
    std::thread::id workerId;

    mutable std::mutex lock;  // guards gen, job, onExit, tuning, lastHome
    int gen = 0;
    std::shared_ptr<Job> job;
    // Lets killNow() reach a studio whose stop is still in progress, when takeJob() has already
    // emptied the field above.
    std::shared_ptr<Job> lastSpawned;  // also while a stop has taken it out of `job`
    ExitHandler onExit;
    std::function<void(int)> onLeaderGone;
    Tuning tuning;
    fs::path lastHome;

    void run() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock g(qmu);
                qcv.wait(g, [&] { return shuttingDown || !tasks.empty(); });
                // Woken with an empty queue means shutdown, as the wait ends for no other reason.
                if (tasks.empty()) return;
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            // Runs with the queue unlocked, so a task may itself post further work.
            task();
        }
    }
    void post(std::function<void()> fn) {
        {
            std::lock_guard g(qmu);
            if (shuttingDown) return;
            tasks.push_back(std::move(fn));
        }
        qcv.notify_one();
    }
    bool onWorker() const { return std::this_thread::get_id() == workerId; }

    int raise() {
        std::lock_guard g(lock);
        return ++gen;
    }
    bool isCurrent(int g) const {
        std::lock_guard l(lock);
        return gen == g;
    }
    // Moving leaves the field null, so one caller alone gets the job and with it the duty to end
    // it.
    std::shared_ptr<Job> takeJob() {
        std::lock_guard g(lock);
        return std::move(job);
    }
    Tuning currentTuning() const {
        std::lock_guard g(lock);
        return tuning;
    }

    void runStart(int G, const Config& config, const Completion& completion);
    void writePidFile(const std::shared_ptr<Job>& job);
    void watchWorkers(const std::shared_ptr<Job>& job);
    void watchExit(const std::shared_ptr<Job>& job);
    void terminate(const std::shared_ptr<Job>& job, double grace);
    void stopStale(const Config& config);
};

static void report(const PanelProcess::Completion& c, int gen, PanelProcess::StartResult r) {
    if (c) c(gen, std::move(r));
}

static PanelProcess::StartResult failure(PanelProcess::PanelError e) {
    PanelProcess::StartResult r;
    r.error = std::move(e);
    return r;
}

void PanelProcess::Core::terminate(const std::shared_ptr<Job>& j, double grace) {
    // Comes first so that the exit watcher takes the coming death as intended. The refresh after
    // it must run while the leader still lives, since descendants can no longer be found through a
    // dead one.
    j->markStopping();
    j->refreshOwned();
    std::vector<Proc> targets;
    for (const auto& p : j->owned()) targets.push_back(p);
    if (j->leader) {
        targets.push_back(*j->leader);
        for (const auto& p : ProcTree::groupOf(*j->leader)) targets.push_back(p);
    }
    // The callback gives an up-to-date list, so workers forked after the targets were gathered can
    // be included.
    ProcTree::terminate(targets, grace, [j] {
        j->refreshOwned();
        auto o = j->owned();
        return std::vector<Proc>(o.begin(), o.end());
    });
    // Leaves the reaper a moment to collect the exit, but not forever: a process that will not die
    // must not block the worker.
    j->waitExit(2);
    std::error_code ec;
    fs::remove(j->home / "panel.pid", ec);
    // An ended job is not kept: a later stop would look for its group again.
    std::lock_guard g(lock);
    // Clears the field only if it still holds this job; another may have taken its place.
    if (job == j) job.reset();
}

// The first line is the leader and each further line a worker, as pid and start time, for example
// "4242 987654". parsePidFile reads the same layout, so the two must change together.
void PanelProcess::Core::writePidFile(const std::shared_ptr<Job>& j) {
    // A pid alone could later belong to another process, and stopStale refuses a leader without
    // its start time, so nothing is written.
    if (!j->leader) return;
    std::string text = std::to_string(j->leader->pid) + " " + std::to_string(j->leader->start) + "\n";
    for (const auto& p : j->owned())  // ordered by pid
        text += std::to_string(p.pid) + " " + std::to_string(p.start) + "\n";
    // Without it a later start cannot clear this studio away: worth a line in the log.
    if (!platform::writeFileAtomically(j->home / "panel.pid", text, 0644))
        platform::systemLog("studio: could not write " + (j->home / "panel.pid").string());
}

void PanelProcess::Core::watchWorkers(const std::shared_ptr<Job>& j) {
    const Tuning t = currentTuning();
    // The detached thread holds only a weak reference, so it does not keep the core alive after
    // its owner is gone.
    std::weak_ptr<Core> weak = shared_from_this();
    std::thread([j, weak, t] {
        double wait = t.workerFirst;
        while (j->idle(wait)) {
            wait = t.workerEvery;
            if (!j->refreshOwned()) continue;
            auto core = weak.lock();
            if (!core) return;
            // The write is posted rather than done here, so it cannot cross with a terminate()
            // that removes the file. The job may have ended while the task was queued, hence the
            // fresh checks.
            core->post([j, weak] {
                auto c = weak.lock();
                if (c && c->isCurrent(j->gen) && !j->exited() && !j->stopping()) c->writePidFile(j);
            });
        }
    }).detach();
}

// Called only after a start has succeeded; a studio that dies earlier is reported through the
// start's completion instead.
void PanelProcess::Core::watchExit(const std::shared_ptr<Job>& j) {
    std::weak_ptr<Core> weak = shared_from_this();
    std::thread([j, weak] {
        j->waitExit(-1);
        auto core = weak.lock();
        if (!core || j->stopping() || !core->isCurrent(j->gen)) return;
        std::function<void(int)> gone;
        {
            std::lock_guard g(core->lock);
            gone = core->onLeaderGone;
        }
        // Called at once from this thread, ahead of the slower clean-up. The handler was copied
        // under the lock and runs outside it, so it may call back into this class without a
        // deadlock.
        if (gone) gone(j->gen);
        core->post([j, weak] {
            auto c = weak.lock();
            if (!c || !c->isCurrent(j->gen) || j->stopping()) return;
            c->terminate(j, 3);  // the workers it left
            // terminate() has set the stopping mark itself, so only the generation can now tell
            // whether someone asked for a stop or a new start meanwhile.
            if (!c->isCurrent(j->gen)) return;
            ExitHandler handler;
            {
                std::lock_guard g(c->lock);
                handler = c->onExit;
            }
            if (handler) handler(j->gen, exitCodeOf(j->status()), PanelProcess::logTail(j->home, 12));
        });
    }).detach();
}

// Whether a process runs this installation's studio command line.
static bool isStudio(int32_t pid, const PanelProcess::Config& config) {
    auto args = ProcTree::arguments(pid);
    if (!args) return false;
    std::string script;
    // The two shapes of command line that runStart builds: interpreter and script, or interpreter,
    // import helper and script. A change there must be matched here, or an old studio is no longer
    // recognised.
    if (args->size() == 2) {
        script = (*args)[1];
    } else if (args->size() == 3) {
        auto importer = platform::Bundle::resource("studio_import.py");
        std::error_code ec;
        if (!fs::exists(importer, ec) || resolved((*args)[1]) != resolved(importer)) return false;
        script = (*args)[2];
    } else {
        return false;
    }
    const std::string s = resolved(script);
    const std::string app = resolved(config.home / "app") + "/";
    // The script may also lie anywhere below home/app, so a studio started from another code
    // folder there is recognised too.
    bool scriptOk = s == resolved(config.code / "mlx_ltx_panel.py") ||
                    (s.rfind(app, 0) == 0 && fs::path(s).filename() == "mlx_ltx_panel.py");
    bool interpreterOk = resolved((*args)[0]) == resolved(config.venv / "bin" / "python3.11");
    return scriptOk && interpreterOk;
}

PanelProcess::PidFile PanelProcess::parsePidFile(const std::string& text) {
    PidFile out;
    std::istringstream in(text);
    bool first = true;
    for (std::string line; std::getline(in, line);) {
        auto f = fields(line);
        if (f.empty()) continue;
        if (first) {
            // Cleared before the line is parsed, so a damaged leader line is dropped and never
            // taken for a worker.
            first = false;
            int32_t pid = 0;
            // Pids below 2 are refused: to kill(), 0 and negative numbers mean groups, and 1 is
            // the system's first process.
            if (!parseI32(f[0], pid) || pid < 2) continue;
            out.leader = pid;
            uint64_t start = 0;
            if (f.size() > 1 && parseU64(f[1], start)) out.leaderStart = start;
            continue;
        }
        int32_t pid = 0;
        uint64_t start = 0;
        if (f.size() < 2 || !parseI32(f[0], pid) || pid < 2 || !parseU64(f[1], start)) continue;
        out.workers.emplace_back(pid, start);
    }
    return out;
}

void PanelProcess::Core::stopStale(const Config& config) {
    const fs::path file = config.home / "panel.pid";
    std::string text;
    if (!platform::readFile(file, text)) return;
    // Deletes the pid file on each way out from here, after the processes it lists have been dealt
    // with.
    struct Remove {
        fs::path f;
        ~Remove() {
            std::error_code ec;
            fs::remove(f, ec);
        }
    } remove{file};

    const PidFile recorded = parsePidFile(text);
    std::vector<Proc> targets;
    // The leader: a live process running this installation's studio, with the recorded start.
    const int32_t leaderPid = recorded.leader;
    if (leaderPid >= 2) {
        auto rec = ProcTree::info(leaderPid);
        // A line without its start time cannot prove the process is the one recorded.
        bool match = rec && recorded.leaderStart && *recorded.leaderStart == rec->start && isStudio(leaderPid, config);
        if (match) {
            auto table = ProcTree::table();
            auto below = ProcTree::descendants(leaderPid, &table);
            // Asked again after the table was read: had the leader ended in between, its pid could
            // belong to another process and the descendants found would be a stranger's.
            if (ProcTree::alive(*rec)) {
                targets.push_back(*rec);
                targets.insert(targets.end(), below.begin(), below.end());
            }
        }
    }
    // Workers outlive a leader that died: each listed one is ended when its pid and start time
    // still match and it is the studio's (in the leader's group or run by the studio's interpreter).
    const std::string interpreter = resolved(config.venv / "bin" / "python3.11");
    for (const auto& [pid, start] : recorded.workers) {
        auto rec = ProcTree::info(pid);
        if (!rec || rec->start != start) continue;
        bool ours = leaderPid >= 2 && rec->pgid == leaderPid;
        if (!ours) {
            auto args = ProcTree::arguments(pid);
            ours = args && !args->empty() && resolved((*args)[0]) == interpreter;
        }
        if (ours) targets.push_back(*rec);
    }
    if (!targets.empty()) ProcTree::terminate(targets, 3);
}

void PanelProcess::Core::runStart(int G, const Config& config, const Completion& completion) {
    if (!isCurrent(G)) return;
    if (auto old = takeJob()) terminate(old, 5);
    stopStale(config);
    // Ending an old studio can take seconds, in which a newer start or a stop may have come in.
    if (!isCurrent(G)) return;

    const Tuning tuned = currentTuning();
    auto port = PanelProcess::freePort(tuned.firstPort, tuned.lastPort);
    if (!port) {
        report(completion, G, failure(PanelError::noPort()));
        return;
    }

    std::error_code ec;
    fs::create_directories(config.home / "logs", ec);
    {
        // Empties the log so that its tail shows this run alone; the child then opens it for
        // appending.
        int fd = ::open((config.home / "logs" / "panel.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
    {
        std::lock_guard g(lock);
        lastHome = config.home;
    }

    // Spawn.
    auto env = PanelProcess::environment(config, *port);
    std::optional<int> keyFd;
    std::optional<std::string> keyProblem;
    if (config.remoteKey) {
        // Cleared first so that the message below shows an error of this call and not a leftover.
        // A missing pipe does not stop the start: the studio runs without the key, and the problem
        // travels with the successful result.
        errno = 0;
        keyFd = RemoteKeys::pipeHolding(*config.remoteKey);
        if (!keyFd)
            keyProblem = "Ambrelle could not hand the Remote key to the studio (" +
                         std::string(errno ? std::strerror(errno) : "no pipe") + ").";
    }
    // The variable carries only a descriptor number; the key itself goes through the pipe and
    // stays out of the environment.
    if (keyFd) env["AMBRELLE_REMOTE_KEY_FD"] = "3";

    std::vector<std::string> envStrings;
    for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
    std::vector<char*> envp;
    // The pointers lead into envStrings, which must not change from here until the spawn; a
    // reallocation would leave them dangling. The same holds for argStrings.
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argStrings{(config.venv / "bin" / "python3.11").string()};
    auto importer = platform::Bundle::resource("studio_import.py");
    if (fs::is_regular_file(importer, ec)) argStrings.push_back(importer.string());
    argStrings.push_back((config.code / "mlx_ltx_panel.py").string());
    std::vector<char*> argv;
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    ProcTree::prepareSpawn(attr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const std::string log = (config.home / "logs" / "panel.log").string();
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Must follow the opening of descriptor 1, so that errors go to the same log as normal output.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawn_file_actions_addchdir_np(&fa, config.code.c_str());
    if (keyFd) posix_spawn_file_actions_adddup2(&fa, *keyFd, 3);
    // The number is the first descriptor the child should not keep: 4 when the key occupies 3,
    // otherwise 3. It comes after the copy to 3, which still needs the original.
    ProcTree::closeOthers(fa, keyFd ? 4 : 3);

    pid_t pid = 0;
    int rc = posix_spawn(&pid, argStrings[0].c_str(), &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (keyFd) ::close(*keyFd);
    if (rc != 0) {
        report(completion, G, failure(PanelError::spawn(rc)));
        return;
    }

    auto j = std::make_shared<Job>(G, pid, config.home);
    bool stored = false;
    {
        std::lock_guard g(lock);
        lastSpawned = j;
        // A stop or newer start may have come during the spawn. The job is then not published, so
        // no later task would find it, and this call ends it itself below.
        if (gen == G) {
            job = j;
            stored = true;
        }
    }
    // Started before either path goes on, because terminate() relies on the reaper to mark the
    // exit.
    std::thread([j] { j->reap(); }).detach();
    if (!stored) {
        terminate(j, 5);
        return;
    }
    writePidFile(j);
    watchWorkers(j);

    const std::string url = "http://127.0.0.1:" + std::to_string(*port) + "/";
    const Tuning t = currentTuning();
    const double begun = monoNow();
    const double deadline = begun + t.readinessSeconds;
    const std::set<int32_t> onlyLeader{pid};
    constexpr double kSharedGrace = 5;
    // Negative means that no sharing has been seen yet. Once set it is never reset, so the grace
    // period counts from the first sharing and is not granted anew.
    double sharedFrom = -1;
    // When the leader began sharing its socket with descendants only; never for anyone else.
    auto sharedSince = [&](const std::set<int32_t>& holders) {
        std::set<int32_t> below;
        for (const auto& p : ProcTree::descendantsByLinks(pid)) below.insert(p.pid);
        // A holder outside the studio's own tree yields a time far in the past, so the grace
        // period counts as long over and the rival is handled at once.
        for (int32_t h : holders)
            if (h != pid && !below.count(h)) return -1e18;
        if (sharedFrom < 0) sharedFrom = monoNow();
        return sharedFrom;
    };
    for (;;) {
        // The child is not ended here: the stop or start that raised the generation is queued
        // behind this task and takes the job over.
        if (!isCurrent(G) || j->stopping()) return;
        if (j->exited()) {
            terminate(j, 3);
            report(completion, G, failure(PanelError::exited(exitCodeOf(j->status()), PanelProcess::logTail(config.home, 12))));
            return;
        }
        // None means the listeners cannot be told and an empty set that nobody listens yet; in
        // both cases the loop just waits for the next pass.
        auto who = PanelProcess::listeners(*port);
        bool skipSleep = false;
        // The studio's own child holds its socket from fork until exec: not a rival, for a while.
        if (who && who->count(pid) && who->size() > 1 && monoNow() - sharedSince(*who) < kSharedGrace) {
            sleepFor(0.05);
            if (monoNow() >= deadline) break;
            continue;
        }
        if (who && !who->empty() && *who != onlyLeader) {
            terminate(j, 3);
            if (isCurrent(G)) report(completion, G, failure(PanelError::portOccupied(*port)));
            return;
        }
        if (who && *who == onlyLeader && PanelProcess::answers(url)) {
            // The answer proves only that someone replied. Asking again makes sure the leader held
            // the port alone both before and after it.
            auto again = PanelProcess::listeners(*port);
            if (again && *again == onlyLeader && isCurrent(G) && !j->stopping() && !j->exited()) {
                j->markReady();
                PanelProcess::StartResult ok;
                ok.url = url;
                ok.keyProblem = keyProblem;
                report(completion, G, std::move(ok));
                // Begun after the completion has run, so an exit is never announced before the
                // start it belongs to.
                watchExit(j);
                return;
            }
            skipSleep = true;
        }
        // Quick passes while a studio normally comes up, then the steady half-second pace.
        if (!skipSleep) sleepFor(monoNow() - begun < 3 ? 0.02 : 0.5);
        if (monoNow() >= deadline) break;
    }
    if (!isCurrent(G)) return;
    j->markStopping();
    terminate(j, 5);
    if (isCurrent(G)) report(completion, G, failure(PanelError::timeout(PanelProcess::logTail(config.home, 12))));
}

// ---- public -----------------------------------------------------------------------------------

PanelProcess::PanelProcess() : core_(std::make_shared<Core>()) {
    core_->worker = std::thread([c = core_.get()] { c->run(); });
    core_->workerId = core_->worker.get_id();
}

// Ends the worker but not a running studio; that is left to the stop calls.
PanelProcess::~PanelProcess() {
    core_->raise();  // a running start gives up at its next check
    {
        std::lock_guard g(core_->qmu);
        core_->shuttingDown = true;
        core_->tasks.clear();
    }
    core_->qcv.notify_all();
    if (core_->worker.joinable()) {
        // The last owner may let go from within a task, and a thread that joins itself would wait
        // forever.
        if (core_->onWorker()) core_->worker.detach();
        else core_->worker.join();
    }
}

void PanelProcess::setOnUnexpectedExit(ExitHandler handler) {
    std::lock_guard g(core_->lock);
    core_->onExit = std::move(handler);
}

void PanelProcess::setOnLeaderGone(std::function<void(int)> handler) {
    std::lock_guard g(core_->lock);
    core_->onLeaderGone = std::move(handler);
}

int PanelProcess::generation() const {
    std::lock_guard g(core_->lock);
    return core_->gen;
}

bool PanelProcess::isCurrent(int generation) const { return core_->isCurrent(generation); }

void PanelProcess::start(Config config, Completion completion) {
    const int G = core_->raise();
    std::weak_ptr<Core> weak = core_;
    core_->post([weak, G, config = std::move(config), completion = std::move(completion)] {
        if (auto c = weak.lock()) c->runStart(G, config, completion);
    });
}

// The callback runs on the worker after the studio has ended, and also when there was none to end.
// It is skipped if the core is gone or the queue has shut down.
void PanelProcess::stop(std::function<void()> then) {
    core_->raise();
    std::weak_ptr<Core> weak = core_;
    core_->post([weak, then = std::move(then)] {
        auto c = weak.lock();
        if (!c) return;
        if (auto j = c->takeJob()) c->terminate(j, 5);
        if (then) then();
    });
}

void PanelProcess::stopBlocking(double grace) {
    // Raised before waiting, so that a start now polling on the worker gives up and the task
    // posted below gets its turn soon.
    core_->raise();
    auto body = [c = core_, grace] {
        if (auto j = c->takeJob()) c->terminate(j, grace);
    };
    // Waiting here for a task on the same thread would never end, so the work is done directly.
    if (core_->onWorker()) {
        body();
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    core_->post([&, body] {
        body();
        // Signalled with the mutex held, so the waiting side cannot return and destroy the
        // condition variable while it is still in use.
        std::lock_guard g(m);
        done = true;
        cv.notify_all();
    });
    std::unique_lock g(m);
    // The worker may be gone (shut down): then nothing runs and nothing is left to stop.
    while (!done) {
        if (cv.wait_for(g, std::chrono::milliseconds(200), [&] { return done; })) break;
        std::lock_guard q(core_->qmu);
        if (core_->shuttingDown) return;
    }
}

// Goes round the worker and waits for nothing. The group, the leader and the known workers are
// signalled separately, because a worker may have left the group.
void PanelProcess::killNow() {
    std::shared_ptr<Job> j;
    {
        std::lock_guard g(core_->lock);
        j = core_->lastSpawned;
    }
    if (!j || !j->leader || j->exited()) return;
    j->markStopping();
    ProcTree::signalGroup(*j->leader, SIGKILL);
    ProcTree::signal(*j->leader, SIGKILL);
    for (const auto& p : j->owned()) ProcTree::signal(p, SIGKILL);
}

std::optional<int32_t> PanelProcess::currentPid() const {
    std::lock_guard g(core_->lock);
    if (!core_->job) return std::nullopt;
    return core_->job->pid;
}

void PanelProcess::setTuningForTesting(Tuning tuning) {
    std::lock_guard g(core_->lock);
    core_->tuning = tuning;
}

std::string PanelProcess::logTail(int lines) const {
    fs::path home;
    {
        std::lock_guard g(core_->lock);
        home = core_->lastHome;
    }
    // Before the first start no home is recorded, so the default one is used.
    return logTail(home.empty() ? Paths::home() : home, lines);
}

// Tries each port by binding it on the loopback address and letting it go. Another process can
// take it before the studio does, which is why runStart checks who really listens.
std::optional<int> PanelProcess::freePort(int first, int last) {
    for (int port = first; port <= last; ++port) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        // As the studio binds: a port whose last connections still wait out TIME_WAIT is free to
        // it, so a restart keeps its port instead of moving on.
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (ok) return port;
    }
    return std::nullopt;
}

// Builds the child's whole environment from nothing instead of adding to this process's own, so a
// variable the studio needs must be named here.
std::map<std::string, std::string> PanelProcess::environment(const Config& c, int port) {
    const std::string models = (c.home / "models").string();
    const std::string python = (c.venv / "bin" / "python3.11").string();
    const std::string certs = (c.venv / "lib" / "python3.11" / "site-packages" / "certifi" / "cacert.pem").string();
    std::string path = (c.venv / "bin").string();
    // Placed after the studio's own tools and before the system folders, so this ffmpeg is
    // preferred to a system one.
    if (c.ffmpeg) path += ":" + fs::path(*c.ffmpeg).parent_path().string();
    path += ":/usr/bin:/bin:/usr/sbin:/sbin";
    std::error_code ec;
    std::string tmp = fs::temp_directory_path(ec).string();
    if (ec || tmp.empty()) tmp = "/tmp";

    std::map<std::string, std::string> e{
        {"HOME", platform::Env::home()},
        {"USER", loginName()},
        {"LANG", "en_US.UTF-8"},
        {"TMPDIR", tmp},
        {"PATH", path},
        {"PYTHONUNBUFFERED", "1"},
        {"PYTHONPYCACHEPREFIX", (c.home / "cache" / "pycache").string()},
        {"LTX_PORT", std::to_string(port)},
        {"LTX_MODELS_DIR", models},
        {"AMBRELLE_HOME", c.home.string()},
        {"LTX_H3_MODELS", models + "/hailuo-h3"},
        {"LTX_MUSIC_MODELS", models + "/yue2"},
        {"LTX_MUSIC_COVER_MODELS", models + "/yue2-cover"},
        {"LTX_MUSIC_LORAS", models + "/yue2-loras"},
        {"LTX_MODEL", models + "/ltx-2.3-mlx-q4"},
        {"LTX_MODEL_HQ", models + "/ltx-2.3-mlx-q8"},
        {"LTX_Q8_LOCAL", models + "/ltx-2.3-mlx-q8"},
        {"LTX_GEMMA_PATH", models + "/gemma-3-12b-it-4bit"},
        {"LTX_HELPER_PYTHON", python},
        {"HF_HOME", (c.home / "cache" / "HF_HOME").string()},
        {"TORCH_HOME", (c.home / "cache" / "TORCH_HOME").string()},
        {"SSL_CERT_FILE", certs},
        {"REQUESTS_CA_BUNDLE", certs},
        {"LTX_STATE_DIR", (c.home / "state").string()},
        {"LTX_OUTPUT_DIR", (c.home / "outputs").string()},
        {"LTX_UPLOADS_DIR", (c.home / "uploads").string()},
        {"AMBRELLE_DISTRIBUTION", "mac-app"},
        {"AMBRELLE_APP_VERSION", appVersion()},
        {"AMBRELLE_DISABLE_VERSION_CHECK", "1"},
    };
    if (c.ffmpeg) e["LTX_FFMPEG"] = *c.ffmpeg;
    if (!c.analytics || c.testRig || platform::Env::is("AMBRELLE_ANALYTICS_DISABLED", "1"))
        e["AMBRELLE_ANALYTICS_DISABLED"] = "1";
    if (c.testRig) e["AMBRELLE_TEST_RIG"] = "1";
    if (c.panelCommit && !c.panelCommit->empty()) e["AMBRELLE_PANEL_COMMIT"] = *c.panelCommit;
    if (c.engineStub) e["AMBRELLE_SEPARATOR_AUTOINSTALL"] = "0";
    // Only analytics settings and the build number are let through; an extra PATH, for example, is
    // ignored. They come last, so they replace values set above.
    for (const auto& [k, v] : c.extraEnv)
        if (k.rfind("AMBRELLE_ANALYTICS_", 0) == 0 || k == "AMBRELLE_APP_BUILD") e[k] = v;
    return e;
}

bool PanelProcess::answers(const std::string& url) {
    platform::Http::Request r;
    r.url = url;
    r.timeoutSeconds = 2;
    r.deadlineSeconds = 2;
    r.statusOnly = true;
    // A redirect is not followed, so its status is not 200 and counts as no answer. Going without
    // a proxy keeps the question on this machine.
    r.followRedirects = false;
    r.useProxy = false;
    auto resp = platform::Http::send(r);
    return resp.answered() && resp.status == 200;
}

std::string PanelProcess::logTail(const fs::path& home, int lines) {
    int fd = ::open((home / "logs" / "panel.log").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0) size = 0;
    std::string data;
    // Reads at most the last 64 KiB: a log of 100000 bytes is read from 34464. The first line may
    // therefore be cut, even inside a character, which validUtf8 repairs.
    if (::lseek(fd, size > 65536 ? size - 65536 : 0, SEEK_SET) < 0) {
        ::close(fd);
        return "";
    }
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return "";
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    std::vector<std::string> all;
    std::istringstream in(validUtf8(data));
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) all.push_back(l);
    std::string out;
    // With 40 lines kept and 12 wanted, output starts at index 28. Zero or a negative count gives
    // an empty text.
    size_t from = all.size() > size_t(std::max(0, lines)) ? all.size() - size_t(std::max(0, lines)) : 0;
    for (size_t i = from; i < all.size(); ++i) {
        if (!out.empty()) out += "\n";
        out += all[i];
    }
    return out;
}

// There are three answers: none when it cannot be told, an empty set when nobody listens, and
// otherwise the processes that hold the socket. Callers must not take none for a free port.
std::optional<std::set<int32_t>> PanelProcess::listeners(int port) {
    auto inodes = platform::ProcFs::listeningInodes(port);
    if (!inodes) return std::nullopt;
    if (inodes->empty()) return std::set<int32_t>{};
    std::set<uint64_t> unmatched;
    auto pids = platform::ProcFs::socketHolders(*inodes, &unmatched);
    // A listening socket no readable process holds: who listens cannot be told.
    if (!unmatched.empty()) return std::nullopt;
    return pids;
}

}  // namespace ambrelle
