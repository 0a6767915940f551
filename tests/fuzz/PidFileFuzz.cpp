// The studio's pid file, read back at the next start to end what a crashed run left behind. The
// parse decides which processes are looked at for signalling, so what it hands on is checked too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "studio/PanelProcess.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);
    const auto file = ambrelle::PanelProcess::parsePidFile(in);
    // Never pid 0, 1 or a negative one: kill() would reach a whole group or every process.
    if (file.leader != 0 && file.leader < 2) std::abort();
    if (file.leader == 0 && file.leaderStart) std::abort();
    for (const auto& [pid, start] : file.workers)
        if (pid < 2) std::abort();
    return 0;
}
