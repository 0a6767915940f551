#pragma once
// Whole-file writes that never leave a half-written file behind: a temporary file created with
// its final mode beside the target, written, fsynced, renamed over the target, directory synced.
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ambrelle::platform {

// Returns false (and fills *error when given) on any failure; the target is then unchanged.
bool writeFileAtomically(const std::filesystem::path& target, std::string_view bytes, unsigned mode = 0644,
                         std::string* error = nullptr);

// Pretty-printed JSON with sorted keys, as every state file of the home folder is written.
bool writeJsonAtomically(const std::filesystem::path& target, const nlohmann::json& value, unsigned mode = 0644,
                         std::string* error = nullptr);

// Reads a whole file; false when it cannot be read.
bool readFile(const std::filesystem::path& path, std::string& out);

}  // namespace ambrelle::platform
