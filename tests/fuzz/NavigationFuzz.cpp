// Addresses and bridge messages from the studio's page: the origin rule of the bridge and every
// navigation decision over any address, and the message body as outside JSON.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/OutsideJson.hpp"
#include "studio/NavPolicy.hpp"
#include "studio/StudioBridge.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first line is the address, the rest a message body.
    const std::string in(reinterpret_cast<const char*>(data), size);
    const size_t nl = in.find('\n');
    const std::string url = in.substr(0, nl);
    const std::string body = nl == std::string::npos ? std::string() : in.substr(nl + 1);
    namespace N = ambrelle::NavPolicy;
    N::parse(url);
    for (int port : {0, 8930}) {
        N::isStudio(url, port);
        N::isLocal(url, port);
        N::newWindow(url, port);
        for (int bits = 0; bits < 8; ++bits) N::navigation(url, port, bits & 1, bits & 2, bits & 4);
        ambrelle::StudioBridge::accepts(true, url, port);
        ambrelle::StudioBridge::accepts(false, url, port);
    }
    N::mayOpenExternally(url);
    auto j = ambrelle::platform::parseOutsideJson(body);
    if (j.is_object() && j.contains("action") && j["action"].is_string()) j["action"].get<std::string>();
    return 0;
}
