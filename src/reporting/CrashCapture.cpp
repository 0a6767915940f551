// The fatal-signal handler may only use what is async-signal-safe: the paths and texts are made
// at install time, the file is written with write(2) from a stack buffer, and the handler runs on
// a stack of its own so that a stack overflow is still written down.
#include "reporting/CrashCapture.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "setup/AppInfo.hpp"
#include "studio/Paths.hpp"

namespace fs = std::filesystem;

namespace ambrelle::CrashCapture {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
constexpr size_t kAltStack = 256 * 1024;

// install() fills both buffers and the handler reads them, so a crash needs no std::string to find
// its folder and build text.
char gDir[1024];
char gBuild[256];
// Set by the first fatal signal. Another one that reaches the handler, such as a different signal
// raised while the file is being written, skips the file and goes on to the default action.
volatile sig_atomic_t gInHandler = 0;

const char* signalName(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGILL: return "SIGILL";
        case SIGFPE: return "SIGFPE";
        case SIGABRT: return "SIGABRT";
        case SIGTRAP: return "SIGTRAP";
        case SIGSYS: return "SIGSYS";
    }
    return "signal";
}

// A fixed buffer filled without allocating.
struct Text {
    char buf[2048];
    size_t len = 0;
    // Appending stops at 2047 characters and keeps the buffer terminated, so long text is cut
    // instead of overrunning.
    Text& add(const char* s) {
        while (*s && len + 1 < sizeof buf) buf[len++] = *s++;
        buf[len] = 0;
        return *this;
    }
    // Digits are produced lowest first and copied out backwards: num(7, 2) stores '7' and '0',
    // then appends "07". The loop runs before its test, so zero still gives one digit.
    Text& num(unsigned long long v, int width = 0, int base = 10) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[v % base];
            v /= base;
        } while (v && n < 24);
        while (n < width && n < 24) digits[n++] = '0';
        while (n > 0 && len + 1 < sizeof buf) buf[len++] = digits[--n];
        buf[len] = 0;
        return *this;
    }
};

struct Civil {
    long long year;
    unsigned month, day, hour, minute, second;
};

// Days since 1970 to a proleptic Gregorian date, in whole-number arithmetic.
Civil civil(long long secs) {
    long long days = secs / 86400, rem = secs % 86400;
    // Division truncates toward zero, so a time before 1970 is moved to a non-negative second of
    // the day before: -1 becomes day -1, second 86399.
    if (rem < 0) rem += 86400, --days;
    // Counts from 1 March of year 0, which puts the leap day at the end of the counted year. Day 0
    // gives z 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, hence day 1, month 1, year
    // 1970.
    long long z = days + 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = static_cast<unsigned>(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    unsigned d = doy - (153 * mp + 2) / 5 + 1;
    unsigned m = mp < 10 ? mp + 3 : mp - 9;
    long long y = static_cast<long long>(yoe) + era * 400 + (m <= 2);
    return {y, m, d, static_cast<unsigned>(rem / 3600), static_cast<unsigned>(rem / 60 % 60),
            static_cast<unsigned>(rem % 60)};
}

// Continues a short write where it stopped and retries after EINTR. Other errors end it silently,
// because the handler has nowhere to report them.
void writeAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= static_cast<size_t>(w);
    }
}

// mkdir -p of the crash folder: it may be gone by the time of the crash.
void makeFolders() {
    char part[sizeof gDir];
    // Starting at 1 skips the bare leading slash, and the terminator counts as a separator so that
    // the last folder is made too: "/a/b" makes "/a", then "/a/b". Folders that already exist make
    // mkdir fail, which is ignored.
    for (size_t i = 1; gDir[i - 1]; ++i) {
        if (gDir[i] != '/' && gDir[i] != 0) continue;
        for (size_t k = 0; k < i; ++k) part[k] = gDir[k];
        part[i] = 0;
        ::mkdir(part, 0700);
    }
}

