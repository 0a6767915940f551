#pragma once
// The stand-in support service (tests/fixtures/support_service.py) in a process of its own on a
// free loopback port, stopped on destruction. Its control routes set faults and read its log.
#include <sys/types.h>

#include <string>

#include <nlohmann/json.hpp>

namespace ambrelle::test {

class SupportStandIn {
public:
    SupportStandIn();
    ~SupportStandIn();
    SupportStandIn(const SupportStandIn&) = delete;
    SupportStandIn& operator=(const SupportStandIn&) = delete;

    bool ready() const { return port_ > 0; }
    int port() const { return port_; }
    // The client's base address: "http://127.0.0.1:<port>/api/".
    std::string base() const;

    // The service requests so far (control requests are not logged).
    nlohmann::json log() const;
    nlohmann::json tickets() const;
    nlohmann::json diagnostics() const;
    // Replaces the fault list; see the script for the form of a fault.
    void faults(const nlohmann::json& list) const;
    void supportReply(const std::string& ticket, const std::string& body) const;
    void setState(const nlohmann::json& change) const;
    void revoke(int tokenNumber) const;
    void limits(const nlohmann::json& limits) const;

private:
    nlohmann::json control(const std::string& method, const std::string& path, const nlohmann::json& body) const;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace ambrelle::test
