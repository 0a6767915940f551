#pragma once
// The short codes Support hands out ("S-" and eight characters) and the links that carry them.
#include <optional>
#include <string>

namespace ambrelle::SupportCodes {

inline constexpr const char* alphabet = "ABCDEFGHJKMNPQRSTVWXYZ23456789";

// The canonical form of a typed code; none when it is no valid code.
std::optional<std::string> normalize(const std::string& text);
// The code of an ambrelle://support/diagnostics?code=… link.
std::optional<std::string> code(const std::string& url);

}  // namespace ambrelle::SupportCodes
