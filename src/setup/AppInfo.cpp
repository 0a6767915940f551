/*
 * Both texts go through one lookup, so properties that aren't an object, an absent key and a
 * number such as 7 all give "0" instead of an exception.
 */
#include "setup/AppInfo.hpp"

#include "platform/Bundle.hpp"

namespace ambrelle::AppInfo {

std::string entry(const nlohmann::json& properties, const std::string& key) {
    if (!properties.is_object()) return "0";
    auto it = properties.find(key);
    if (it != properties.end() && it->is_string()) return it->get<std::string>();
    return "0";
}

std::string version() { return entry(platform::Bundle::properties(), "CFBundleShortVersionString"); }
std::string build() { return entry(platform::Bundle::properties(), "CFBundleVersion"); }

}  // namespace ambrelle::AppInfo
