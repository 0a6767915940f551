#pragma once
// Coarse facts about this machine that reports and usage events carry.
#include <string>

namespace ambrelle::Machine {

// Physical memory in whole GiB, rounded down.
long long ramGB();
// The kernel release's leading numbers ("6.1.0"), as many as asked for.
std::string kernelVersion(int parts);
// The processor's brand text, empty when it cannot be read.
std::string cpuBrand();
// The machine architecture ("x86_64", "aarch64").
std::string arch();
// A new random UUID in lowercase with hyphens.
std::string newUUID();
// Seconds since 1970 now.
double wallNow();
// ISO 8601 in UTC with whole seconds and Z.
std::string isoNow();
// True for http(s) addresses of this machine, which must never go through a proxy.
bool isLoopback(const std::string& url);

}  // namespace ambrelle::Machine
