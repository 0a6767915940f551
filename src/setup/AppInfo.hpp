#pragma once
// The application's version and build texts, from the bundle's properties.
#include <string>

#include <nlohmann/json.hpp>

namespace ambrelle::AppInfo {

// "CFBundleShortVersionString" when it is a text, else "0".
std::string version();
// "CFBundleVersion" when it is a text, else "0".
std::string build();
// The entry of a properties object when it is a text, else "0".
std::string entry(const nlohmann::json& properties, const std::string& key);

}  // namespace ambrelle::AppInfo
