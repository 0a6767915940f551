#pragma once
// Durations of a first run, one JSON line each in logs/timings.jsonl.
#include <filesystem>
#include <string>

namespace ambrelle::Timing {

// Appends {"key","s","at","app"} in that order; seconds rounded half away from zero.
void record(const std::string& key, double seconds);
// The line as written (without the newline).
std::string line(const std::string& key, double seconds, const std::string& at, const std::string& app);
std::filesystem::path file();

}  // namespace ambrelle::Timing
