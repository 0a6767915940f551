/*
 * Runs the setup script as a child process under bash and brings its output and outcome back to
 * the main loop. There are three lanes, one for models, one for h3 and one for everything else,
 * and a new run in a lane replaces the job there. A run takes a generation number, has any older
 * job stopped, spawns the script, and then one thread waits for its exit while another reads its
 * output. Slots, generations, waiting requests and the quitting and moving flags are shared and
 * belong under stateLock. Lines and outcomes of a superseded job are dropped, so its caller hears
 * nothing more.
 */
#include "setup/Bootstrapper.hpp"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/Fmt.hpp"
#include "platform/Bundle.hpp"
#include "platform/Env.hpp"
#include "platform/MainLoop.hpp"
#include "setup/AppInfo.hpp"
#include "setup/LogAppender.hpp"
#include "studio/Paths.hpp"

extern char** environ;

namespace ambrelle {

namespace {

using Clock = std::chrono::steady_clock;

// Used when a script ends without success and without an "@@error" line. It does not begin with
// kPausePrefix, so it is treated as a failure and not as a pause.
const char* const kStopped = "Setup stopped.";
// A run the app stopped is a pause; the flow tells pauses by this opening.
const char* const kPausePrefix = "Setup was stopped";
// Has to keep beginning with kPausePrefix, because the model compares the opening words of the
// outcome text.
const char* const kPaused = "Setup was stopped.";
const char* const kMoving = "Wait for the models to finish moving, then try again.";

// Copies well-formed UTF-8 and puts one U+FFFD in place of each broken sequence, since script
// output can hold any bytes. The bytes E2 82 41 give one replacement character followed by "A".
std::string utf8Lossy(const char* p, size_t n) {
    std::string out;
    out.reserve(n);
    size_t i = 0;
    // The bounds test comes first, so a character cut off by the end of the text counts as broken
    // and nothing is read past the end.
    auto cont = [&](size_t k) { return i + k < n && (static_cast<unsigned char>(p[i + k]) & 0xC0) == 0x80; };
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(p[i]);
        size_t len = 0;
        if (c < 0x80) len = 1;
        else if (c >= 0xC2 && c <= 0xDF) len = cont(1) ? 2 : 0;
        else if (c >= 0xE0 && c <= 0xEF) {
            unsigned char c1 = i + 1 < n ? static_cast<unsigned char>(p[i + 1]) : 0;
            // After E0 a small second byte would be an overlong form, and after ED a large one
            // would be a surrogate; neither is valid UTF-8.
            bool ok = cont(1) && cont(2) && !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 > 0x9F);
            len = ok ? 3 : 0;
        } else if (c >= 0xF0 && c <= 0xF4) {
            unsigned char c1 = i + 1 < n ? static_cast<unsigned char>(p[i + 1]) : 0;
            // The same idea for four bytes: F0 with a small second byte is overlong, and F4 with a
            // large one lies above U+10FFFF.
            bool ok = cont(1) && cont(2) && cont(3) && !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 > 0x8F);
            len = ok ? 4 : 0;
        }
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            // The rest of a broken sequence goes with it.
            while (i < n && (static_cast<unsigned char>(p[i]) & 0xC0) == 0x80) ++i;
        } else {
            out.append(p + i, len);
            i += len;
        }
    }
    return out;
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The members of the job's group that can be the script's.
std::vector<ProcTree::Proc> laterMembers(const BootstrapJob& job) {
    // Without a recorded identity for the script there is no group to look up, so nothing is
    // returned and nothing gets signalled.
    if (!job.leader) return {};
    return ProcTree::groupOf(*job.leader);
}

}  // namespace

// ---------------------------------------------------------------- BootstrapJob

BootstrapJob::BootstrapJob(std::string m, int32_t p) : mode(std::move(m)), pid(p), leader(ProcTree::childIdentity(p)) {}

