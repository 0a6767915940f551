#pragma once
// Facts about this machine and app that travel in the support diagnostics.
#include <filesystem>
#include <optional>
#include <string>

namespace ambrelle {

struct SupportSystem {
    std::string appVersion = "0";
    std::optional<std::string> panelVersion;
    std::optional<std::string> engine;
    std::string edition = "free";
    std::string os = "macOS";
    std::string macModel;
    std::string chip;
    int ramGB = 0;
    std::optional<int> gpuCores;
    std::optional<int> diskFreeGB;
    std::string modelsOn = "mac";
    std::optional<int> modelsFreeGB;
    bool operator==(const SupportSystem&) const = default;
};

namespace SupportDiagnostics {

// The record for this machine; `home` is the app data folder, whose parent's volume gives the free space.
SupportSystem currentSystem(const std::string& appVersion, std::optional<std::string> panelVersion,
                            std::optional<std::string> engine, const std::string& edition,
                            const std::filesystem::path& home, const std::string& modelsOn = "mac",
                            std::optional<int> modelsFreeGB = std::nullopt);
// Free space of the folder's volume in whole decimal gigabytes.
std::optional<int> freeGB(const std::filesystem::path& folder);
// The processor's brand text, the hardware model and the machine architecture.
std::string cpuBrand();
std::string hardwareModel();
std::string architecture();

}  // namespace SupportDiagnostics
}  // namespace ambrelle
