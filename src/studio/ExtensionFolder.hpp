#pragma once
// Where the web process loads this application's extension module from.
#include <filesystem>

namespace ambrelle::ExtensionFolder {

// The folder shipped beside the executable; else `built`, but only for an executable that runs
// from inside the build tree that made it (the folder above `built`), so a binary copied elsewhere
// never loads whatever lies under a shared build path. Empty when neither applies.
std::filesystem::path choose(const std::filesystem::path& executable, const std::filesystem::path& built);

// The choice for this executable and build.
std::filesystem::path current();

}  // namespace ambrelle::ExtensionFolder
