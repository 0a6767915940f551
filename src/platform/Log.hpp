#pragma once
// System log lines (stderr, which the session journal keeps), with the fixed prefixes callers give.
#include <string>

namespace ambrelle::platform {

void systemLog(const std::string& line);

}  // namespace ambrelle::platform
