/*
 * Runs the Python support service as a child process and steers it over HTTP. The constructor
 * learns the port from the first line the child prints, and a port of 0 afterwards means that
 * startup failed. Client traffic goes under /api/, while the test's own commands all pass through
 * one helper that calls /_control/. The destructor stops the child's process group with SIGTERM
 * and falls back to SIGKILL.
 */
#include "support/SupportStandIn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/Http.hpp"

namespace ambrelle::test {

SupportStandIn::SupportStandIn() {
    const auto script = std::filesystem::path(AMBRELLE_SOURCE_RESOURCES).parent_path() / "tests" / "fixtures" /
                        "support_service.py";
    const std::string s = script.string();
    const char* argv[] = {"python3", s.c_str(), nullptr};
    int out[2];
    // Close-on-exec drops both pipe ends in the started script, but the dup2 copy on descriptor 1
    // does not inherit the flag, so standard output stays connected.
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::setpgid(0, 0);
        // Gone with the test even when the test dies without running its destructors.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(out[1], 1);
        ::execvp("python3", const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // One read may return only part of the line: "54" followed by "321\n" must be joined before
    // the number is used.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        // The short poll timeout brings control back to the deadline check even if the script
        // prints nothing.
        if (::poll(&p, 1, 200) <= 0) continue;
        char buf[64];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        // The parent has closed its own write end, so a script that exits early shows up here as
        // end of file instead of using up the 20 seconds.
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    // Without a newline the number may be cut short, so the port stays 0 and ready() is false.
    if (line.find('\n') != std::string::npos) port_ = std::atoi(line.c_str());
}

SupportStandIn::~SupportStandIn() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    // Waits up to about three seconds for the exit that SIGTERM asks for.
    for (int i = 0; i < 100; ++i) {
        int st = 0;
        if (::waitpid(pid_, &st, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    ::kill(-pid_, SIGKILL);
    int st = 0;
    ::waitpid(pid_, &st, 0);
}

std::string SupportStandIn::base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/"; }

nlohmann::json SupportStandIn::control(const std::string& method, const std::string& path,
                                       const nlohmann::json& body) const {
    platform::Http::Request r;
    r.method = method;
    r.url = "http://127.0.0.1:" + std::to_string(port_) + "/_control/" + path;
    // The service listens on this machine's loopback address, so the request must not be sent
    // through a configured proxy.
    r.useProxy = false;
    r.timeoutSeconds = 10;
    // The body is sent only with POST; the null that the GET callers pass is ignored.
    if (method == "POST") {
        r.body = body.dump();
        r.contentType = "application/json";
    }
    auto res = platform::Http::send(r);
    return nlohmann::json::parse(res.body, nullptr, false);
}

nlohmann::json SupportStandIn::log() const { return control("GET", "log", nullptr); }
nlohmann::json SupportStandIn::tickets() const { return control("GET", "tickets", nullptr); }
nlohmann::json SupportStandIn::diagnostics() const { return control("GET", "diagnostics", nullptr); }
void SupportStandIn::faults(const nlohmann::json& list) const { control("POST", "faults", list); }
void SupportStandIn::supportReply(const std::string& ticket, const std::string& body) const {
    control("POST", "support_reply", {{"ticket", ticket}, {"body", body}});
}
void SupportStandIn::setState(const nlohmann::json& change) const { control("POST", "state", change); }
// The doubled braces make a JSON object, so token 2 is sent as {"token_number":2}.
void SupportStandIn::revoke(int tokenNumber) const { control("POST", "revoke", {{"token_number", tokenNumber}}); }
void SupportStandIn::limits(const nlohmann::json& l) const { control("POST", "limits", l); }

}  // namespace ambrelle::test
