#pragma once
// Moving the model store: copy every entry, verify every file by content, switch the home folder's
// `models` entry over, then remove the old copy. The switch keeps a journal beside `models` so a
// process killed halfway is finished or undone by recover() at the next start.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "setup/ModelStore.hpp"

namespace ambrelle::ModelStore {

struct MoveError : std::runtime_error {
    explicit MoveError(const std::string& r) : std::runtime_error(r), reason(r) {}
    std::string reason;
};

inline constexpr std::int64_t copyChunk = 8388608;

using Progress = std::function<void(std::int64_t done, std::int64_t total)>;
using StopCheck = std::function<bool()>;

// Copies `from` into `to`, skipping files proven identical at the destination, then checks every
// entry (files byte for byte, read back from the drive). Throws MoveError or fs::filesystem_error.
void copyAll(const fs::path& from, const fs::path& to, const Progress& progress, const StopCheck& stop);
// One file through a temporary name beside the target.
void copyFile(const fs::path& src, const fs::path& target, std::int64_t& done, std::int64_t total,
              const Progress& progress, const StopCheck& stop);
// Switches `models` over to `movedTo`; answers the path of an old copy that could not be removed.
std::optional<std::string> finish(const fs::path& movedTo, const fs::path& from, const fs::path& home);
// Finishes or undoes a switch that a killed process left half done. Never throws.
void recover(const fs::path& home);
// The journal of a switch under way.
fs::path journal(const fs::path& home);

// Same bytes in both regular files. With `fromDisk`, b's cached pages are dropped first so the
// comparison reads what the drive holds.
bool sameContent(const fs::path& a, const fs::path& b, bool fromDisk = false);

// The text a failure shows inside the failure sentence.
std::string describe(const std::exception& e);

}  // namespace ambrelle::ModelStore
