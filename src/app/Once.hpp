#pragma once
// A thread-safe one-shot flag: exactly one take() ever answers true.
#include <mutex>

namespace ambrelle {

class Once final {
public:
    bool take() {
        std::lock_guard lk(l_);
        if (done_) return false;
        done_ = true;
        return true;
    }

private:
    std::mutex l_;
    bool done_ = false;
};

}  // namespace ambrelle