bool BootstrapJob::exited() const {
    std::lock_guard lk(lock_);
    return exited_;
}
int32_t BootstrapJob::status() const {
    std::lock_guard lk(lock_);
    return status_;
}
bool BootstrapJob::stopRequested() const {
    std::lock_guard lk(lock_);
    return stopRequested_;
}
// Set by stopBlocking before any signal goes out; the reader uses it at the end to tell a pause
// from a failure.
void BootstrapJob::setStopRequested(bool v) {
    std::lock_guard lk(lock_);
    stopRequested_ = v;
}
bool BootstrapJob::superseded() const {
    std::lock_guard lk(lock_);
    return superseded_;
}
// Mutes the job: its lines and its outcome are no longer handed to the caller, even those already
// queued on the main loop.
void BootstrapJob::setSuperseded(bool v) {
    std::lock_guard lk(lock_);
    superseded_ = v;
}

// Status and flag are stored before the gate opens, so whoever gets through waitExit can read the
// final status.
void BootstrapJob::markExited(int32_t rawStatus) {
    {
        std::lock_guard lk(lock_);
        exited_ = true;
        status_ = rawStatus;
    }
    exitGate_.release(2);
}

// Waits up to `timeout` seconds and says whether the script has exited. Whoever passes the gate
// gives the permit back, which keeps it open for the others who wait.
bool BootstrapJob::waitExit(double timeout) {
    if (exited()) return true;
    // Infinity needs its own path, because it cannot be converted to a clock duration.
    if (std::isinf(timeout)) {
        exitGate_.acquire();
        exitGate_.release();
        return true;
    }
    auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    if (exitGate_.try_acquire_until(until)) {
        exitGate_.release();
        return true;
    }
    // Looks once more, in case the exit came just as the time ran out.
    return exited();
}

// Stops the script and blocks the calling thread meanwhile: first a polite signal to the script
// alone, so it can clean up, then after `grace` seconds a kill for its whole group. The main
// thread should go through stopJob instead.
void BootstrapJob::stopBlocking(double grace) {
    setStopRequested(true);
    if (leader) {
        if (!exited()) ProcTree::signal(*leader, SIGTERM);
        if (!waitExit(grace)) {
            ProcTree::signalGroup(*leader, SIGKILL);
            ProcTree::signal(*leader, SIGKILL);
            waitExit(3);
        }
    } else if (!waitExit(grace)) {
        // Without an identity no signal is sent; all that is left is to wait a little longer.
        waitExit(3);
    }
    killLeftovers();
}

// Ends processes the script started that are still in its group, which can happen even after the
// script itself ended normally.
void BootstrapJob::killLeftovers() {
    if (!leader) return;
    auto later = laterMembers(*this);
    if (!later.empty()) ProcTree::terminate(later, 2.0);
}

// ---------------------------------------------------------------- Bootstrapper

struct Bootstrapper::Request {
    std::string mode;
    Env env;
    Sink sink;
    Done done;
};

// Created on first use, so it is ready whenever another static needs it. Being recursive, it can
// be taken again by a thread that already holds it.
std::recursive_mutex& Bootstrapper::stateLock() {
    static std::recursive_mutex m;
    return m;
}

bool Bootstrapper::mainLaneBusy() {
    std::lock_guard lk(stateLock());
    // A waiting request counts as well: the old job may have left the slot while its successor has
    // not been spawned yet.
    return current != nullptr || waiting.count(0) != 0;
}

// While set, launch refuses new runs in the main and models lanes; h3 runs still start. Jobs
// already running are not stopped by it.
void Bootstrapper::setMovingModels(bool m) {
    std::lock_guard lk(stateLock());
    moving = m;
}

bool Bootstrapper::movingModels() {
    std::lock_guard lk(stateLock());
    return moving;
}

// Hands out a reference, so the path can be replaced before a run.
std::filesystem::path& Bootstrapper::scriptURL() {
    static std::filesystem::path url = platform::Bundle::resource("bootstrap.sh");
    return url;
}

