#pragma once
// The studio's signed release channel: the manifest format, the tag grammar and order, the one
// Ed25519 signature rule shared by every signed file, and the verdict on a fetched manifest.
// Everything here except refresh() and log() is a pure function, safe on any thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace ambrelle::RemoteChannel {

struct Manifest {
    std::string data;  // exact bytes, never re-serialised
    std::string tag;
    std::vector<int> version;
    std::string channel;
    std::int64_t minApp = 0;
    std::int64_t serial = 0;
    std::string digest;
    bool operator==(const Manifest& o) const { return digest == o.digest; }
};

enum class Reason { badSignature, malformed, wrongChannel, downgrade, replay, appTooOld, quarantined };
std::string rawValue(Reason r);
std::optional<Reason> reasonFromRaw(std::string_view raw);

struct Decision {
    enum class Kind { accept, reject, unchanged };
    Kind kind = Kind::unchanged;
    std::optional<Manifest> manifest;  // accept
    Reason reason = Reason::malformed;  // reject
    static Decision accept(Manifest m) { return {Kind::accept, std::move(m), Reason::malformed}; }
    static Decision reject(Reason r) { return {Kind::reject, std::nullopt, r}; }
    static Decision unchanged() { return {}; }
    bool operator==(const Decision& o) const;
};

inline constexpr size_t maxManifestBytes = 262144;
inline constexpr size_t maxSignatureBytes = 1024;

std::optional<std::vector<int>> parseTag(std::string_view tag);
int compare(const std::vector<int>& a, const std::vector<int>& b);
std::string sha256Hex(std::string_view bytes);
bool wellFormed(const nlohmann::json& object, const nlohmann::json& bundled);
std::optional<Manifest> parse(std::string_view bytes, const nlohmann::json& bundled);
std::optional<std::string> decodeSignature(std::string_view signatureFile);
bool isValid(std::string_view signatureFile, std::string_view message, std::string_view publicKey);
Decision decide(std::string_view body, std::string_view signature, std::string_view publicKey,
                std::string_view bundled, const std::optional<std::string>& current, std::int64_t appBuild,
                const std::set<std::string>& quarantined);

// The parsed JSON object of the shipped manifest, or none.
std::optional<nlohmann::json> bundledObject(std::string_view bundled);

// ---------------------------------------------------------------- shared services

struct Outcome {
    enum class Kind { accepted, rejected, offline, unchanged };
    Kind kind = Kind::unchanged;
    std::string tag, digest;  // accepted
    Reason reason = Reason::malformed;  // rejected
    std::string message;  // offline
    static Outcome accepted(std::string tag, std::string digest) {
        return {Kind::accepted, std::move(tag), std::move(digest), Reason::malformed, ""};
    }
    static Outcome rejected(Reason r) { return {Kind::rejected, "", "", r, ""}; }
    static Outcome offline(std::string m) { return {Kind::offline, "", "", Reason::malformed, std::move(m)}; }
    static Outcome unchanged() { return {}; }
    bool operator==(const Outcome& o) const;
    // The outcome as the automation interface reports it.
    std::string text() const;
};

// Timeouts of one fetch session: the longest wait for further data, and for the whole exchange.
struct Session {
    double request = 6;
    double resource = 12;
};
Session makeSession(double request, double resource = 12);

// The verifying key from the bundle's properties ("updatePublicKey", base64), raw; none when missing.
std::optional<std::string> publicKey();
std::optional<std::string> publicKey(const nlohmann::json& properties);
// The shipped channel.json of a resources folder (the bundle's when not given).
std::optional<std::string> bundledData(const std::optional<std::filesystem::path>& resources);
std::optional<std::string> bundledData();
std::int64_t appBuild();
std::int64_t buildNumber(std::string_view text);
std::string appVersion();
std::string userAgent();
// The default address: the site origin of the bundle properties with /app/channel.json.
std::string defaultURL();
// The host of a URL, empty when it has none.
std::string hostOf(const std::string& url);
// The URL with ".sig" added to the last path segment (before any query).
std::string signatureURL(const std::string& url);

// One line to the system log ("remote-pin: ...") and to logs/channel.log.
void log(const std::string& message);
void log(const std::string& message, const std::filesystem::path& logsDir);

class Store;
// Blocking: fetches, judges and (when mayActivate says so) stores. Worker threads only.
Outcome refresh(const std::string& from, Store& store, std::string_view publicKey, std::string_view bundled,
                std::int64_t appBuild, Session session, const std::function<bool()>& mayActivate);

}  // namespace ambrelle::RemoteChannel
