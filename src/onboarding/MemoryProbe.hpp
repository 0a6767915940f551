#pragma once
// Installed memory, not the kernel's usable total: the firmware and kernel keep part of it,
// so MemTotal of a 16 GiB machine falls below 16 GiB.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace ambrelle::onboarding {

// The memory blocks under `dir` (/sys/devices/system/memory) times their block size.
std::optional<std::uint64_t> memoryFromBlocks(const std::filesystem::path& dir);
// MemTotal of a /proc/meminfo text in bytes, rounded up to the next whole gibibyte.
std::optional<std::uint64_t> memoryFromMeminfo(const std::string& meminfo);
// The blocks, else MemTotal rounded up, else nothing.
std::optional<std::uint64_t> installedMemory(const std::filesystem::path& blocksDir, const std::string& meminfo);
// This machine's installed memory in whole gibibytes, 0 when nothing can be read.
int installedMemoryGB();

}  // namespace ambrelle::onboarding