int Bootstrapper::laneOf(const std::string& mode) {
    if (mode == "models") return 1;
    if (mode == "h3") return 2;
    // "plan", "install" and any unknown mode share the main lane, so they replace each other and
    // do not run side by side.
    return 0;
}

// Returns the slot itself, not a copy, so the caller has to hold stateLock while using it.
std::shared_ptr<BootstrapJob>& Bootstrapper::slot(int lane) {
    if (lane == 1) return models;
    if (lane == 2) return h3;
    return current;
}

std::string Bootstrapper::logName(const std::string& mode) {
    if (mode == "plan") return "plan.log";
    if (mode == "models") return "models.log";
    if (mode == "h3") return "h3.log";
    return "setup.log";
}

std::string Bootstrapper::logHeader(const std::string& mode, std::int64_t unixSeconds) {
    return "\n==== " + mode + " " + Fmt::isoUTC(unixSeconds) + " app " + AppInfo::version() + " ====\n";
}

// The child does not inherit the app's environment; of the app's own variables only these names
// are carried over.
const std::vector<std::string>& Bootstrapper::passThrough() {
    static const std::vector<std::string> names = {
        "AMBRELLE_CHANNEL_FILE", "AMBRELLE_IMPORT",       "AMBRELLE_IMPORT_FROM",      "AMBRELLE_ENGINE",
        "AMBRELLE_IMPORT_USE",   "AMBRELLE_IMPORT_ITEMS", "AMBRELLE_IMPORT_MODE",      "AMBRELLE_PINOKIO_HOME",
        "AMBRELLE_MODEL_SET",    "AMBRELLE_TEST_RATE",    "AMBRELLE_H3_TEST_MEMBYTES", "AMBRELLE_APP_TEST",
        "AMBRELLE_UV_URL",       "AMBRELLE_UV_SHA",       "HTTPS_PROXY",               "HTTP_PROXY",
        "NO_PROXY",              "UV_INDEX_URL",          "UV_DEFAULT_INDEX",          "UV_PYTHON_INSTALL_MIRROR",
        "UV_ASTRAL_MIRROR_URL"};
    return names;
}

// Builds the child's environment in three layers where the later one wins: fixed values, then the
// passed-through variables, then `extra`. A value from setupEnv therefore replaces the one the
// user set for the app.
Bootstrapper::Env Bootstrapper::environment(const Env& extra) {
    std::string user;
    if (struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) user = pw->pw_name;
    else if (auto u = platform::Env::get("USER")) user = *u;
    Env env = {
        {"HOME", platform::Env::home()},
        {"USER", user},
        {"LANG", "en_US.UTF-8"},
        {"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"},
        {"AMBRELLE_HOME", Paths::home().string()},
        {"AMBRELLE_UV", (platform::Bundle::resourcesDir() / "bin" / "uv").string()},
        {"AMBRELLE_DISTRIBUTION", "mac-app"},
    };
    for (const auto& name : passThrough())
        if (auto v = platform::Env::get(name.c_str())) env[name] = *v;
    for (const auto& [k, v] : extra) env[k] = v;
    return env;
}

void Bootstrapper::run(const std::string& mode, const Env& env, Sink sink, Done done) {
    int lane, gen;
    {
        std::lock_guard lk(stateLock());
        // Once the app is quitting, the request is dropped without calling `done`.
        if (quitting) return;
        lane = laneOf(mode);
        // The new number outdates each earlier request in the lane that has not been spawned yet;
        // launch compares it before doing anything.
        gen = ++laneGen[lane];
    }
    launch(gen, lane, std::make_shared<Request>(Request{mode, env, std::move(sink), std::move(done)}));
}

