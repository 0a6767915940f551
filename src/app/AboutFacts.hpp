#pragma once
// The version facts the About window shows, and where its licence link goes.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace ambrelle::AboutFacts {

// "<short> (<build>)"; a missing or non-text entry shows as "?".
std::string appVersion(const nlohmann::json& info);
// The running studio's code label, else the setup result "code_label", else "Not set up yet".
std::string studio(const std::optional<std::string>& runningCodeLabel, const std::map<std::string, std::string>& results);
// "Not installed · dry run" for the engine stub, else "ltx_expected", else an em dash.
std::string videoEngine(const std::map<std::string, std::string>& results);
// The home folder as the user reads it: "~" for the user's own home.
std::string storedIn(const std::filesystem::path& home, const std::filesystem::path& userHome);
// The local <code>/LICENSES when it exists (a path), else the repository's licence page (a URL).
std::string licencesTarget(const std::map<std::string, std::string>& results, const std::string& github);
// The first licence text of a folder, by name: the one the file manager shows selected.
std::optional<std::filesystem::path> firstLicence(const std::filesystem::path& folder);

}  // namespace ambrelle::AboutFacts
