/*
 * Races an operation against a timer. Both hold the same Once, and whichever takes it first on the
 * main loop delivers the single result.
 */
#include "app/Deadline.hpp"

#include <cmath>
#include <memory>

#include "app/Once.hpp"
#include "platform/MainLoop.hpp"

namespace ambrelle::Deadline {

void withTimeout(double seconds, Operation operation, std::function<void(bool)> result) {
    auto& loop = platform::MainLoop::shared();
    auto once = std::make_shared<Once>();
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(result));
    if (std::isnan(seconds) || seconds < 0) seconds = 0;
    // An infinite limit becomes a finite delay of about 31 years.
    if (std::isinf(seconds)) seconds = 1e9;

    loop.post([once, answer, op = std::move(operation)] {
        auto done = [once, answer] {
            // `done` may be called from any thread, so the claim is moved to the main loop, where
            // the timer makes its own.
            platform::MainLoop::shared().post([once, answer] {
                if (once->take() && *answer) (*answer)(true);
            });
        };
        if (op) op(done);
        else done();
    });
    loop.after(seconds, [once, answer] {
        if (once->take() && *answer) (*answer)(false);
    });
}

}  // namespace ambrelle::Deadline
