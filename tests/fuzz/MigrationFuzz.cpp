// The import script's migration files: the journal, the report and the allocations, as written
// by another program into the home folder. The input holds the three separated by "\n--\n".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "setup/PinokioLibrary.hpp"

namespace fs = std::filesystem;

namespace {
const fs::path& home() {
    static const fs::path dir = [] {
        std::string tmpl = (fs::temp_directory_path() / "ambrelle-fuzz-mig-XXXXXX").string();
        fs::path d = ::mkdtemp(tmpl.data());
        fs::create_directories(d / "migration");
        return d;
    }();
    return dir;
}
void put(const char* name, const std::string& text) {
    std::ofstream(home() / "migration" / name, std::ios::binary | std::ios::trunc) << text;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string in(reinterpret_cast<const char*>(data), size);
    const char* names[] = {"journal.json", "report.json", "allocations.json"};
    for (const char* name : names) {
        size_t cut = in.find("\n--\n");
        put(name, in.substr(0, cut));
        in = cut == std::string::npos ? std::string() : in.substr(cut + 4);
    }
    auto summary = ambrelle::MigrationSummary::read(home());
    summary.text();
    ambrelle::PinokioLibrary::creations(home());
    return 0;
}
