/*
 * Finds how much memory is installed, preferring a count of the kernel's memory blocks and falling
 * back to the MemTotal line. Each source returns nothing when it can't be read or parsed, which
 * lets installedMemory() move on to the next. installedMemoryGB() supplies the real system paths
 * and turns a final failure into 0.
 */
#include "onboarding/MemoryProbe.hpp"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "onboarding/OnboardingChoices.hpp"

namespace ambrelle::onboarding {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kGiB = 1ull << 30;

std::string readSmall(const fs::path& p) {
    std::ifstream in(p);
    // Reads at most 64 bytes. A missing file gives an empty string, which the caller rejects
    // because it holds no digits.
    std::string s(64, '\0');
    in.read(s.data(), static_cast<std::streamsize>(s.size()));
    s.resize(static_cast<size_t>(in.gcount()));
    return s;
}

bool isBlockName(const std::string& name) {
    // Accepts "memory32" but not "memory" alone or a name with other characters after the prefix.
    if (name.rfind("memory", 0) != 0 || name.size() == 6) return false;
    for (size_t i = 6; i < name.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

}  // namespace

std::optional<std::uint64_t> memoryFromBlocks(const fs::path& dir) {
    // The block size is hexadecimal text without a prefix.
    const std::string text = readSmall(dir / "block_size_bytes");
    char* end = nullptr;
    // The text "8000000" is 134,217,728 bytes, or 128 MiB, so 128 such blocks make 16 GiB. Parsing
    // stops at the trailing newline.
    const unsigned long long size = std::strtoull(text.c_str(), &end, 16);
    if (end == text.c_str() || size == 0) return std::nullopt;
    std::error_code ec;
    std::uint64_t blocks = 0;
    for (fs::directory_iterator it(dir, ec), stop; !ec && it != stop; it.increment(ec))
        if (isBlockName(it->path().filename().string())) ++blocks;
    // An error midway discards the count, since a partial one would pass for a smaller machine.
    if (ec || blocks == 0) return std::nullopt;
    return blocks * size;
}

std::optional<std::uint64_t> memoryFromMeminfo(const std::string& meminfo) {
    std::istringstream in(meminfo);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("MemTotal:", 0) != 0) continue;
        std::istringstream fields(line.substr(9));
        unsigned long long kb = 0;
        std::string unit;
        if (!(fields >> kb) || kb == 0) return std::nullopt;
        fields >> unit;
        if (unit != "kB") return std::nullopt;
        const std::uint64_t bytes = kb * 1024ull;
        // Rounds up: 16,000,000 kB is about 15.26 GiB and becomes 16 GiB, while an exact multiple
        // stays as it is.
        return (bytes + kGiB - 1) / kGiB * kGiB;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> installedMemory(const fs::path& blocksDir, const std::string& meminfo) {
    if (auto b = memoryFromBlocks(blocksDir)) return b;
    return memoryFromMeminfo(meminfo);
}

int installedMemoryGB() {
    std::ifstream in("/proc/meminfo");
    std::stringstream text;
    text << in.rdbuf();
    auto bytes = installedMemory("/sys/devices/system/memory", text.str());
    return bytes ? memoryGB(*bytes) : 0;
}

}  // namespace ambrelle::onboarding
