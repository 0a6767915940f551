/*
 * Runs the studio script as a child process and talks to it over loopback HTTP. The constructor
 * copies the script and its page into the private folder, picks a port, forks, and then polls
 * /status until the studio answers, exits or runs out of time. The destructor ends the child's
 * whole process group, politely first and then by force. The request methods use the port chosen
 * at the start and block until they have an answer or time out.
 */
#include "support/StudioStandIn.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "studio/StudioStatus.hpp"

namespace ambrelle::test {

namespace {

// Binding to port 0, left by the zeroed address, makes the kernel choose a free port, which
// getsockname reads back. The socket is closed so that the studio can bind that number itself.
int freeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

}  // namespace

StudioStandIn::StudioStandIn(const nlohmann::json& switches) {
    namespace fs = std::filesystem;
    const fs::path src = fs::path(AMBRELLE_SOURCE_RESOURCES) / "studio" / "mlx_ltx_panel.py";
    fs::copy_file(src, dir() / "mlx_ltx_panel.py");
    fs::copy(src.parent_path() / "static", dir() / "static", fs::copy_options::recursive);  // the page
    std::ofstream(dir() / "test_switches.json") << switches.dump();
    port_ = freeLoopbackPort();
    const std::string script = (dir() / "mlx_ltx_panel.py").string();
    const std::string portEnv = "LTX_PORT=" + std::to_string(port_);
    const std::string outEnv = "LTX_OUTPUT_DIR=" + (dir() / "outputs").string();
    const char* path = std::getenv("PATH");
    const std::string pathEnv = std::string("PATH=") + (path ? path : "/usr/bin:/bin");
    const char* home = std::getenv("HOME");
    const std::string homeEnv = std::string("HOME=") + (home ? home : "/tmp");
    pid_ = ::fork();
    // The child leads a new process group, which lets the destructor signal it together with its
    // own children through the negative pid.
    if (pid_ == 0) {
        ::setpgid(0, 0);
        if (::chdir(dir().c_str()) != 0) ::_exit(127);
        std::string log = (dir() / "studio.log").string();
        FILE* f = std::fopen(log.c_str(), "w");
        if (f) {
            ::dup2(fileno(f), 1);
            ::dup2(fileno(f), 2);
        }
        const char* argv[] = {"python3.11", script.c_str(), nullptr};
        // This list is the child's entire environment, so other variables set in the test process
        // do not reach the studio.
        const char* envp[] = {portEnv.c_str(), outEnv.c_str(), pathEnv.c_str(), homeEnv.c_str(), nullptr};
        ::execvpe("python3.11", const_cast<char* const*>(argv), const_cast<char* const*>(envp));
        ::_exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        // Only a 200 counts as ready; a refused connection while the script is still starting just
        // leads to another try.
        if (StudioStatus::send("GET", port_, "/status", 1).httpStatus == 200) {
            ready_ = true;
            break;
        }
        int st = 0;
        if (::waitpid(pid_, &st, WNOHANG) == pid_) {
            // The child has exited and been reaped, so its pid may be reused; clearing it keeps
            // the destructor from signalling a stranger.
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

StudioStandIn::~StudioStandIn() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    // Allows about three seconds (100 waits of 30 ms) for a normal exit before SIGKILL.
    for (int i = 0; i < 100; ++i) {
        int st = 0;
        if (::waitpid(pid_, &st, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    ::kill(-pid_, SIGKILL);
    int st = 0;
    ::waitpid(pid_, &st, 0);
}

nlohmann::json StudioStandIn::status() const {
    auto r = StudioStatus::send("GET", port_, "/status", 3);
    // The false argument turns off parse exceptions, so an empty or broken body yields a discarded
    // value.
    return nlohmann::json::parse(r.body, nullptr, false);
}

int StudioStandIn::post(const std::string& path) const {
    return StudioStatus::send("POST", port_, path, 3).httpStatus;
}

}  // namespace ambrelle::test
