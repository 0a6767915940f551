#pragma once
// Runs an operation on the main loop against a timer and tells which finished first.
// The loser is neither cancelled nor awaited: an operation that overruns keeps running, and
// its end changes nothing.
#include <functional>

namespace ambrelle::Deadline {

// The operation gets a `done` function to call once when it has finished (from any thread).
using Operation = std::function<void(std::function<void()> done)>;

// Starts `operation` on the main loop and a timer of `seconds` (negative or not-a-number counts
// as 0). `result` runs once on the main loop: true when the operation finished first, false
// when the time ran out first. Main thread only.
void withTimeout(double seconds, Operation operation, std::function<void(bool)> result);

}  // namespace ambrelle::Deadline
