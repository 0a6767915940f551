#pragma once
// Request bodies of the support service, their size budget, request fingerprints and versions.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ambrelle {

namespace SupportPayload {
inline constexpr std::size_t maxBodyChars = 10000;
// The one encoding of request bodies: keys sorted, slashes as they are; "{}" when it cannot be encoded.
std::string json(const nlohmann::json& body);
// A user text as sent: trimmed, at most 10,000 Unicode scalars.
std::string text(const std::string& userText);
// The body of a diagnostics send under an optional support code.
nlohmann::json diagnostics(const nlohmann::json& diagnostics, const std::optional<std::string>& code);
}  // namespace SupportPayload

namespace SupportBudget {
// The room for images divided among them: small ones keep their size, the rest share evenly.
std::vector<long long> shares(const std::vector<long long>& sizes, long long total);
}  // namespace SupportBudget

namespace SupportSubmission {
// SHA-256 of the body's encoding, in lower-case hex.
std::string fingerprint(const nlohmann::json& body);
// A fresh random request id (a lower-case UUID).
std::string newID();
}  // namespace SupportSubmission

namespace SupportStatus {
// The numbers of a dotted version ("v1.4.2-beta" gives 1, 4, 2); none when there are none.
std::optional<std::vector<long long>> numbers(const std::string& version);
// A fixed ticket asks for an update when the running version is unknown or older than the fix.
bool needsUpdate(const std::optional<std::string>& running, const std::optional<std::string>& fixedIn);
}  // namespace SupportStatus

}  // namespace ambrelle
