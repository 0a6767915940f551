#pragma once
// The record that the user accepted the video model's licence terms: a store file with one
// member per model and a marker file for this terms version, both written under an advisory
// lock. A new terms version asks again; either file edited on its own no longer counts.
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace ambrelle::LTXLicence {

inline constexpr const char* key = "ltx";
inline constexpr const char* licence = "LTX-2.x Community License Agreement";
inline constexpr const char* version = "2026-08-11";
inline constexpr const char* statement =
    "I have read and accept the LTX-2.x Community License, including all use restrictions in its Attachment A "
    "and the Acceptable Use Policy.";
inline constexpr const char* url = "https://ambrelle.app/licences/ltx-2-community-license";
inline constexpr const char* aupURL = "https://ambrelle.app/licences/ltx-2-acceptable-use-policy.pdf";

std::filesystem::path stateDir();
std::filesystem::path storeURL(const std::filesystem::path& dir);
std::filesystem::path markerURL(const std::filesystem::path& dir);

bool isAccepted(const std::filesystem::path& dir = stateDir());
// True when both files were written.
bool accept(const std::filesystem::path& dir, const std::string& appVersion);
inline bool accept(const std::string& appVersion) { return accept(stateDir(), appVersion); }

// The record written by accept (a fresh id and the time now).
nlohmann::json makeRecord(const std::string& appVersion);

}  // namespace ambrelle::LTXLicence
