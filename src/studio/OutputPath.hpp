#pragma once
// The one check that a path named by the studio's page (or a notification) is a file of the
// studio's own: an existing regular file whose real location lies in the outputs or uploads
// folder of the home folder. Links are resolved first, so a link in outputs that points at the
// key, the support token or anything else outside those folders is refused.
#include <filesystem>
#include <optional>
#include <string>

namespace ambrelle::OutputPath {

// The real path of the file when it is accepted, otherwise none.
std::optional<std::filesystem::path> file(const std::string& path, const std::filesystem::path& home);

}  // namespace ambrelle::OutputPath
