/*
 * Two stores for the install token behind the same load, save and clear calls, so a caller can use
 * either through the base class.
 */
#pragma once
// The install token in the Secret Service, or in a file of mode 0600 for test runs.
#include <filesystem>
#include <string>

#include "support/SupportTokenStore.hpp"

namespace ambrelle {

class KeychainSupportTokenStore : public SupportTokenStore {
public:
    explicit KeychainSupportTokenStore(std::string service = "Ambrelle Support", std::string account = "install-2")
        : service_(std::move(service)), account_(std::move(account)) {}
    std::optional<std::string> load() override;
    void save(const std::string& token) override;
    void clear() override;

private:
    // Together these pick the item, so a store built with another pair does not see this token.
    std::string service_, account_;
};

class FileSupportTokenStore : public SupportTokenStore {
public:
    // Only remembers the path; the file is first touched by load, save or clear.
    explicit FileSupportTokenStore(std::filesystem::path file) : file_(std::move(file)) {}
    std::optional<std::string> load() override;
    void save(const std::string& token) override;
    void clear() override;
    const std::filesystem::path& url() const { return file_; }

private:
    std::filesystem::path file_;
};

}  // namespace ambrelle
