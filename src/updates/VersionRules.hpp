#pragma once
// The version rules of the update lanes: a base version and "newer than".
#include <string>

namespace ambrelle::VersionRules {

// Spaces and tabs trimmed, one leading lowercase "v" dropped, then the leading run of digits and dots.
std::string base(const std::string& version);
// Compares the dot-separated numbers of both base versions; a missing position counts as 0.
bool newer(const std::string& a, const std::string& b);

}  // namespace ambrelle::VersionRules
