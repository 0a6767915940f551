#pragma once
// What the application carries: the resources folder and the bundle's properties (app.json).
// Installed: <prefix>/share/ambrelle beside bin/; build tree: the source tree's resources/.
// AMBRELLE_RESOURCES overrides both (tests, relocated bundles).
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace ambrelle::platform::Bundle {

std::filesystem::path resourcesDir();
std::filesystem::path resource(const std::string& name);
// The parsed app.json; an empty object when it is missing or unreadable.
const nlohmann::json& properties();
// A text property, or `fallback` when missing or not a text.
std::string property(const std::string& key, const std::string& fallback = "");
// The running executable (/proc/self/exe).
std::filesystem::path executable();

}  // namespace ambrelle::platform::Bundle
