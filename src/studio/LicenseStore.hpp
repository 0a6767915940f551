#pragma once
// Stores of one opaque secret record: a file, or a record of the system's secret store. Both sit
// behind LicenseStore so callers need not know which. Keychain calls never show a prompt.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace ambrelle {

class LicenseStoreError : public std::runtime_error {
public:
    enum class Kind { keychain, file };
    static LicenseStoreError keychain(int32_t status);
    static LicenseStoreError file(const std::string& text);

    Kind kind() const { return kind_; }
    int32_t status() const { return status_; }
    // The store wants the user (a locked collection): nothing was read or written.
    bool isInaccessible() const;

private:
    LicenseStoreError(Kind k, int32_t status, const std::string& text)
        : std::runtime_error(text), kind_(k), status_(status) {}
    Kind kind_;
    int32_t status_ = 0;
};

class LicenseStore {
public:
    virtual ~LicenseStore() = default;
    // None: nothing stored. Throws LicenseStoreError.
    virtual std::optional<std::string> load() = 0;
    virtual void save(const std::string& bytes) = 0;
    virtual void clear() = 0;
    virtual std::string label() const = 0;
};

namespace Keychain {
// Runs one keychain call with user interaction off. The Secret Service layer never prompts, so
// this only marks the calls; it returns the call's status.
int32_t quiet(const std::function<int32_t()>& call);
// Statuses that mean the keychain wants the user.
bool wouldAsk(int32_t status);
}  // namespace Keychain

class FileLicenseStore final : public LicenseStore {
public:
    explicit FileLicenseStore(std::filesystem::path url) : url(std::move(url)) {}
    std::optional<std::string> load() override;
    // Written atomically with mode 0600 from the start: never readable by others, not even briefly.
    void save(const std::string& bytes) override;
    void clear() override;
    std::string label() const override { return "file"; }

    std::filesystem::path url;
};

class KeychainLicenseStore final : public LicenseStore {
public:
    KeychainLicenseStore(std::string service, std::string account, bool dataProtection, std::string itemLabel,
                         bool singleRecord)
        : service(std::move(service)), account(std::move(account)), dataProtection(dataProtection),
          itemLabel(std::move(itemLabel)), singleRecord(singleRecord) {}

    std::optional<std::string> load() override;
    void save(const std::string& bytes) override;
    void clear() override;
    std::string label() const override { return dataProtection ? "keychain-dp" : "keychain"; }
    // Whether a probe record can be written and read back in this store; leaves no probe behind.
    bool roundTrips() const;

    std::string service;
    std::string account;
    bool dataProtection = false;
    std::string itemLabel;
    bool singleRecord = false;

private:
    std::string current() const { return account + "-2"; }
};

}  // namespace ambrelle
