#pragma once
// The one connection to the support service. Every call blocks and is made from a worker thread;
// it fails by throwing a SupportError. Calls are authorised by an anonymous install token that the
// client registers itself on first need and replaces once when the service rejects it.
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/SupportPayload.hpp"
#include "support/SupportTokenStore.hpp"
#include "support/SupportTransport.hpp"
#include "support/SupportWire.hpp"

namespace ambrelle {

class SupportClient {
public:
    enum class TokenState { present, missing, unavailable };

    static constexpr std::size_t bodyLimit = 6029312;
    static constexpr double timeoutSeconds = 20;
    // Tokens the service issues begin with this.
    static constexpr const char* tokenPrefix = "amb_";

    static constexpr std::size_t answerLimit = 8 << 20;

    explicit SupportClient(std::shared_ptr<SupportTokenStore> store, const std::string& base = defaultBase());
    // Stops a registration still running and waits for it, so nothing outlives the client.
    ~SupportClient();
    SupportClient(const SupportClient&) = delete;
    SupportClient& operator=(const SupportClient&) = delete;

    // A service on this machine named by AMBRELLE_SUPPORT_SERVER, else the production base.
    static std::string defaultBase();
    // The application's support service (the bundle's "supportBase").
    static std::string production();

    const std::string& base() const { return base_; }
    const std::shared_ptr<SupportTokenStore>& store() const { return store_; }
    // The ticket id as it goes into a path, or none when it is not in the service's form.
    static std::optional<std::string> safeID(const std::string& id) { return supportSafeID(id); }
    std::string url(const std::string& path) const;
    std::map<std::string, std::string> headers(const std::string& token) const;
    static std::string encodeChecked(const nlohmann::json& body);

    void setUserAgent(std::string ua) { userAgent_ = std::move(ua); }
    const std::string& userAgent() const { return userAgent_; }

    TokenState tokenState() const;
    bool hasToken() const;

    SupportTicket createTicket(const nlohmann::json& body);
    SupportList list();
    SupportTicket thread(const std::string& id);
    SupportTicket reply(const std::string& id, const nlohmann::json& body);
    SupportDiagnosticsReceipt sendDiagnostics(const std::optional<std::string>& code, const nlohmann::json& diagnostics);
    std::optional<SupportUnread> unread();

    // The shared registration: the stored token unless it is the rejected one, else a new one.
    std::string replaceToken(const std::optional<std::string>& rejected);

private:
    std::string call(const std::string& method, const std::string& path, const std::optional<std::string>& body,
                     const std::set<int>& expect);
    std::string currentToken();
    std::string requestToken();
    void runRegistration(std::promise<std::string>& promise);
    SupportAnswer exchange(SupportExchange r);
    static std::string ticketPath(const std::string& id);

    std::string base_;
    std::shared_ptr<SupportTokenStore> store_;
    std::string userAgent_ = "Ambrelle-Mac";
    SupportCancel cancel_;
    std::mutex lock_;
    std::optional<std::shared_future<std::string>> registration_;
    std::thread registrar_;  // the thread of the last registration; joined before the next and at the end
};

}  // namespace ambrelle
