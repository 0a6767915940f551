#pragma once
// Secret records in the Secret Service (libsecret), named by service and account, answered with
// keychain-style status numbers. Nothing here ever unlocks a collection or shows a prompt: a
// locked collection answers `interactionNotAllowed`, as a keychain that would ask the user does.
#include <cstdint>
#include <string>
#include <vector>

namespace ambrelle::platform::SecretService {

inline constexpr int32_t ok = 0;
inline constexpr int32_t itemNotFound = -25300;
inline constexpr int32_t interactionNotAllowed = -25308;
inline constexpr int32_t notAvailable = -25291;  // no Secret Service on the bus
inline constexpr int32_t ioError = -36;          // the service answered with an error

// `vault` separates independent stores of the same service ("login", "data-protection").
struct Key {
    std::string service;
    std::string account;
    std::string vault;
};

struct ItemInfo {
    std::string account;
    uint64_t modified = 0;  // seconds since the epoch; 0 when unknown
};

int32_t read(const Key& key, std::string& out);
int32_t write(const Key& key, const std::string& label, const std::string& bytes);
int32_t remove(const Key& key);
// Every item of the service in the vault, in the service's order.
int32_t list(const std::string& service, const std::string& vault, std::vector<ItemInfo>& out);

}  // namespace ambrelle::platform::SecretService
