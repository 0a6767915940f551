#pragma once
// What the support service answers, decoded as plain values, and the one failure type of every
// support operation.
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ambrelle {

struct SupportError {
    enum class Kind {
        invalid,
        server,
        offline,
        blocked,
        rateLimited,
        tooManyOpen,
        threadTooLong,
        tooLarge,
        notFound,
        tokenUnavailable,
        tokenNotSaved
    };
    Kind kind = Kind::server;
    std::string code;  // invalid: the service's error code
    int status = 0;    // server: HTTP status, URL error code, -1 or -2

    static SupportError invalid(std::string code) { return {Kind::invalid, std::move(code), 0}; }
    static SupportError server(int status) { return {Kind::server, "", status}; }
    static SupportError of(Kind k) { return {k, "", 0}; }

    // A failed answer: its status and body.
    static SupportError from(int status, const std::string& data);
    // Any thrown error.
    static SupportError from(std::exception_ptr error);

    bool operator==(const SupportError& o) const;
};

struct SupportTokenStoreError {
    enum class Kind { inaccessible, notSaved };
    Kind kind;
    std::string detail;
};

// A transport failure, with the numeric URL error code it corresponds to.
struct SupportUrlError {
    int code;
};

namespace SupportUrlCode {
inline constexpr int cancelled = -999;
inline constexpr int timedOut = -1001;
inline constexpr int cannotFindHost = -1003;
inline constexpr int cannotConnectToHost = -1004;
inline constexpr int networkConnectionLost = -1005;
inline constexpr int dnsLookupFailed = -1006;
inline constexpr int notConnectedToInternet = -1009;
inline constexpr int internationalRoamingOff = -1018;
inline constexpr int dataNotAllowed = -1020;
inline constexpr int secureConnectionFailed = -1200;
inline constexpr int unknown = -1;
}  // namespace SupportUrlCode

struct SupportMessage {
    std::int64_t id = 0;
    std::optional<std::string> at;
    std::string author;
    std::string via;
    std::string body;
    std::optional<std::vector<std::string>> attachments;

    bool fromSupport() const { return author == "support"; }
    std::optional<std::chrono::system_clock::time_point> date() const;
    bool operator==(const SupportMessage&) const = default;
};

struct SupportTicket {
    struct Last {
        std::string author;
        std::string preview;
        bool operator==(const Last&) const = default;
    };
    std::string id;
    std::string subject;
    std::string category;
    std::string priority;
    std::string status;
    std::string state;
    std::optional<std::string> fixed_in;
    std::optional<std::string> fix_text;
    std::optional<std::string> created_at;
    std::optional<std::string> updated_at;
    bool unread = false;
    std::optional<Last> last_message;
    std::optional<std::string> expect;
    std::optional<std::vector<SupportMessage>> messages;

    std::optional<std::chrono::system_clock::time_point> updated() const;
    bool operator==(const SupportTicket&) const = default;
};

struct SupportList {
    std::vector<SupportTicket> tickets;
    std::int64_t unread = 0;
    bool operator==(const SupportList&) const = default;
};

struct SupportUnread {
    std::int64_t unread = 0;
    std::vector<std::string> tickets;
    bool operator==(const SupportUnread&) const = default;
};

struct SupportDiagnosticsReceipt {
    std::optional<bool> ok;
    std::optional<std::string> ticket;
    std::optional<std::string> code;
    bool operator==(const SupportDiagnosticsReceipt&) const = default;
};

// Decoders: none when a required member is absent, null or of the wrong type.
namespace SupportWire {
std::optional<SupportTicket> ticket(const nlohmann::json& j);
std::optional<SupportMessage> message(const nlohmann::json& j);
std::optional<SupportList> list(const nlohmann::json& j);
std::optional<SupportUnread> unread(const nlohmann::json& j);
std::optional<SupportDiagnosticsReceipt> receipt(const nlohmann::json& j);
// Parses bytes first; none for text that is not JSON.
std::optional<nlohmann::json> parse(const std::string& data);
// The JSON forms: keys in declaration order, optional members only when present.
nlohmann::ordered_json encode(const SupportTicket& t);
nlohmann::ordered_json encode(const SupportMessage& m);
nlohmann::ordered_json encode(const SupportList& l);
nlohmann::ordered_json encode(const SupportUnread& u);
nlohmann::ordered_json encode(const SupportDiagnosticsReceipt& r);
}  // namespace SupportWire

namespace SupportTime {
// An internet date-time, without and then with fractional seconds.
std::optional<std::chrono::system_clock::time_point> parse(const std::string& text);
}

// A ticket id fit for a request path: the id itself when it has the service's form (1 to 12
// upper-case ASCII letters and digits), else none. Never rewritten, so no id can stand for another.
std::optional<std::string> supportSafeID(const std::string& id);

}  // namespace ambrelle
