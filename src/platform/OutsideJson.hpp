#pragma once
// JSON from outside the process (peers, other programs' files, command files). Copies, walks and
// the destructor of a JSON value recurse, so nesting deeper than any real answer is refused
// before a value is built.
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ambrelle::platform {

constexpr std::size_t kMaxOutsideJsonDepth = 64;

// True when no array or object nests deeper than `maxDepth` (brackets inside strings don't count).
bool jsonDepthWithin(std::string_view text, std::size_t maxDepth = kMaxOutsideJsonDepth);
// A discarded value for text that is not JSON or nests too deep; never throws.
nlohmann::json parseOutsideJson(std::string_view text, std::size_t maxDepth = kMaxOutsideJsonDepth);

}  // namespace ambrelle::platform
