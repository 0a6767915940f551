#pragma once
// A real stand-in studio for process tests: a Python 3.11 virtual environment, a copy of the
// studio code folder with its test switches, a home folder, and helpers around real processes.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/TempDir.hpp"

namespace ambrelle::test {

inline bool waitFor(const std::function<bool()>& pred, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

// A child process of the test, killed and reaped at the end of its scope.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv, bool ownGroup = false) : ownGroup_(ownGroup) {
        std::vector<char*> a;
        for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        if (ownGroup) {
            posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
            posix_spawnattr_setpgroup(&attr, 0);
        }
        if (posix_spawnp(&pid_, a[0], nullptr, &attr, a.data(), environ) != 0) pid_ = -1;
        posix_spawnattr_destroy(&attr);
    }
    ~Child() {
        // Its own group goes with it, so no grandchild keeps the test's output open.
        if (pid_ > 0 && ownGroup_) ::kill(-pid_, SIGKILL);
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t pid() const { return pid_; }
    int wait() {
        int st = 0;
        ::waitpid(pid_, &st, 0);
        reaped_ = true;
        return st;
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    bool ownGroup_ = false;
};

// Whether a pid names a live (not zombie) process.
inline bool running(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

class StudioRig {
public:
    StudioRig() {
        namespace fs = std::filesystem;
        const fs::path src = fs::path(AMBRELLE_SOURCE_RESOURCES) / "studio";
        fs::copy(src, code(), fs::copy_options::recursive);
        std::string cmd = "/usr/bin/python3.11 -m venv --without-pip '" + venv().string() + "'";
        ok_ = std::system(cmd.c_str()) == 0;
        fs::create_directories(home());
    }
    bool ok() const { return ok_; }
    std::filesystem::path code() const { return dir_ / "code"; }
    std::filesystem::path venv() const { return dir_ / "venv"; }
    std::filesystem::path home() const { return dir_ / "home"; }
    std::filesystem::path path(const std::string& name) const { return dir_ / name; }
    void switches(const nlohmann::json& j) const { std::ofstream(code() / "test_switches.json") << j.dump(); }
    std::string read(const std::filesystem::path& p) const {
        std::ifstream in(p);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

private:
    TempDir dir_;
    bool ok_ = false;
};

}  // namespace ambrelle::test
