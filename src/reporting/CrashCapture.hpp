#pragma once
// Crash files of our own: Linux keeps no per-user crash reports, so a fatal signal leaves
// "Ambrelle-<time>.crash" (signal, build, backtrace) in the crash folder, then ends the process
// with the same signal. The problem-report text and the session-end record read that folder.
#include <filesystem>
#include <string>

namespace ambrelle::CrashCapture {

// "crashes" in the application's home folder.
std::filesystem::path folder();

// Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP and SIGSYS, with an
// alternate signal stack for the calling thread. Everything the handler needs is prepared here.
// False when the folder path does not fit or the handler could not be set.
bool install(const std::filesystem::path& folder, const std::string& build);
// The application's own: folder() and the running version and build.
bool install();

}  // namespace ambrelle::CrashCapture
