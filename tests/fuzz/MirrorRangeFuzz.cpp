// Range headers sent to the loopback update mirror: any header over any size either names bytes
// inside the file, the whole file, or nothing it can serve.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "updates/UpdateMirror.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string header(reinterpret_cast<const char*>(data), size);
    using Range = ambrelle::UpdateMirror::Range;
    for (std::int64_t total : {std::int64_t{0}, std::int64_t{1}, std::int64_t{1000}, std::int64_t{1} << 40}) {
        const Range r = ambrelle::UpdateMirror::parseRange(header, total);
        if (r.kind == Range::Kind::part && !(0 <= r.first && r.first <= r.last && r.last < total)) {
            std::fprintf(stderr, "range %lld-%lld outside %lld bytes for \"%s\"\n", static_cast<long long>(r.first),
                         static_cast<long long>(r.last), static_cast<long long>(total), header.c_str());
            std::abort();
        }
    }
    return 0;
}