// Starts the script and returns a job that holds the read end of its output pipe, or null with the
// reason in `error`. The app closes its own copy of the write end right after the spawn; left
// open, it would keep the reader from ever seeing the end of the output.
std::shared_ptr<BootstrapJob> Bootstrapper::spawn(const std::filesystem::path& script, const std::string& mode,
                                                  const Env& env, int& error) {
    int fds[2];
    // Close-on-exec keeps both ends out of other child processes. The copies made for 1 and 2
    // below do not carry the flag, so the script keeps those.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = errno;
        return nullptr;
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    ProcTree::prepareSpawn(attr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Input comes from /dev/null, so a command that tries to read gets an end of file instead of
    // hanging.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    // Errors share the pipe with normal output, so both reach the log and the caller in the order
    // they were written.
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    ProcTree::closeOthers(fa, 3);

    std::vector<std::string> args = {"/bin/bash", script.string(), mode};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envs;
    envs.reserve(env.size());
    for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
    std::vector<char*> envp;
    // The pointers refer into the strings of `envs`, so they are taken only after the last string
    // is added; a growing vector could move them.
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, "/bin/bash", &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        // posix_spawn returns the error code as its result, so it is taken from `rc` and not from
        // errno.
        error = rc;
        errno = rc;
        return nullptr;
    }
    // The job notes the child's identity on creation. The thread that reaps the child starts
    // later, in launch, so the pid cannot have passed to another process yet.
    auto job = std::make_shared<BootstrapJob>(mode, static_cast<int32_t>(pid));
    job->outputFD = fds[0];
    return job;
}

namespace {

// Hands a line or the outcome to the main loop when the job still owns its lane.
void postLine(int lane, const std::shared_ptr<BootstrapJob>& job, const Bootstrapper::Sink& sink, std::string line) {
    // Ownership is checked when the line is delivered, not when it is queued, because a newer run
    // may have taken the lane in between.
    platform::MainLoop::shared().post([lane, job, sink, line = std::move(line)] {
        bool mine;
        {
            std::lock_guard lk(Bootstrapper::stateLock());
            mine = Bootstrapper::slot(lane) == job;
        }
        if (mine && !job->superseded() && sink) sink(line);
    });
}

// Reads the output on its own thread until the pipe ends, cuts it into lines, and posts the
// outcome last. A process left behind by the script can hold the pipe open, so the loop also ends
// some seconds after the script's exit.
void readerLoop(int lane, std::shared_ptr<BootstrapJob> job, std::shared_ptr<LogAppender> log, Bootstrapper::Sink sink,
                Bootstrapper::Done done) {
    std::vector<char> buf(65536);
    std::string pending;
    std::string message = kStopped;
    bool doneSeen = false;
    std::optional<Clock::time_point> exitSeen;
    const int fd = job->outputFD;

    for (;;) {
        struct pollfd pfd{fd, POLLIN, 0};
        // Wakes up every 500 ms even without output, so that the exit of the script gets noticed
        // while the pipe is still open.
        int pr = ::poll(&pfd, 1, 500);
        if (pr < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (pr > 0) {
            ssize_t n = ::read(fd, buf.data(), buf.size());
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                break;
            }
            // Each byte is looked at once; `pending` holds only the line not yet ended, cut at
            // the cap (the rest of that line is dropped, later lines come through).
            const char* p = buf.data();
            size_t left = static_cast<size_t>(n);
            while (left > 0) {
                const char* nl = static_cast<const char*>(std::memchr(p, '\n', left));
                const size_t take = nl ? static_cast<size_t>(nl - p) : left;
                if (pending.size() < Bootstrapper::lineCap)
                    pending.append(p, std::min(take, Bootstrapper::lineCap - pending.size()));
                if (!nl) break;
                p = nl + 1;
                // Skips the line and its line feed. From the 5 bytes "ab\ncd", "ab" becomes a
                // line, 2 bytes are left, and "cd" stays in `pending` until the next read.
                left -= take + 1;
                std::string line = utf8Lossy(pending.data(), pending.size());
                // Translation lines go to the caller but not into the log. What is logged are the
                // raw bytes, not the repaired text.
                if (!startsWith(line, "@@i18n ")) {
                    pending.push_back('\n');
                    log->append(pending);
                }
                pending.clear();
                // The last "@@error" line wins; its text starts after the 8 characters of the
                // marker.
                if (startsWith(line, "@@error ")) message = line.substr(8);
                if (line == "@@done") doneSeen = true;
                postLine(lane, job, sink, std::move(line));
            }
            continue;
        }
        // Quiet for 500 ms.
        if (!job->exited()) continue;
        auto now = Clock::now();
        // The clock starts at the first quiet moment after the exit, not at the exit itself.
        if (!exitSeen) exitSeen = now;
        double since = std::chrono::duration<double>(now - *exitSeen).count();
        // After 3 s of waiting, processes left in the group are ended, which normally closes the
        // pipe. If it stays open all the same, reading is given up after 8 s.
        if (since > 3.0 && job->leader) {
            auto later = laterMembers(*job);
            if (!later.empty()) ProcTree::terminate(later, 2.0);
        }
        if (since > 8.0) break;
    }
    // A last piece without a line feed is kept in the log only.
    if (!pending.empty() && !startsWith(pending, "@@i18n ")) log->append(pending);

    ::close(fd);
    // The pipe can end before the waiting thread has stored the exit status, so this wait must
    // come before status() is read.
    job->waitExit(INFINITY);
    job->killLeftovers();
    log->close();

    const bool stopped = job->stopRequested();
    // An exit code of 0 is not enough: the script must also have sent "@@done" and must not have
    // been asked to stop.
    const bool ok = job->status() == 0 && doneSeen && !stopped;
    // A script that is being stopped may still print an error of its own; this replaces it, so the
    // model sees a pause and not a failure.
    if (stopped && !startsWith(message, kPausePrefix)) message = kPaused;
    platform::MainLoop::shared().post([lane, job, ok, message, done] {
        {
            std::lock_guard lk(Bootstrapper::stateLock());
            auto& s = Bootstrapper::slot(lane);
            // The slot is freed before `done` is called, so `done` can start the next run without
            // first having to stop this finished one. The comparison leaves a newer job in the
            // slot alone.
            if (s == job) s.reset();
        }
        if (!job->superseded() && done) done(ok, ok ? std::string() : message);
    });
}

}  // namespace

