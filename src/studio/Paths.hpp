#pragma once
// The application's home folder and the shared folders inside it, and whether a folder lies
// inside, around or on a Pinokio library (which the application imports from but never writes).
// Computed on every call: nothing is cached and nothing is created.
#include <filesystem>
#include <string>
#include <vector>

namespace ambrelle::Paths {

// $AMBRELLE_HOME when set and not empty (taken as it is), else $XDG_DATA_HOME/Ambrelle/.
std::filesystem::path home();
std::filesystem::path logs();
std::filesystem::path outputs();
std::filesystem::path pycache();
bool homeIsInsidePinokio();

// Existing Pinokio homes: $AMBRELLE_PINOKIO_HOME, the "home" of Pinokio's configuration files,
// ~/pinokio, and a pinokio folder at the root of every mounted volume.
std::vector<std::string> pinokioHomes();
bool overlapsPinokio(const std::string& path, const std::vector<std::string>& pinokioHomes);
// The comparable form: the deepest existing folder resolved, the rest appended; letter case kept.
std::string canonical(const std::string& path);
// The folders whose entries are mounted volumes (the removable-media roots and /mnt).
std::vector<std::filesystem::path> volumeRoots();

}  // namespace ambrelle::Paths
