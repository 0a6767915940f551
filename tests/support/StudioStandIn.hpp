#pragma once
// The real stand-in studio (python3.11) run from a private copy, so its test switches and
// outputs belong to one test. Listens on a free loopback port; stopped on destruction.
#include <sys/types.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "support/TempDir.hpp"

namespace ambrelle::test {

class StudioStandIn {
public:
    // `switches` is written to test_switches.json beside the script.
    explicit StudioStandIn(const nlohmann::json& switches = nlohmann::json::object());
    ~StudioStandIn();
    StudioStandIn(const StudioStandIn&) = delete;
    StudioStandIn& operator=(const StudioStandIn&) = delete;

    bool ready() const { return ready_; }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::filesystem::path& dir() const { return dir_.path(); }
    // Blocking GET /status, parsed; a discarded value when it cannot be had.
    nlohmann::json status() const;
    // Blocking empty POST; the HTTP status or 0.
    int post(const std::string& path) const;

private:
    TempDir dir_;
    int port_ = 0;
    pid_t pid_ = -1;
    bool ready_ = false;
};

}  // namespace ambrelle::test