// Starts the request at once if the lane is free; otherwise it stops the job there and calls
// itself again. If B and then C are requested while A runs, both wait for A, then B finds its
// generation outdated and returns, and C starts. B's `done` is not called.
void Bootstrapper::launch(int generation, int lane, std::shared_ptr<Request> req) {
    std::shared_ptr<BootstrapJob> old;
    {
        std::lock_guard lk(stateLock());
        if (laneGen[lane] != generation) return;
        old = slot(lane);
    }
    if (old) {
        // Set before the stop begins, so the old job's last lines and its outcome no longer reach
        // its caller.
        old->setSuperseded(true);
        {
            std::lock_guard lk(stateLock());
            waiting[lane] = req;
        }
        stopJob(old, [generation, lane, req, old] {
            {
                std::lock_guard lk(stateLock());
                auto& s = slot(lane);
                if (s == old) s.reset();
                auto w = waiting.find(lane);
                // A newer request may have taken this entry meanwhile, so it is removed only if it
                // is still our own.
                if (w != waiting.end() && w->second == req) waiting.erase(w);
            }
            launch(generation, lane, req);
        });
        return;
    }
    bool refused;
    {
        std::lock_guard lk(stateLock());
        refused = moving && lane != 2;
    }
    if (refused) {
        // Here, and when the spawn fails, `done` can run before run() has returned, so a caller
        // must have its state in order before it calls run().
        if (req->done) req->done(false, kMoving);
        return;
    }

    int error = 0;
    auto job = spawn(scriptURL(), req->mode, environment(req->env), error);
    if (!job) {
        if (req->done) req->done(false, "Could not start setup (error " + std::to_string(error) + ").");
        return;
    }
    {
        std::lock_guard lk(stateLock());
        // The slot is filled before the reader starts, because a line is delivered only for the
        // job that owns the lane.
        slot(lane) = job;
    }
    auto log = std::make_shared<LogAppender>(Paths::logs() / logName(req->mode));
    log->append(logHeader(req->mode, static_cast<std::int64_t>(std::time(nullptr))));

    // One thread per job does nothing but wait for the child, which also keeps it from remaining
    // as a zombie.
    std::thread([job] {
        int status = 0;
        pid_t r;
        do r = ::waitpid(job->pid, &status, 0);
        while (r < 0 && errno == EINTR);
        // A failed wait is recorded as -1, so it cannot pass for a successful exit.
        job->markExited(r == job->pid ? status : -1);
    }).detach();
    std::thread(readerLoop, lane, job, log, req->sink, req->done).detach();
}

