// The models lane's state file, read back to tell whether a background download was running.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/AppModel.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ambrelle::AppModel::modelsLaneDownloading(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
