/*
 * Runs PanelProcess against real child processes and looks at the result from outside, through
 * HTTP, /proc, the log and the pid file. A typical test sets the rig's switches, starts the panel,
 * waits for a completion in Outcomes, disturbs or stops the studio and then checks which processes
 * are left. Switches must be set before the start they are meant for. Completions and exit reports
 * are gathered under mutexes, since they arrive while the test thread is waiting. The later tests
 * call the static helpers for the pid file, environment, log tail and listeners with no studio
 * running.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/Crypto.hpp"
#include "platform/Http.hpp"
#include "studio/PanelProcess.hpp"
#include "studio/ProcTree.hpp"
#include "studio/RemoteKey.hpp"
#include "support/PidReuse.hpp"
#include "support/StudioRig.hpp"
#include "support/Trickle.hpp"

using namespace ambrelle;
using ambrelle::test::Child;
using ambrelle::test::running;
using ambrelle::test::StudioRig;
using ambrelle::test::waitFor;
namespace fs = std::filesystem;

namespace {

// A port range of this test process, below the ephemeral range, so parallel runs do not collide.
int basePort() { return 10000 + int(::getpid() % 1000) * 20; }

// Collects completions with the generation they belong to. Results pile up over several starts
// until a test clears them, so a waiter has to count from what is already there.
struct Outcomes {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<int, PanelProcess::StartResult>> got;

    PanelProcess::Completion sink() {
        return [this](int gen, PanelProcess::StartResult r) {
            std::lock_guard g(m);
            got.emplace_back(gen, std::move(r));
            cv.notify_all();
        };
    }
    // The predicate looks at the stored results, so a completion that arrived before the call
    // still counts. It returns false when the time runs out.
    bool wait(size_t n, double seconds) {
        std::unique_lock g(m);
        return cv.wait_for(g, std::chrono::duration<double>(seconds), [&] { return got.size() >= n; });
    }
    size_t count() {
        std::lock_guard g(m);
        return got.size();
    }
};

// A server of another program listening on the port (one that merely waits out TIME_WAIT is free).
int bindLoopback(int port, bool listening = true) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Address reuse lets the bind succeed over connections in TIME_WAIT, but not over another live
    // listener.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Port 0 makes the kernel pick a free port; the caller then reads it back with getsockname.
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // With listening false the socket is bound but never listens, and the second half of the
    // condition is skipped. Failure closes the descriptor and yields -1.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (listening && ::listen(fd, 1) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Blank lines are dropped, so the size of the result is the number of real entries, whatever
// newlines surround them.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) out.push_back(l);
    return out;
}

// Holds one rig, one panel and one collector per test, and gives the panel ports and timings
// suited to short runs.
class PanelProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig.ok());
        PanelProcess::Tuning t;
        // Each process id gets a block of 20 ports: pid 4321 gives 10000 + 321 * 20 = 16420, so
        // the range runs from 16420 to 16439, both ends included.
        t.firstPort = basePort();
        t.lastPort = basePort() + 19;
        t.readinessSeconds = 20;
        // Short worker timings let worker lines appear in and leave the pid file well within the
        // ten seconds the tests wait.
        t.workerFirst = 0.2;
        t.workerEvery = 0.3;
        panel.setTuningForTesting(t);
    }
    PanelProcess::Config config() const {
        PanelProcess::Config c;
        c.code = rig.code();
        c.venv = rig.venv();
        c.home = rig.home();
        // This also puts AMBRELLE_TEST_RIG and AMBRELLE_ANALYTICS_DISABLED into the studio's
        // environment, so test runs send no analytics.
        c.testRig = true;
        return c;
    }
    // Waits for the first stored result, not for a new one. A test that calls this twice must
    // clear out.got in between, or the second call returns at once with the old outcome.
    PanelProcess::StartResult startAndWait(PanelProcess::Config c, double seconds = 25) {
        panel.start(std::move(c), out.sink());
        EXPECT_TRUE(out.wait(1, seconds));
        std::lock_guard g(out.m);
        return out.got.empty() ? PanelProcess::StartResult{} : out.got.back().second;
    }
    // Builds the tuning afresh, so the worker timings from SetUp fall back to their defaults;
    // tests that watch worker lines should not call this.
    void shorten(double readiness) {
        PanelProcess::Tuning t;
        t.firstPort = basePort();
        t.lastPort = basePort() + 19;
        t.readinessSeconds = readiness;
        panel.setTuningForTesting(t);
    }

    StudioRig rig;
    PanelProcess panel;
    Outcomes out;
};

}  // namespace

// Follows one studio through its whole life: start, page, environment, key, descriptors, pid file
// and stop.
TEST_F(PanelProcessTest, StartsTheStudioWithItsContractAndStopsItsTree) {
    rig.switches({{"spawn_workers", 2}});
    // A descriptor the test leaves inheritable must not reach the studio.
    int leak = ::open("/dev/null", O_RDONLY);
    auto key = platform::Crypto::randomBytes(64);
    auto c = config();
    c.remoteKey = std::string(key.begin(), key.end());
    c.ffmpeg = "/opt/ff/bin/ffmpeg";
    auto r = startAndWait(c);
    ASSERT_TRUE(r.ok()) << (r.error ? r.error->detail() : "");
    auto pid = panel.currentPid();
    ASSERT_TRUE(pid);

    platform::Http::Request get;
    get.url = *r.url;
    get.useProxy = false;
    auto page = platform::Http::send(get);
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<html"), std::string::npos);
    {
        // The readiness probe never goes through a proxy, whatever the environment says.
        ambrelle::test::ScopedEnv proxy("http_proxy", "http://127.0.0.1:9");
        ambrelle::test::ScopedEnv proxy2("HTTP_PROXY", "http://127.0.0.1:9");
        EXPECT_TRUE(PanelProcess::answers(*r.url));
        EXPECT_FALSE(PanelProcess::answers(*r.url + "no-such-page"));
    }

    // Environment: exactly what the host gives, nothing inherited.
    std::string environ = rig.read("/proc/" + std::to_string(*pid) + "/environ");
    // Entries in environ are separated by NUL bytes and each ends in one, so stepping to e + 1
    // reaches the next name or the end of the text.
    std::set<std::string> names;
    for (size_t s = 0; s < environ.size();) {
        size_t e = environ.find('\0', s);
        std::string kv = environ.substr(s, e - s);
        names.insert(kv.substr(0, kv.find('=')));
        s = e + 1;
    }
    // The port is read back from the url, since the panel chose it: the text after the last colon
    // is taken and stoi stops at the slash.
    auto expected = PanelProcess::environment(c, std::stoi(r.url->substr(r.url->rfind(':') + 1)));
    std::set<std::string> want;
    for (auto& [k, v] : expected) want.insert(k);
    // The descriptor variable is added when the studio is started with a key, so environment()
    // alone does not list it.
    want.insert("AMBRELLE_REMOTE_KEY_FD");
    EXPECT_EQ(names, want);

    // The key arrived through descriptor 3 in its text form.
    std::string text = RemoteKeys::textForm(c.remoteKey.value());
    // The log shows a hash taken without the final character of the text form, so that character
    // is removed before hashing.
    text.pop_back();
    ASSERT_TRUE(waitFor([&] { return rig.read(rig.home() / "logs/panel.log").find("remote key: 86") != std::string::npos; }, 5));
    EXPECT_NE(rig.read(rig.home() / "logs/panel.log").find(platform::Crypto::sha256Hex(text).substr(0, 16)), std::string::npos);
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(*pid) + "/fd/0").string(), "/dev/null");
    std::error_code ec;
    // The studio may use the same descriptor number for something of its own. It counts as a leak
    // only if that number also points to /dev/null.
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(*pid) + "/fd/" + std::to_string(leak), ec) &&
                 fs::read_symlink("/proc/" + std::to_string(*pid) + "/fd/" + std::to_string(leak), ec) == "/dev/null");
    ::close(leak);

    // The pid file lists the leader with its start time, then the workers by pid.
    ASSERT_TRUE(waitFor([&] { return lines(rig.read(rig.home() / "panel.pid")).size() == 3; }, 10));
    auto pidLines = lines(rig.read(rig.home() / "panel.pid"));
    auto leader = ProcTree::info(*pid);
    ASSERT_TRUE(leader);
    // The start time is stored because a pid alone can be reused; the two together name one
    // process.
    EXPECT_EQ(pidLines[0], std::to_string(*pid) + " " + std::to_string(leader->start));
    std::vector<pid_t> workers;
    for (size_t i = 1; i < pidLines.size(); ++i) workers.push_back(std::stoi(pidLines[i]));
    // Workers are listed in rising pid order, which keeps the file's content predictable.
    EXPECT_LT(workers[0], workers[1]);

    panel.stopBlocking(3);
    EXPECT_FALSE(running(*pid));
    for (auto w : workers) EXPECT_FALSE(running(w)) << w;
    EXPECT_FALSE(fs::exists(rig.home() / "panel.pid"));
    // A stop adds no completion: the one stored result is still that of the successful start.
    EXPECT_EQ(out.count(), 1u);
}

TEST_F(PanelProcessTest, ReadinessTakesTheStatusLineAndNeverWaitsForABody) {
    ambrelle::test::Trickle peer;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(PanelProcess::answers("http://127.0.0.1:" + std::to_string(peer.port()) + "/"));
    // The elapsed time is the real check. Reading the body to its end would still return true, but
    // too late.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
}

TEST_F(PanelProcessTest, AWorkerThatEndedLeavesThePidFile) {
    rig.switches({{"spawn_workers", 2}});
    ASSERT_TRUE(startAndWait(config()).ok());
    ASSERT_TRUE(waitFor([&] { return lines(rig.read(rig.home() / "panel.pid")).size() == 3; }, 10));
    const auto listed = lines(rig.read(rig.home() / "panel.pid"));
    // The first worker line is the victim, so the check below shows that the leader and the second
    // worker keep their lines and their order.
    const pid_t gone = std::stoi(listed[1]);
    ::kill(gone, SIGKILL);
    ASSERT_TRUE(waitFor([&] { return lines(rig.read(rig.home() / "panel.pid")).size() == 2; }, 10));
    const auto now = lines(rig.read(rig.home() / "panel.pid"));
    EXPECT_EQ(now[0], listed[0]);
    EXPECT_EQ(now[1], listed[2]);
    panel.stopBlocking(1);
}

// Each row makes the studio fail in one way and checks the kind of error, its texts and that the
// studio has ended.
TEST_F(PanelProcessTest, StartFailuresCarryTheirCase) {
    struct Case {
        const char* name;
        nlohmann::json switches;
        PanelProcess::PanelError::Kind kind;
        int code;
    };
    // A death by signal is reported as 128 plus the signal, so signal 9 gives 137. The code column
    // is compared only for exited rows; a taken port carries the port number as its code, which is
    // not known beforehand.
    const Case cases[] = {
        {"exits with 1", {{"exit_at_once", 1}}, PanelProcess::PanelError::Kind::exited, 1},
        {"killed by KILL", {{"exit_signal", 9}}, PanelProcess::PanelError::Kind::exited, 137},
        {"a child listens", {{"child_listens", true}}, PanelProcess::PanelError::Kind::portOccupied, -1},
        {"never listens", {{"never_listen", true}}, PanelProcess::PanelError::Kind::timeout, 0},
        {"answers / with 302", {{"redirect_root", true}}, PanelProcess::PanelError::Kind::timeout, 0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Only a timeout waits out the bound; the others end on their own, however slowly a
        // loaded machine starts the interpreter.
        shorten(tc.kind == PanelProcess::PanelError::Kind::timeout ? 2.5 : 60);
        rig.switches(tc.switches);
        // Results of earlier rows stay in the collector, so the wait is for one more than the
        // present count.
        const size_t before = out.count();
        panel.start(config(), out.sink());
        ASSERT_TRUE(out.wait(before + 1, 90));
        PanelProcess::StartResult r;
        {
            std::lock_guard g(out.m);
            r = out.got.back().second;
        }
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error->kind(), tc.kind);
        if (tc.code >= 0 && tc.kind == PanelProcess::PanelError::Kind::exited) {
            EXPECT_EQ(r.error->code(), tc.code);
        }
        // Every failure has stopped its studio, workers included.
        auto pid = panel.currentPid();
        // After a failure the panel may hold no pid at all; if it still names one, that process
        // must have ended.
        if (pid) {
            EXPECT_FALSE(running(*pid));
        }
        if (tc.kind == PanelProcess::PanelError::Kind::exited) {
            auto tail = lines(r.error->logTail());
            // The detail carries a bounded tail of the log, and the studio's last message must be
            // the last line of it.
            EXPECT_EQ(tail.size(), 12u);
            EXPECT_EQ(tail.back(), "fatal: the studio cannot start (test switch)");
            EXPECT_EQ(r.error->detail().rfind("The studio stopped while starting (exit " + std::to_string(tc.code) + "):\n", 0), 0u);
        }
        if (tc.kind == PanelProcess::PanelError::Kind::portOccupied) {
            EXPECT_EQ(r.error->errorDescription(), "Port " + std::to_string(r.error->code()) +
                                                       " was taken by another process. Press Resume setup to try another port.");
        }
    }
    panel.stopBlocking(1);
    // No child of the studio survives (the listening child of the port case included).
    EXPECT_TRUE(waitFor([] { return ProcTree::descendants(::getpid()).size() <= 0 ||
                                    [] {
                                        // Entries may still be listed after they have died, so a
                                        // descendant counts as a survivor only if it is still
                                        // alive.
                                        for (auto& p : ProcTree::descendants(::getpid()))
                                            if (ProcTree::alive(p)) return false;
                                        return true;
                                    }(); }, 5));
}

TEST_F(PanelProcessTest, AChildHoldingTheStudiosSocketForAMomentIsNoRival) {
    rig.switches({{"child_holds_socket", 1.5}});
    auto r = startAndWait(config(), 40);
    EXPECT_TRUE(r.ok()) << (r.error ? r.error->detail() : "");
    panel.stopBlocking(1);
}

TEST_F(PanelProcessTest, NoFreePortInTheRange) {
    std::vector<int> held;
    // A port that something else already holds yields -1, which serves equally well since the port
    // is occupied; those entries are skipped when closing.
    for (int p = basePort(); p < basePort() + 20; ++p) held.push_back(bindLoopback(p));
    EXPECT_FALSE(PanelProcess::freePort(basePort(), basePort() + 19));
    auto r = startAndWait(config());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->kind(), PanelProcess::PanelError::Kind::noPort);
    // The message is fixed text and does not follow the range set by the tuning.
    EXPECT_EQ(r.error->errorDescription(), "No free port between 8930 and 8999.");
    for (int fd : held)
        if (fd >= 0) ::close(fd);
}

TEST_F(PanelProcessTest, APortWaitingOutItsLastConnectionIsStillFree) {
    // A studio that served a page and was stopped leaves its side of the connection in TIME_WAIT.
    const int port = basePort() + 19;
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The kernel completes the connection from the listen queue, so connect returns before accept
    // is called and one thread can play both sides.
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    int served = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(served, 0);
    ::close(served);  // the server closes first
    // The read returns once the server's close has arrived. The client therefore closes second,
    // and TIME_WAIT stays on the server's port, the one being tested.
    char c;
    (void)::recv(client, &c, 1, 0);
    ::close(client);
    ::close(listener);
    // A range of one port leaves no other answer, so the result shows that this very port was
    // judged free.
    EXPECT_EQ(PanelProcess::freePort(port, port), port);
}

// Two cases of a start that must stay silent: one replaced by a newer start and one ended by a
// stop.
TEST_F(PanelProcessTest, OvertakenStartsAndStopsReportNothing) {
    rig.switches({{"slow_start", 1.0}});
    panel.start(config(), out.sink());
    const int first = panel.generation();
    panel.start(config(), out.sink());
    ASSERT_TRUE(out.wait(1, 20));
    // Leaves time for a late report from the overtaken start, which would raise the count to 2.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(out.count(), 1u);
    EXPECT_NE(out.got[0].first, first);
    EXPECT_TRUE(out.got[0].second.ok());
    EXPECT_TRUE(panel.isCurrent(out.got[0].first));

    // A stop during the readiness loop: the start gives up silently and its studio ends.
    rig.switches({{"slow_start", 30}});
    panel.start(config(), out.sink());
    std::optional<int32_t> pid;
    // The slow start of 30 seconds outlasts this wait, so the stop comes while the panel is still
    // polling. The pid is noted now in order to check the process after the stop.
    ASSERT_TRUE(waitFor([&] { pid = panel.currentPid(); return pid && running(*pid) && *pid != 0; }, 10));
    std::mutex m;
    bool stopped = false;
    // This stop returns before the work is done. The studio must be gone by the time the callback
    // runs, which the next checks rely on.
    panel.stop([&] { std::lock_guard g(m); stopped = true; });
    ASSERT_TRUE(waitFor([&] { std::lock_guard g(m); return stopped; }, 10));
    EXPECT_FALSE(running(*pid));
    EXPECT_EQ(out.count(), 1u);
}

TEST_F(PanelProcessTest, UnexpectedExitIsReportedOnceAndAStopIsNot) {
    std::mutex m;
    std::vector<std::pair<int, int32_t>> exits;
    std::vector<int> gone;  // told before the workers are stopped
    panel.setOnLeaderGone([&](int gen) {
        std::lock_guard g(m);
        // Records only while no exit has been reported. If the leader callback came after the exit
        // report, gone would stay empty and the comparison below would fail, so this one condition
        // checks the order.
        if (exits.empty()) gone.push_back(gen);
    });
    panel.setOnUnexpectedExit([&](int gen, int32_t code, std::string) {
        std::lock_guard g(m);
        exits.emplace_back(gen, code);
    });
    rig.switches({{"spawn_workers", 1}});
    auto r = startAndWait(config());
    ASSERT_TRUE(r.ok());
    const int gen = panel.generation();
    auto pid = *panel.currentPid();
    // The worker has to be in the pid file before the leader is killed, since the test learns its
    // pid from there.
    ASSERT_TRUE(waitFor([&] { return lines(rig.read(rig.home() / "panel.pid")).size() == 2; }, 10));
    pid_t worker = std::stoi(lines(rig.read(rig.home() / "panel.pid"))[1]);
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(waitFor([&] { std::lock_guard g(m); return !exits.empty(); }, 10));
    // Gives a second report time to arrive, so the count of one means once and not merely first.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        std::lock_guard g(m);
        ASSERT_EQ(exits.size(), 1u);
        EXPECT_EQ(exits[0], std::make_pair(gen, int32_t(137)));
        EXPECT_EQ(gone, std::vector<int>{gen});
    }
    EXPECT_FALSE(running(worker));  // the workers it left are ended

    rig.switches(nlohmann::json::object());
    // Without this the next startAndWait would return the first studio's result without waiting
    // for the new one.
    out.got.clear();
    ASSERT_TRUE(startAndWait(config()).ok());
    panel.stopBlocking(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Still the single exit from the kill above; a requested stop must not add another.
    std::lock_guard g(m);
    EXPECT_EQ(exits.size(), 1u);
}

TEST_F(PanelProcessTest, AStopAfterACrashLeavesAProcessThatReusedTheStudiosPidAlone) {
    std::mutex m;
    bool exited = false;
    panel.setOnUnexpectedExit([&](int, int32_t, std::string) {
        std::lock_guard g(m);
        exited = true;
    });
    ASSERT_TRUE(startAndWait(config()).ok());
    const pid_t pid = *panel.currentPid();
    ::kill(-pid, SIGKILL);
    ASSERT_TRUE(waitFor([&] { std::lock_guard g(m); return exited; }, 10));
    // A dead process keeps its pid until it has been reaped. The stranger can take the number only
    // after the /proc entry has gone.
    ASSERT_TRUE(waitFor([&] { return !fs::exists("/proc/" + std::to_string(pid)); }, 10));

    ambrelle::test::StrangerAtPid stranger(pid);
    if (stranger.pid() < 0) GTEST_SKIP() << "this machine does not let a test choose a pid";
    ASSERT_EQ(stranger.pid(), pid);
    // The stranger must also lead a group with the studio's old number, otherwise a signal sent to
    // that group would miss it and the test would prove nothing.
    ASSERT_TRUE(waitFor([&] { auto p = ProcTree::info(pid); return p && p->pgid == pid; }, 5));
    panel.stopBlocking(1);
    EXPECT_TRUE(running(pid));
}

TEST_F(PanelProcessTest, AStudioThatIgnoresTermIsKilledAfterTheGrace) {
    rig.switches({{"ignore_term", true}});
    ASSERT_TRUE(startAndWait(config()).ok());
    auto pid = *panel.currentPid();
    // The studio ignores TERM, so it can be gone after this call only if the stop went on to KILL
    // once the half second had passed.
    panel.stopBlocking(0.5);
    EXPECT_FALSE(running(pid));
}

// Writes a pid file as an earlier run might have left it, starts the panel and sees which of two
// live processes the clean-up ended: one runs this installation's script, the other is unrelated.
TEST_F(PanelProcessTest, StaleCleanUpEndsOnlyThisInstallationsProcesses) {
    auto c = config();
    auto writePid = [&](const std::string& text) { std::ofstream(rig.home() / "panel.pid") << text; };
    // Reads the live process entry, so it may be called only while that process is running.
    auto startOf = [](pid_t p) { return std::to_string(ProcTree::info(p)->start); };
    const std::string python = (rig.venv() / "bin/python3.11").string();
    const std::string script = (rig.code() / "mlx_ltx_panel.py").string();
    // Applies to the leftover studio as well as to the one the panel starts, so neither takes a
    // port and each start ends in a timeout.
    rig.switches({{"never_listen", true}});

    // A studio of this installation left behind (started directly, as a crashed host would leave it).
    auto studioLike = [&] {
        return std::make_unique<Child>(std::vector<std::string>{python, script}, true);
    };
    struct Case {
        const char* name;
        // Builds the file's text from the pids of the current row, which are known only once both
        // processes are running.
        std::function<std::string(pid_t studio, pid_t stranger)> file;
        bool studioEnds;
        bool strangerEnds;
    };
    // A process is ended only when its pid, its start time and its command all fit. The stranger's
    // row has the right pid and start and still spares it, and the rows with a wrong start spare a
    // real studio.
    const std::vector<Case> cases = {
        {"garbage", [](pid_t, pid_t) { return std::string("not a pid\n\x01\x02 zz\n"); }, false, false},
        {"gone pid", [](pid_t, pid_t) { return std::string("999999 1\n"); }, false, false},
        {"studio with its start", [&](pid_t s, pid_t) { return std::to_string(s) + " " + startOf(s) + "\n"; }, true, false},
        // Without its start time the line cannot prove the pid still names the studio it recorded.
        {"studio, pid only", [&](pid_t s, pid_t) { return std::to_string(s) + "\n"; }, false, false},
        {"studio, wrong start", [&](pid_t s, pid_t) { return std::to_string(s) + " 12345\n"; }, false, false},
        {"stranger's pid and start", [&](pid_t, pid_t x) { return std::to_string(x) + " " + startOf(x) + "\n"; }, false, false},
        // The leader died; its listed workers still run and are ended, strangers on the list are not.
        {"dead leader, live workers", [&](pid_t s, pid_t x) {
             return "999999 1\n" + std::to_string(s) + " " + startOf(s) + "\n" + std::to_string(x) + " " + startOf(x) + "\n";
         }, true, false},
        {"worker with a wrong start", [&](pid_t s, pid_t) { return "999999 1\n" + std::to_string(s) + " 77\n"; }, false, false},
    };
    shorten(0.5);
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        auto studio = studioLike();
        Child stranger({"sleep", "30"});
        // Right after the fork the child still shows the parent's command line. Two arguments, the
        // interpreter and the script, mean that it now runs as the studio the clean-up has to
        // recognise.
        ASSERT_TRUE(waitFor([&] { auto a = ProcTree::arguments(studio->pid()); return a && a->size() == 2; }, 5));
        panel.stopBlocking(1);  // a stop removes the pid file: write it after the last one
        writePid(tc.file(studio->pid(), stranger.pid()));
        auto r = startAndWait(c);  // never listens: ends in a timeout, after the clean-up ran
        // Needed for the next row, whose startAndWait must wait for its own timeout and thereby
        // for its own clean-up.
        out.got.clear();
        EXPECT_EQ(!running(studio->pid()), tc.studioEnds);
        EXPECT_EQ(!running(stranger.pid()), tc.strangerEnds);
        // The file goes in every row, even when it held garbage or named nothing that was ended.
        EXPECT_FALSE(fs::exists(rig.home() / "panel.pid"));
    }
    panel.stopBlocking(1);
}

// The first line with content is the leader's place and later ones are workers. A leader without a
// start time is kept, a worker without one is dropped, as 4250 is in the third row.
TEST(PanelProcessPidFile, ReadsOnlyWhatCanNameAProcess) {
    using W = std::vector<std::pair<int32_t, uint64_t>>;
    // An unusable first line does not promote the next: after -1 5 the leader stays 0 and 4250 is
    // still a worker. The overflow entries lie one past the limit, 2147483648 for a signed 32-bit
    // pid and 18446744073709551616 for a 64-bit start time.
    struct Case {
        const char* text;
        int32_t leader;
        std::optional<uint64_t> start;
        W workers;
    } cases[] = {
        {"4242 99\n4250 100\n4251 101\n", 4242, 99, {{4250, 100}, {4251, 101}}},
        {"\n  4242\t99 \r\n\n4250 100\r\n", 4242, 99, {{4250, 100}}},
        {"4242\n4250\n4251 7\n", 4242, std::nullopt, {{4251, 7}}},
        // Pids that would reach a group or every process, signs, overflow, and text are dropped.
        {"1 5\n0 1\n-3 1\n2147483648 1\n12 -1\n13 +1\n14 18446744073709551616\nzz 1\n", 0, std::nullopt, {}},
        {"-1 5\n4250 100\n", 0, std::nullopt, {{4250, 100}}},
        {"4242 x\n", 4242, std::nullopt, {}},
        {"", 0, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        auto f = PanelProcess::parsePidFile(c.text);
        EXPECT_EQ(f.leader, c.leader) << c.text;
        EXPECT_EQ(f.leaderStart, c.start) << c.text;
        EXPECT_EQ(f.workers, c.workers) << c.text;
    }
}

TEST(PanelProcessEnvironment, FollowsTheSettings) {
    PanelProcess::Config c;
    c.code = "/s/code";
    c.venv = "/s/venv";
    c.home = "/h";
    // Extra variables cannot replace a fixed entry, so the home stays /h, and names outside the
    // passed analytics set are dropped, as X is.
    c.extraEnv = {{"AMBRELLE_HOME", "/evil"}, {"AMBRELLE_ANALYTICS_INSTALL_ID", "id-1"}, {"AMBRELLE_APP_BUILD", "7"}, {"X", "y"}};
    // Clears the variable for the base case, since the host's own value would otherwise change the
    // number of entries.
    ambrelle::test::ScopedEnv off("AMBRELLE_ANALYTICS_DISABLED", nullptr);
    auto e = PanelProcess::environment(c, 8931);
    EXPECT_EQ(e.size(), 31u);  // 29 fixed entries and the two analytics names passed on
    EXPECT_EQ(e["PATH"], "/s/venv/bin:/usr/bin:/bin:/usr/sbin:/sbin");
    EXPECT_EQ(e["LTX_PORT"], "8931");
    EXPECT_EQ(e["AMBRELLE_HOME"], "/h");
    EXPECT_EQ(e["LTX_MODEL"], "/h/models/ltx-2.3-mlx-q4");
    EXPECT_EQ(e["SSL_CERT_FILE"], "/s/venv/lib/python3.11/site-packages/certifi/cacert.pem");
    EXPECT_EQ(e["AMBRELLE_ANALYTICS_INSTALL_ID"], "id-1");
    EXPECT_FALSE(e.count("LTX_FFMPEG"));
    EXPECT_FALSE(e.count("AMBRELLE_ANALYTICS_DISABLED"));
    EXPECT_FALSE(e.count("X"));

    struct Case {
        const char* name;
        std::function<void(PanelProcess::Config&)> change;
        const char* own;  // the application's AMBRELLE_ANALYTICS_DISABLED
        std::map<std::string, std::string> present;
        std::vector<std::string> absent;
    };
    // The ffmpeg row adds the tool's folder to PATH right after the virtual environment, so the
    // studio's own programs still come first. The host's own switch counts only when it is exactly
    // 1, and an empty commit is treated like a missing one.
    const std::vector<Case> cases = {
        {"ffmpeg", [](auto& k) { k.ffmpeg = "/opt/ff/ffmpeg"; }, nullptr,
         {{"LTX_FFMPEG", "/opt/ff/ffmpeg"}, {"PATH", "/s/venv/bin:/opt/ff:/usr/bin:/bin:/usr/sbin:/sbin"}}, {}},
        {"analytics off", [](auto& k) { k.analytics = false; }, nullptr, {{"AMBRELLE_ANALYTICS_DISABLED", "1"}}, {}},
        {"own switch 1", [](auto&) {}, "1", {{"AMBRELLE_ANALYTICS_DISABLED", "1"}}, {}},
        {"own switch other", [](auto&) {}, "yes", {}, {"AMBRELLE_ANALYTICS_DISABLED"}},
        {"test rig", [](auto& k) { k.testRig = true; }, nullptr,
         {{"AMBRELLE_TEST_RIG", "1"}, {"AMBRELLE_ANALYTICS_DISABLED", "1"}}, {}},
        {"commit and stub", [](auto& k) { k.panelCommit = "abc"; k.engineStub = true; }, nullptr,
         {{"AMBRELLE_PANEL_COMMIT", "abc"}, {"AMBRELLE_SEPARATOR_AUTOINSTALL", "0"}}, {}},
        {"empty commit", [](auto& k) { k.panelCommit = ""; }, nullptr, {}, {"AMBRELLE_PANEL_COMMIT"}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Each row changes its own copy, so settings do not pile up from one row to the next.
        auto k = c;
        tc.change(k);
        ambrelle::test::ScopedEnv own("AMBRELLE_ANALYTICS_DISABLED", tc.own);
        auto env = PanelProcess::environment(k, 8931);
        // A missing name reads as an empty string here, which fails because every expected value
        // has content.
        for (auto& [name, value] : tc.present) EXPECT_EQ(env[name], value) << name;
        for (auto& name : tc.absent) EXPECT_FALSE(env.count(name)) << name;
    }
}

TEST(PanelProcessLogTail, KeepsTheLastLinesOfTheLast64KiB) {
    ambrelle::test::TempDir home;
    // A missing log and an empty one both give an empty tail, not an error.
    EXPECT_EQ(PanelProcess::logTail(home.path()), "");
    fs::create_directories(home / "logs");
    std::ofstream(home / "logs/panel.log").close();
    EXPECT_EQ(PanelProcess::logTail(home.path()), "");
    {
        std::ofstream log(home / "logs/panel.log");
        // The numbered lines take about 12 bytes each with their blank line, far more than 64 KiB
        // in total, so the reader has to drop the beginning.
        for (int i = 0; i < 20000; ++i) log << "line " << i << "\n\n";
        log << "bad \xff byte\n";
    }
    auto tail = lines(PanelProcess::logTail(home.path(), 12));
    ASSERT_EQ(tail.size(), 12u);
    // The last of the 12 is the bad-byte line, which leaves 11 numbered ones: 20000 - 11 = 19989.
    // Blank lines do not count towards the 12.
    EXPECT_EQ(tail[0], "line 19989");
    // The byte 0xFF is not valid UTF-8 and comes back as the replacement character, U+FFFD, so the
    // tail can be used as text.
    EXPECT_EQ(tail[11], "bad \xEF\xBF\xBD byte");
    // Asking for more lines than there are gives only what the last 64 KiB hold.
    EXPECT_LE(PanelProcess::logTail(home.path(), 100000).size(), 65536u);
    // At about 12 bytes per entry, 65536 bytes hold roughly 5460 lines, so more than 5000 shows
    // that nearly the whole window was used.
    EXPECT_GT(lines(PanelProcess::logTail(home.path(), 100000)).size(), 5000u);
}

TEST(PanelProcessErrors, TextsAndDetails) {
    using E = PanelProcess::PanelError;
    // The description is the text for the user; the detail adds the log tail where there is one
    // and otherwise repeats the description, as for a failed spawn.
    EXPECT_EQ(E::spawn(2).errorDescription(), "Could not start the studio (error 2).");
    EXPECT_EQ(E::spawn(2).detail(), E::spawn(2).errorDescription());
    EXPECT_EQ(E::timeout("a\nb").detail(), "The studio did not answer within 3 minutes.\na\nb");
    EXPECT_EQ(E::timeout("").errorDescription(),
              "The studio took too long to start. Quit other large apps, then choose Resume setup.");
    EXPECT_EQ(E::exited(1, "x").errorDescription(),
              "The studio could not start. Choose Resume setup to try again. If it happens again, choose Get help and "
              "send us a problem report.");
}

TEST(PanelProcessListeners, NamesTheProcessThatListens) {
    int fd = bindLoopback(0, false);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    const int port = ntohs(a.sin_port);
    // The socket is bound but not yet listening, so it must not be reported; the listen call is
    // the single change before the next check finds this process.
    EXPECT_EQ(PanelProcess::listeners(port), std::set<int32_t>{});
    ::listen(fd, 4);
    EXPECT_EQ(PanelProcess::listeners(port), std::set<int32_t>{::getpid()});
    ::close(fd);
}
