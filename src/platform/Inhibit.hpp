#pragma once
// Keeping the computer from sleeping on idle. The application installs the toolkit's inhibitor
// at start-up; without one nothing can be held.
#include <cstdint>
#include <functional>
#include <string>

namespace ambrelle::platform::Inhibit {

// Returns a cookie, 0 when nothing could be held.
using HoldFn = std::function<std::uint32_t(const std::string& reason)>;
using ReleaseFn = std::function<void(std::uint32_t cookie)>;

void setBackend(HoldFn hold, ReleaseFn release);
std::uint32_t hold(const std::string& reason);
void release(std::uint32_t cookie);

}  // namespace ambrelle::platform::Inhibit
