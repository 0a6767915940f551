// The studio's /status answers and every reading made of them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "studio/StudioStatus.hpp"
#include "support/SupportDiagnostics.hpp"
#include "updates/UpdateSafety.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The code is fixed at 200, so the fuzzed part is the body alone.
    ambrelle::StudioStatus::Reply reply{200, std::string(reinterpret_cast<const char*>(data), size)};
    auto status = ambrelle::StudioStatus::parse(reply);
    if (!status) return 0;
    namespace U = ambrelle::UpdateSafety;
    U::rendering(*status);
    U::busy(*status);
    U::busy(*status, true);
    U::deferredDownloading(*status);
    // The readings above take any JSON that parsed. This one needs member names, and items() on an
    // array would hand out indexes as keys.
    if (status->is_object())
        for (auto& [key, value] : status->items()) U::withoutStaleMarkers(key, value);
    ambrelle::SupportDiagnostics::lastJob(*status);
    return 0;
}
