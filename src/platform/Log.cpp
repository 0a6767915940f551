#include "platform/Log.hpp"

#include <cstdio>
#include <mutex>

namespace ambrelle::platform {

void systemLog(const std::string& line) {
    static std::mutex mu;
    std::lock_guard lk(mu);
    std::fprintf(stderr, "ambrelle: %s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace ambrelle::platform
