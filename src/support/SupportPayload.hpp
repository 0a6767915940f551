#pragma once
// Request bodies of the support service, their size budget, request ids and fingerprints, and the
// status a ticket shows.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/SupportAttachment.hpp"
#include "support/SupportWire.hpp"

namespace ambrelle {

namespace SupportPayload {
inline constexpr std::size_t maxBodyChars = 10000;
// The category keys of the request form, in order; any other is sent as "other".
inline constexpr const char* categories[] = {"bug",     "render",  "install", "update",  "models",
                                             "licence", "billing", "feature", "account", "other"};
bool isCategory(const std::string& key);

// The one encoding of request bodies: keys sorted, slashes as they are; "{}" when it cannot be encoded.
std::string json(const nlohmann::json& body);
// Without white space and line breaks at both ends.
std::string trimmed(const std::string& text);
// A user text as sent: trimmed, at most 10,000 Unicode scalars.
std::string text(const std::string& userText);
// One attachment as sent: its name and its bytes in Base64.
nlohmann::json encode(const SupportAttachment& attachment);
// A new ticket. Diagnostics, attachments and the request id only when given.
nlohmann::json ticket(const std::string& subject, const std::string& body, const std::string& category,
                      const std::optional<nlohmann::json>& diagnostics,
                      const std::vector<SupportAttachment>& attachments,
                      const std::optional<std::string>& requestID);
// A reply on a ticket.
nlohmann::json message(const std::string& body, const std::vector<SupportAttachment>& attachments,
                       const std::optional<std::string>& requestID);
// The body of a diagnostics send under an optional support code.
nlohmann::json diagnostics(const nlohmann::json& diagnostics, const std::optional<std::string>& code);
// The body as the preview shows it: images stand as their size, the rest pretty-printed.
std::string preview(const nlohmann::json& body);
}  // namespace SupportPayload

namespace SupportBudget {
inline constexpr std::size_t serverCap = 0x600000;
inline constexpr std::size_t limit = 0x5C0000;
inline constexpr std::size_t maxImageBytes = 0x400000;
inline constexpr std::size_t maxImages = 3;
// Trial bodies carry this so that they measure exactly like the real one.
inline constexpr const char* placeholderID = "00000000-0000-0000-0000-000000000000";

using Build = std::function<nlohmann::json(const std::vector<SupportAttachment>&)>;
using Shrink = std::function<std::optional<SupportAttachment>(const SupportAttachment&, std::size_t maxBytes)>;

// The byte length of the body as sent.
std::size_t size(const nlohmann::json& body);
// The room for images divided among them: small ones keep their size, the rest share evenly.
std::vector<long long> shares(const std::vector<long long>& sizes, long long total);
// The first three attachments, shrunk until the built body fits `limit` and every image is at most
// 4 MiB; none when they cannot be made to fit. `shrink` defaults to the JPEG shrinker.
std::optional<std::vector<SupportAttachment>> fit(std::vector<SupportAttachment> attachments, const Build& build,
                                                  std::size_t limit = SupportBudget::limit,
                                                  const Shrink& shrink = nullptr);
}  // namespace SupportBudget

// Keeps a resent request's id while its content is unchanged, so the service can drop repeats.
struct SupportSubmission {
    std::optional<std::string> requestID;
    std::optional<std::string> lastFingerprint;

    // SHA-256 of the body's encoding, in lower-case hex.
    static std::string fingerprint(const nlohmann::json& body);
    // A fresh random request id (a lower-case UUID).
    static std::string newID();

    // The body with "request_id": the kept id when the content is unchanged, else a new one.
    nlohmann::json stamp(nlohmann::json body, const std::function<std::string()>& makeID = &SupportSubmission::newID);
    // The service accepted the request: the next stamp starts afresh.
    void acknowledge();
    bool operator==(const SupportSubmission&) const = default;
};

namespace SupportStatus {
struct Chip {
    enum class Kind { fixed, waitingForUs, waitingForYou, closed };
    Kind kind = Kind::waitingForUs;
    std::string version;  // fixed: the version with the fix, possibly empty
    bool operator==(const Chip&) const = default;
};
// The chip a ticket shows, by its state.
Chip chip(const SupportTicket& ticket);
// The numbers of a dotted version ("v1.4.2-beta" gives 1, 4, 2); none when there are none.
std::optional<std::vector<long long>> numbers(const std::string& version);
// A fixed ticket asks for an update when the running version is unknown or older than the fix.
bool needsUpdate(const std::optional<std::string>& running, const std::optional<std::string>& fixedIn);
}  // namespace SupportStatus

}  // namespace ambrelle
