#include "platform/Inhibit.hpp"

namespace ambrelle::platform::Inhibit {

namespace {
HoldFn& holder() {
    static HoldFn h;
    return h;
}
ReleaseFn& releaser() {
    static ReleaseFn r;
    return r;
}
}  // namespace

void setBackend(HoldFn hold, ReleaseFn release) {
    holder() = std::move(hold);
    releaser() = std::move(release);
}

std::uint32_t hold(const std::string& reason) { return holder() ? holder()(reason) : 0; }

void release(std::uint32_t cookie) {
    if (cookie && releaser()) releaser()(cookie);
}

}  // namespace ambrelle::platform::Inhibit
