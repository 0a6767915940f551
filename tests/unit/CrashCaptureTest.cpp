// Children crash on purpose; the parent reads what they left behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <regex>

#include "platform/AtomicFile.hpp"
#include "platform/Defaults.hpp"
#include "platform/MainLoop.hpp"
#include "reporting/CrashCapture.hpp"
#include "reporting/Reporter.hpp"
#include "reporting/Telemetry.hpp"
#include "support/CannedHttp.hpp"
#include "support/Files.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle;
using ambrelle::test::CannedHttp;
using ambrelle::test::ScopedEnv;
using ambrelle::test::TempDir;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The pointer is volatile-qualified at its target, so the compiler has to carry out the write
// through null and cannot drop it as having no effect.
volatile int* nowhere = nullptr;

// Uses up the stack on purpose. The volatile buffer takes at least 512 bytes in each frame, and
// adding pad[0] after the call keeps the recursion from becoming a loop. Starting at 1, the exit
// for negative n is out of reach: the stack runs out long before n could wrap.
[[gnu::noinline]] int deeper(int n) {
    volatile char pad[512];
    pad[0] = static_cast<char>(n);
    if (n < 0) return 0;
    return deeper(n + 1) + pad[0];
}

// Runs `crash` in a child with the handler installed by `install`; gives how the child ended.
int crashChild(const std::function<void()>& install, const std::function<void()>& crash) {
    pid_t pid = ::fork();
    if (pid == 0) {
        // Without this limit each intended crash could leave a core dump behind.
        rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        // Installed after the fork, so the handlers of the test program itself stay as they were.
        // If the crash does not happen, the child leaves with _exit, which skips the parent's exit
        // handlers, and the status then shows a normal end.
        install();
        crash();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

std::vector<fs::path> files(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    // A folder that does not exist sets the error code and gives an empty list, so a missing crash
    // file shows up as a wrong count and not as an exception.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
    return out;
}

}  // namespace

TEST(CrashCapture, AFatalSignalLeavesACrashFileAndEndsWithTheSameSignal) {
    // A null write has the exact address 0x0, while the address of an overflow varies, so only its
    // start is compared. In the overflow case the handler cannot run on the exhausted stack and
    // needs one of its own. SIGBUS is sent with kill, so the file names the sender instead.
    struct Case {
        const char* what;
        int signal;
        std::function<void()> crash;
        const char* detail;  // a line the file must hold
    } cases[] = {
        {"null write", SIGSEGV, [] { *nowhere = 1; }, "address: 0x0\n"},
        {"stack overflow", SIGSEGV, [] { deeper(1); }, "address: 0x"},
        {"abort", SIGABRT, [] { std::abort(); }, "backtrace:\n"},
        {"signal from another process", SIGBUS, [] { ::kill(::getpid(), SIGBUS); }, "sent by process: "},
        {"illegal instruction", SIGILL, [] { __builtin_trap(); }, "backtrace:\n"},
    };
    for (auto& c : cases) {
        TempDir dir;
        fs::path crashes = dir / "home/crashes";
        // The folder's parent does not exist yet either, so install has to create both. A failed
        // assertion in the child is not counted by the parent; it shows there as a missing crash
        // file.
        int status = crashChild([&] { ASSERT_TRUE(CrashCapture::install(crashes, "9.9.9 (999)")); }, c.crash);
        ASSERT_TRUE(WIFSIGNALED(status)) << c.what << " status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal) << c.what;

        auto found = files(crashes);
        ASSERT_EQ(found.size(), 1u) << c.what;
        EXPECT_TRUE(std::regex_match(found[0].filename().string(),
                                     std::regex(R"(Ambrelle-\d{4}-\d\d-\d\d-\d{6}\.crash)")))
            << found[0];
        struct stat st {};
        ASSERT_EQ(::stat(found[0].c_str(), &st), 0);
        // Only the owner may read the crash file or enter its folder.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(crashes.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);

        std::string text;
        ASSERT_TRUE(platform::readFile(found[0], text));
        std::string name = c.signal == SIGSEGV ? "SIGSEGV" : c.signal == SIGABRT ? "SIGABRT" : c.signal == SIGBUS ? "SIGBUS" : "SIGILL";
        EXPECT_TRUE(text.starts_with("Ambrelle crash\nsignal: " + name + " (" + std::to_string(c.signal) + ")\n"))
            << c.what << "\n" << text;
        EXPECT_NE(text.find("build: 9.9.9 (999)\n"), std::string::npos) << c.what;
        EXPECT_NE(text.find(c.detail), std::string::npos) << c.what << "\n" << text;
        // 11 is the length of "backtrace:" with its line break. Searching only what follows makes
        // sure the program's name comes from a frame and not from the lines above.
        auto frames = text.substr(text.find("backtrace:\n") + 11);
        EXPECT_NE(frames.find("CrashCaptureTest"), std::string::npos) << c.what << ": frames of this program\n" << frames;
    }
}

TEST(CrashCapture, APathThatDoesNotFitIsRefused) {
    // A path that is too long is refused, not cut short, since a shortened one would put crash
    // files in some other place.
    EXPECT_FALSE(CrashCapture::install(std::string(2000, 'a'), "1"));
    EXPECT_FALSE(CrashCapture::install("", "1"));
}

// The whole road: a session armed, the application crashes, the next start finds the crash file,
// tells "crash_report" and sends the automatic report with the crash text to the service.
TEST(CrashCapture, ACrashIsReportedOnTheNextStart) {
    TempDir dir;
    ScopedEnv home("AMBRELLE_HOME", (dir / "app").string());
    ScopedEnv user("HOME", (dir / "user").string());
    ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
    ScopedEnv test("AMBRELLE_APP_TEST", "1");
    CannedHttp server([](const std::string&, const std::string&) { return CannedHttp::Answer(200, "{}"); });
    ScopedEnv url("AMBRELLE_REPORTS_URL", "http://127.0.0.1:" + std::to_string(server.port()) + "/api/v1/reports");
    // The environment has to point at the temporary folders first; reloading then makes the
    // settings come from there and not from values read by earlier tests.
    platform::Defaults::reloadAllForTesting();
    auto& d = platform::Defaults::standard();
    d.set("sendReports", true);
    // Armed before the fork, so the mark of a running session is already there when the child dies
    // without ending it.
    Telemetry::SessionEnd::arm(d);

    // With no arguments, install takes the folder from AMBRELLE_HOME and the build from the app
    // itself, which is why the file appears under app/crashes and the report names 1.0.0 (100).
    int status = crashChild([] { CrashCapture::install(); }, [] { *nowhere = 1; });
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(files(dir / "app/crashes").size(), 1u);

    // Set up before the launch calls, so that the loop driven by runUntil below is the one that
    // carries their queued work.
    platform::ScopedManualLoop manual;
    Telemetry::launched(false, false);
    EXPECT_EQ(Telemetry::lastSessionCause, "crash_report");
    Reporter r;
    r.launched(false);
    // Generous: on a loaded machine the queue's first write and post can stall for a long while.
    ASSERT_TRUE(manual.loop.runUntil([&] { return !server.bodies().empty(); }, 60));
    auto body = json::parse(server.bodies().at(0));
    EXPECT_EQ(body["kind"], "crash");
    auto text = body["text"].get<std::string>();
    EXPECT_TRUE(text.starts_with("summary: the app crashed last time")) << text;
    // The crash file follows the summary under its own heading, from its first line on. 11 is the
    // number of SIGSEGV on Linux.
    EXPECT_NE(text.find("\n\n--- crash report\nAmbrelle crash\nsignal: SIGSEGV (11)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("build: 1.0.0 (100)\n"), std::string::npos);
    // The cause is static and outlives this test, so it is cleared for whatever runs next in the
    // same process.
    Telemetry::lastSessionCause.reset();
    platform::Defaults::reloadAllForTesting();
}