// Stopping can take seconds, so it happens on a thread of its own and `then` comes back through
// the main loop. Without a job, `then` runs at once, inside this call.
void Bootstrapper::stopJob(std::shared_ptr<BootstrapJob> job, std::function<void()> then) {
    if (!job) {
        if (then) then();
        return;
    }
    const double grace = stopGrace;
    std::thread([job, grace, then = std::move(then)] {
        job->stopBlocking(grace);
        if (then) platform::MainLoop::shared().post(then);
    }).detach();
}

void Bootstrapper::stop(std::function<void()> then) {
    std::shared_ptr<BootstrapJob> job;
    std::shared_ptr<Request> overtaken;
    {
        std::lock_guard lk(stateLock());
        // Cancels a launch that is still waiting for an older job to end; without this it would
        // start right after the stop.
        ++laneGen[0];
        job = current;
        auto w = waiting.find(0);
        if (w != waiting.end()) {
            overtaken = w->second;
            waiting.erase(w);
        }
    }
    // The launch this stop cancels still owes its caller an outcome, or the caller waits forever.
    if (overtaken && overtaken->done)
        platform::MainLoop::shared().post([done = overtaken->done] { done(false, kPaused); });
    stopJob(job, std::move(then));
}

// Unlike stop, this leaves the lane's generation alone, so a models run already waiting for its
// turn still starts.
void Bootstrapper::stopModels(std::function<void()> then) {
    std::shared_ptr<BootstrapJob> job;
    {
        std::lock_guard lk(stateLock());
        job = models;
    }
    stopJob(job, std::move(then));
}

void Bootstrapper::stopH3(std::function<void()> then) {
    std::shared_ptr<BootstrapJob> job;
    {
        std::lock_guard lk(stateLock());
        job = h3;
    }
    stopJob(job, std::move(then));
}

// Ends the jobs of all three lanes and blocks until that is done. From the first lock on, run()
// accepts nothing more and waiting launches are outdated.
void Bootstrapper::stopAllForQuit() {
    std::vector<std::shared_ptr<BootstrapJob>> jobs;
    double grace;
    {
        std::lock_guard lk(stateLock());
        quitting = true;
        for (int lane = 0; lane < 3; ++lane) ++laneGen[lane];
        waiting.clear();
        for (auto* s : {&current, &models, &h3})
            if (*s) jobs.push_back(*s);
        grace = quitGrace;
    }
    // Nobody should react to these outcomes any more, for instance by showing a failure or
    // starting a studio during the quit.
    for (auto& j : jobs) j->setSuperseded(true);
    std::vector<std::thread> stops;
    // The jobs are stopped side by side, so quitting takes as long as the slowest one and not the
    // sum of all.
    for (auto& j : jobs) stops.emplace_back([j, grace] { j->stopBlocking(grace); });
    for (auto& t : stops) t.join();
    std::lock_guard lk(stateLock());
    current.reset();
    models.reset();
    h3.reset();
}

// Puts the shared state back to its beginning. It only forgets the jobs and does not stop them.
void Bootstrapper::resetForTesting() {
    std::lock_guard lk(stateLock());
    current.reset();
    models.reset();
    h3.reset();
    laneGen.clear();
    waiting.clear();
    quitting = false;
    moving = false;
}

}  // namespace ambrelle