// Writes at most one crash file, then gives the signal back to its default action. The signal
// raised at the end is blocked while the handler runs, as SA_NODEFER is not set, and takes effect
// once it returns.
void onFatal(int sig, siginfo_t* info, void*) {
    int savedErrno = errno;
    if (!gInHandler) {
        gInHandler = 1;
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        Civil t = civil(now.tv_sec);

        Text stamp;
        stamp.num(static_cast<unsigned long long>(t.year), 4).add("-").num(t.month, 2).add("-").num(t.day, 2);
        stamp.add("-").num(t.hour, 2).num(t.minute, 2).num(t.second, 2);
        Text path;
        path.add(gDir).add("/Ambrelle-").add(stamp.buf).add(".crash");
        makeFolders();
        // O_EXCL refuses to overwrite a crash file from the same second; the name is then tried
        // once more with the process id added.
        int fd = ::open(path.buf, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) {
            Text again;
            again.add(gDir).add("/Ambrelle-").add(stamp.buf).add("-").num(static_cast<unsigned>(::getpid())).add(".crash");
            fd = ::open(again.buf, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        }
        if (fd >= 0) {
            Text head;
            head.add("Ambrelle crash\nsignal: ").add(signalName(sig)).add(" (").num(static_cast<unsigned>(sig)).add(")\n");
            // A positive si_code means the kernel raised the signal, so si_addr is meaningful for
            // these four. Zero or less means a process sent it: abort() lands there with this
            // process's own id.
            if (info && info->si_code > 0 && (sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE))
                head.add("address: 0x").num(reinterpret_cast<uintptr_t>(info->si_addr), 1, 16).add("\n");
            else if (info && info->si_code <= 0)
                head.add("sent by process: ").num(static_cast<unsigned>(info->si_pid)).add("\n");
            head.add("build: ").add(gBuild).add("\n");
            head.add("pid: ").num(static_cast<unsigned>(::getpid())).add("\n");
            head.add("time: ").num(static_cast<unsigned long long>(t.year), 4).add("-").num(t.month, 2).add("-");
            head.num(t.day, 2).add("T").num(t.hour, 2).add(":").num(t.minute, 2).add(":").num(t.second, 2).add("Z\n");
            head.add("backtrace:\n");
            // The header goes out before the backtrace, so it is already written if unwinding
            // fails.
            writeAll(fd, head.buf, head.len);
            void* frames[64];
            int n = ::backtrace(frames, 64);
            ::backtrace_symbols_fd(frames, n, fd);
            ::fsync(fd);
            ::close(fd);
        }
    }
    // Default action again, then the same signal: the process ends as it would have without us.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    errno = savedErrno;
    ::raise(sig);
}

}  // namespace

fs::path folder() { return Paths::home() / "crashes"; }

bool install(const fs::path& dir, const std::string& build) {
    std::string d = dir.string();
    // The 64 spare bytes hold the file name that the handler appends. Checking before the copies
    // leaves an earlier installation's folder and build untouched on failure.
    if (d.empty() || d.size() + 64 >= sizeof gDir || build.size() >= sizeof gBuild) return false;
    std::memcpy(gDir, d.c_str(), d.size() + 1);
    std::memcpy(gBuild, build.c_str(), build.size() + 1);

    // The first backtrace loads the unwinder, which allocates: done now, not in the handler.
    void* warm[4];
    ::backtrace(warm, 4);

    // Allocated once and kept, since a signal may need it at any time. If the allocation fails,
    // the handlers are still installed and run on the ordinary stack.
    static void* stack = nullptr;
    if (!stack) stack = std::malloc(kAltStack);
    if (stack) {
        stack_t ss{};
        ss.ss_sp = stack;
        ss.ss_size = kAltStack;
        ::sigaltstack(&ss, nullptr);
    }
    bool ok = true;
    for (int sig : kSignals) {
        struct sigaction sa {};
        sa.sa_sigaction = onFatal;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        ::sigemptyset(&sa.sa_mask);
        // sigaction stands first in the expression, so one failure does not stop the remaining
        // signals from being installed.
        ok = ::sigaction(sig, &sa, nullptr) == 0 && ok;
    }
    return ok;
}

bool install() { return install(folder(), AppInfo::version() + " (" + AppInfo::build() + ")"); }

}  // namespace ambrelle::CrashCapture
