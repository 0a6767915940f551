#pragma once
// Where the anonymous install token is kept. A failure is thrown as a SupportTokenStoreError.
#include <mutex>
#include <optional>
#include <string>

namespace ambrelle {

class SupportTokenStore {
public:
    virtual ~SupportTokenStore() = default;
    virtual std::optional<std::string> load() = 0;
    virtual void save(const std::string& token) = 0;
    virtual void clear() = 0;
};

// The token in memory only; never fails.
class MemorySupportTokenStore : public SupportTokenStore {
public:
    explicit MemorySupportTokenStore(std::optional<std::string> token = std::nullopt) : token_(std::move(token)) {}
    std::optional<std::string> load() override {
        std::lock_guard lk(mu_);
        return token_;
    }
    void save(const std::string& token) override {
        std::lock_guard lk(mu_);
        token_ = token;
    }
    void clear() override {
        std::lock_guard lk(mu_);
        token_.reset();
    }

private:
    std::mutex mu_;
    std::optional<std::string> token_;
};

}  // namespace ambrelle
