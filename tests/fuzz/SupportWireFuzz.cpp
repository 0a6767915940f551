// The support service's answers: every decoder over any JSON, its time stamps, and a failed
// answer's body as it becomes the message the user reads.
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/SupportCenter.hpp"
#include "support/SupportWire.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);
    ambrelle::SupportTime::parse(in);
    for (int status : {400, 403, 404, 413, 415, 429, 500})
        ambrelle::SupportCenter::message(ambrelle::SupportError::from(status, in));
    auto j = ambrelle::SupportWire::parse(in);
    if (!j) return 0;
    namespace W = ambrelle::SupportWire;
    W::ticket(*j);
    W::message(*j);
    W::list(*j);
    W::unread(*j);
    W::receipt(*j);
    return 0;
}
