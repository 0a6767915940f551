#pragma once
// The home folder and its logs and cache folders as the setup code needs them: from Paths
// once it is part of the build, else by the same rule (AMBRELLE_HOME, else the data home).
#include <filesystem>

#include "platform/Env.hpp"
#if __has_include("studio/Paths.hpp")
#include "studio/Paths.hpp"
#define AMBRELLE_SETUP_HAS_PATHS 1
#endif

namespace ambrelle::SetupPaths {

inline std::filesystem::path home() {
#ifdef AMBRELLE_SETUP_HAS_PATHS
    return Paths::home();
#else
    if (auto h = platform::Env::nonEmpty("AMBRELLE_HOME")) return *h;
    return std::filesystem::path(platform::Env::xdgDataHome()) / "Ambrelle";
#endif
}
inline std::filesystem::path logs() {
#ifdef AMBRELLE_SETUP_HAS_PATHS
    return Paths::logs();
#else
    return home() / "logs";
#endif
}
inline std::filesystem::path pycache() {
#ifdef AMBRELLE_SETUP_HAS_PATHS
    return Paths::pycache();
#else
    return home() / "cache" / "pycache";
#endif
}

}  // namespace ambrelle::SetupPaths
