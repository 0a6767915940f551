#pragma once
// One screenshot on a request or reply: a file name and the image bytes.
#include <string>

namespace ambrelle {

struct SupportAttachment {
    std::string name;
    std::string data;

    // Only PNG and JPEG are ever attached: anything without the PNG signature is taken for JPEG.
    std::string kind() const { return data.compare(0, 4, "\x89PNG") == 0 ? "PNG" : "JPEG"; }
    bool operator==(const SupportAttachment&) const = default;
};

}  // namespace ambrelle
