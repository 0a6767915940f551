#pragma once
// The user-defaults store: one JSON file per suite under $XDG_CONFIG_HOME/Ambrelle/
// (standard suite: defaults.json), pretty-printed with sorted keys, written atomically on
// every change. "Is a value stored" is distinct from the value read with a fallback.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace ambrelle::platform {

class Defaults {
public:
    explicit Defaults(std::filesystem::path file);

    static Defaults& standard();
    // A named suite (characters outside [A-Za-z0-9._-] become '_').
    static Defaults& suite(const std::string& name);
    static std::filesystem::path directory();
    // Tests: re-read the directory from the environment and reload every suite handed out.
    static void reloadAllForTesting();

    bool has(const std::string& key) const;
    std::optional<nlohmann::json> value(const std::string& key) const;
    // Typed reads with the platform's coercions: missing or unreadable values give the fallback.
    bool boolValue(const std::string& key, bool fallback = false) const;
    long long integerValue(const std::string& key, long long fallback = 0) const;
    double doubleValue(const std::string& key, double fallback = 0) const;
    std::optional<std::string> string(const std::string& key) const;

    // Returns false when the file could not be written (the value is still held in memory).
    bool set(const std::string& key, const nlohmann::json& value);
    bool remove(const std::string& key);

    std::filesystem::path file() const;
    void reload();

private:
    bool persistLocked();
    void repoint(std::filesystem::path file);

    mutable std::mutex mu_;
    std::filesystem::path file_;
    nlohmann::json data_ = nlohmann::json::object();
};

}  // namespace ambrelle::platform
