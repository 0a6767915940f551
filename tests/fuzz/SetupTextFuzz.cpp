// "@@i18n" announcements: base64 templates and arguments from the setup script.
#include <cstddef>
#include <cstdint>
#include <string>

#include "text/SetupText.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);
    ambrelle::SetupText text;
    // One announcement per line, then every line looked up as a shown text.
    size_t start = 0;
    while (start <= in.size()) {
        size_t end = in.find('\n', start);
        if (end == std::string::npos) end = in.size();
        const std::string line = in.substr(start, end - start);
        text.receive(line);
        text.localized(line);
        start = end + 1;
    }
    ambrelle::isValidUtf8(in);
    return 0;
}
