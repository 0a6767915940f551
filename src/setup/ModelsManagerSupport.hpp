#pragma once
// Folders and texts the lane, the first clip and the import views share.
#include <filesystem>
#include <string>

#include "platform/Env.hpp"

namespace ambrelle::lanehome {

// AMBRELLE_HOME when set and not empty, else the application's folder under the data home.
inline std::filesystem::path home() {
    if (auto h = platform::Env::nonEmpty("AMBRELLE_HOME")) return *h;
    return std::filesystem::path(platform::Env::xdgDataHome()) / "Ambrelle";
}
inline std::filesystem::path logs() { return home() / "logs"; }
inline std::filesystem::path outputs() { return home() / "outputs"; }

}  // namespace ambrelle::lanehome
