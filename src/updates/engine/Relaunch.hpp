#pragma once
// The relaunch after an install: a detached helper waits for the old process to be gone (known
// by pid and start time, so a reused pid is never waited on) and then starts the launcher.
#include <cstdint>
#include <filesystem>
#include <string>

namespace ambrelle::engine::Relaunch {

// True once no process with this pid and start time exists. Waits at most `timeoutSeconds`.
bool waitForExit(int32_t pid, uint64_t startMicros, double timeoutSeconds);
// Starts `helper <pid> <start> <program>` in a session of its own, not waited for. Empty on
// success, else the reason.
std::string spawnHelper(const std::filesystem::path& helper, int32_t pid, uint64_t startMicros,
                        const std::filesystem::path& program);
// The helper's main: argv = helper pid start program [args...].
int helperMain(int argc, char** argv);

}  // namespace ambrelle::engine::Relaunch
