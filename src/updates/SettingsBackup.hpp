#pragma once
// The studio's settings file copied aside before every switch of studio versions:
// <home>/backups/settings-<from>-to-<to>-<seconds>.json, the newest 20 kept.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace ambrelle::SettingsBackup {

// Copies <home>/state/panel_settings.json; none when there is nothing to copy or it fails.
// File errors never stop the switch that asked for the copy.
std::optional<std::filesystem::path> backUp(const std::filesystem::path& home, const std::string& from,
                                            const std::string& to, std::int64_t nowSeconds);
// Keeps the newest `keep` backups by their time stamp, never removing `justWritten`.
void prune(const std::filesystem::path& folder, const std::filesystem::path& justWritten, size_t keep = 20);

}  // namespace ambrelle::SettingsBackup
