/*
 * Judges signed release manifests and supplies what that judgement needs. decide checks the
 * signature over the raw bytes, parses the shipped and the fetched manifest, then compares
 * channel, app build, quarantine, version and serial until one test settles the verdict. The
 * shipped manifest is both template and floor: it fixes the required keys and the lowest version
 * allowed. The remaining functions read the key, the shipped bytes and the build number, derive
 * addresses and write the log.
 */
#include "updates/RemoteChannel.hpp"

#include <glib.h>

#include <cmath>
#include <ctime>
#include <fstream>
#include <limits>

#include "platform/Bundle.hpp"
#include "platform/Crypto.hpp"
#include "platform/Log.hpp"
#include "setup/AppInfo.hpp"
#include "studio/Paths.hpp"

namespace ambrelle::RemoteChannel {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Indexed by the numeric value of Reason, so the order must match the enum, and reasonFromRaw
// walks the same seven entries; a new reason has to be added in all three places.
const char* const reasonTexts[] = {
    "bad signature",
    "malformed manifest",
    "other channel",
    "older Studio than this app or the last good one",
    "older than the last good manifest",
    "needs a newer app",
    "failed here before",
};

// Integers and fractions share one kind, so a shipped 3 accepts a fetched 3.5, while null falls
// into "other".
std::string kind(const json& v) {
    if (v.is_boolean()) return "bool";
    if (v.is_number()) return "number";
    if (v.is_string()) return "string";
    if (v.is_array()) return "array";
    if (v.is_object()) return "object";
    return "other";
}

bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The 64-bit integer value of a JSON number, any fraction dropped, saturating at the ends.
std::int64_t integerOf(const json& v) {
    // nlohmann reports unsigned values as integers too, so they are excluded here and clamped
    // below, where a value above the signed maximum would otherwise wrap negative.
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        return u > std::uint64_t(std::numeric_limits<std::int64_t>::max()) ? std::numeric_limits<std::int64_t>::max()
                                                                          : std::int64_t(u);
    }
    // The limits sit just inside the signed 64-bit range of about 9.22e18, because casting a
    // double outside that range is undefined. 2.9 becomes 2 and -0.5 becomes 0.
    double d = v.get<double>();
    if (std::isnan(d)) return 0;
    if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::trunc(d));
}

bool lowerHex64(const json& v) {
    if (!v.is_string()) return false;
    const auto& s = v.get_ref<const std::string&>();
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Scheme and host as written: "scheme://[userinfo@]host[:port][/...]".
bool allowedURL(const std::string& url) {
    // Any host passes with https, but plain http passes only for the two loopback names below. An
    // authority of localhost:8080 gives the host localhost. The scheme is compared as written, so
    // an uppercase one is refused.
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string scheme = url.substr(0, colon);
    if (url.compare(colon, 3, "://") != 0) return false;
    if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) return false;
    std::string rest = url.substr(colon + 3);
    std::string authority = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
    std::string host;
    if (!authority.empty() && authority[0] == '[') {
        auto close = authority.find(']');
        if (close == std::string::npos) return false;
        host = authority.substr(0, close + 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    if (host.empty()) return false;
    if (scheme == "https") return true;
    return scheme == "http" && (host == "127.0.0.1" || host == "localhost");
}

std::optional<json> parseObject(std::string_view bytes) {
    auto j = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

}  // namespace

std::string rawValue(Reason r) { return reasonTexts[static_cast<int>(r)]; }

std::optional<Reason> reasonFromRaw(std::string_view raw) {
    for (int i = 0; i < 7; ++i)
        if (raw == reasonTexts[i]) return static_cast<Reason>(i);
    return std::nullopt;
}

bool Decision::operator==(const Decision& o) const {
    if (kind != o.kind) return false;
    if (kind == Kind::accept) return manifest && o.manifest && manifest->digest == o.manifest->digest;
    if (kind == Kind::reject) return reason == o.reason;
    return true;
}

std::optional<std::vector<int>> parseTag(std::string_view tag) {
    if (tag.empty() || tag[0] != 'v') return std::nullopt;
    std::vector<int> out;
    std::string_view rest = tag.substr(1);
    size_t start = 0;
    while (true) {
        size_t dot = rest.find('.', start);
        std::string_view part = rest.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Six digits at most keeps n at or below 999999, so the sum cannot overflow an int.
        if (part.empty() || part.size() > 6) return std::nullopt;
        int n = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + (c - '0');
        }
        out.push_back(n);
        if (out.size() > 3) return std::nullopt;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (out.size() != 3) return std::nullopt;
    return out;
}

// Parts are compared from the left as integers, so 1.10.0 is above 1.9.5. Only the shared length
// counts: {1, 2} and {1, 2, 7} compare equal, which cannot arise between parseTag results since
// they hold three numbers.
int compare(const std::vector<int>& a, const std::vector<int>& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

std::string sha256Hex(std::string_view bytes) { return platform::Crypto::sha256Hex(bytes); }

bool wellFormed(const json& object, const json& bundled) {
    if (!object.is_object() || !bundled.is_object()) return false;
    // The shipped manifest sets the shape: each of its keys not starting with an underscore must
    // be present with the same kind. Extra keys in the object are allowed, but the suffix rules in
    // the second loop cover them too.
    for (const auto& [key, value] : bundled.items()) {
        if (!key.empty() && key[0] == '_') continue;
        auto it = object.find(key);
        if (it == object.end() || kind(*it) != kind(value)) return false;
    }
    for (const auto& [key, value] : object.items()) {
        if (!key.empty() && key[0] == '_') continue;
        if (endsWith(key, "_sha256")) {
            if (!lowerHex64(value)) return false;
        } else if (endsWith(key, "_urls")) {
            if (!value.is_array() || value.empty()) return false;
            for (const auto& u : value)
                if (!u.is_string() || !allowedURL(u.get<std::string>())) return false;
        } else if (endsWith(key, "_bytes")) {
            if (value.is_number() && integerOf(value) < 0) return false;
        }
    }
    return true;
}

std::optional<Manifest> parse(std::string_view bytes, const json& bundled) {
    auto obj = parseObject(bytes);
    if (!obj || !wellFormed(*obj, bundled)) return std::nullopt;
    // The shipped manifest is parsed against itself and so passes wellFormed's key comparison
    // trivially; the checks here are what guarantee a channel and a tag in either manifest.
    auto ch = obj->find("channel");
    if (ch == obj->end() || !ch->is_string() || ch->get_ref<const std::string&>().empty()) return std::nullopt;
    auto tg = obj->find("tag");
    if (tg == obj->end() || !tg->is_string()) return std::nullopt;
    auto version = parseTag(tg->get_ref<const std::string&>());
    if (!version) return std::nullopt;
    auto number = [&](const char* key, std::int64_t& out) {
        auto it = obj->find(key);
        if (it == obj->end()) return true;
        if (!it->is_number()) return false;
        out = integerOf(*it);
        return true;
    };
    Manifest m;
    if (!number("min_app", m.minApp) || !number("serial", m.serial)) return std::nullopt;
    if (m.minApp < 0 || m.serial < 0) return std::nullopt;
    m.data = std::string(bytes);
    m.tag = tg->get<std::string>();
    m.version = *version;
    m.channel = ch->get<std::string>();
    m.digest = sha256Hex(bytes);
    return m;
}

// The file holds base64 text; whitespace around it, such as a final newline, is trimmed before
// decoding. Anything but 64 bytes, the length of an Ed25519 signature, gives none.
std::optional<std::string> decodeSignature(std::string_view file) {
    if (!g_utf8_validate(file.data(), static_cast<gssize>(file.size()), nullptr)) return std::nullopt;
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    size_t b = 0, e = file.size();
    while (b < e && space(file[b])) ++b;
    while (e > b && space(file[e - 1])) --e;
    auto raw = platform::Crypto::base64Decode(file.substr(b, e - b));
    if (!raw || raw->size() != 64) return std::nullopt;
    return raw;
}

bool isValid(std::string_view signatureFile, std::string_view message, std::string_view publicKey) {
    auto sig = decodeSignature(signatureFile);
    // publicKey() returns whatever length was decoded, so the 32 bytes an Ed25519 key needs are
    // checked here, before the verify call.
    if (!sig || publicKey.size() != 32) return false;
    return platform::Crypto::ed25519Verify(message, *sig, publicKey);
}

std::optional<json> bundledObject(std::string_view bundled) { return parseObject(bundled); }

Decision decide(std::string_view body, std::string_view signature, std::string_view publicKey,
                std::string_view bundled, const std::optional<std::string>& current, std::int64_t appBuild,
                const std::set<std::string>& quarantined) {
    if (!isValid(signature, body, publicKey)) return Decision::reject(Reason::badSignature);
    auto like = bundledObject(bundled);
    if (!like) return Decision::reject(Reason::malformed);
    auto shipped = parse(bundled, *like);
    auto fetched = parse(body, *like);
    if (!shipped || !fetched) return Decision::reject(Reason::malformed);
    if (fetched->channel != shipped->channel) return Decision::reject(Reason::wrongChannel);
    if (appBuild < fetched->minApp) return Decision::reject(Reason::appTooOld);
    // This precedes the unchanged tests, so a manifest set aside after a failed start is rejected
    // even when it is the current or the shipped one.
    if (quarantined.count(fetched->digest)) return Decision::reject(Reason::quarantined);
    std::optional<Manifest> cur;
    // A current manifest that no longer parses or belongs to another channel is ignored, leaving
    // the shipped version as the only floor.
    if (current)
        if (auto c = parse(*current, *like); c && c->channel == shipped->channel) cur = std::move(c);
    // The floor is the higher of the two versions. With 1.4.0 shipped and 1.5.0 current, a fetched
    // 1.4.9 is a downgrade; an equal version passes on to the tests below.
    const auto& floor = cur && compare(cur->version, shipped->version) > 0 ? cur->version : shipped->version;
    if (compare(fetched->version, floor) < 0) return Decision::reject(Reason::downgrade);
    if (cur) {
        if (fetched->digest == cur->digest) return Decision::unchanged();
        // Different bytes need a strictly higher serial, even with a newer version: against a
        // current serial of 7, another manifest with 7 is a replay and one with 8 is accepted.
        if (cur->serial < fetched->serial) return Decision::accept(std::move(*fetched));
        return Decision::reject(Reason::replay);
    }
    if (fetched->digest == shipped->digest) return Decision::unchanged();
    return Decision::accept(std::move(*fetched));
}

// ---------------------------------------------------------------- shared services

bool Outcome::operator==(const Outcome& o) const {
    if (kind != o.kind) return false;
    switch (kind) {
    case Kind::accepted: return tag == o.tag && digest == o.digest;
    case Kind::rejected: return reason == o.reason;
    case Kind::offline: return message == o.message;
    case Kind::unchanged: return true;
    }
    return false;
}

std::string Outcome::text() const {
    switch (kind) {
    case Kind::accepted: return "accepted(tag: \"" + tag + "\", digest: \"" + digest + "\")";
    case Kind::rejected: return "rejected(" + rawValue(reason) + ")";
    case Kind::offline: return "offline(\"" + message + "\")";
    case Kind::unchanged: return "unchanged";
    }
    return "";
}

Session makeSession(double request, double resource) {
    auto sane = [](double v, double fallback) { return std::isfinite(v) && v > 0 ? v : fallback; };
    return {sane(request, 6), sane(resource, 12)};
}

std::optional<std::string> publicKey(const json& properties) {
    if (!properties.is_object()) return std::nullopt;
    auto it = properties.find("updatePublicKey");
    if (it == properties.end() || !it->is_string()) return std::nullopt;
    return platform::Crypto::base64Decode(it->get<std::string>());
}

std::optional<std::string> publicKey() { return publicKey(platform::Bundle::properties()); }

std::optional<std::string> bundledData(const std::optional<fs::path>& resources) {
    if (!resources) return std::nullopt;
    std::ifstream in(*resources / "channel.json", std::ios::binary);
    if (!in) return std::nullopt;
    // Read in binary and whole, because the digest is taken over these exact bytes. An empty file
    // gives an empty string, which later fails to parse.
    std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return out;
}

std::optional<std::string> bundledData() { return bundledData(platform::Bundle::resourcesDir()); }

// Strict decimal with an optional sign: "42" gives 42, while "1.2", empty text and a lone "-" give
// 0. With build 0, decide refuses any manifest whose min_app is above 0.
std::int64_t buildNumber(std::string_view s) {
    size_t i = 0;
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        i = 1;
    }
    if (i == s.size()) return 0;
    std::int64_t n = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return 0;
        int d = s[i] - '0';
        // Tested before multiplying, since signed overflow is undefined; a number too large
        // becomes 0 rather than the maximum.
        if (n > (std::numeric_limits<std::int64_t>::max() - d) / 10) return 0;
        n = n * 10 + d;
    }
    return negative ? -n : n;
}

std::int64_t appBuild() { return buildNumber(AppInfo::build()); }
std::string appVersion() { return AppInfo::version(); }
std::string userAgent() { return "AmbrelleApp/" + appVersion(); }

std::string defaultURL() {
    std::string site = platform::Bundle::property("siteOrigin", "https://ambrelle.app");
    while (!site.empty() && site.back() == '/') site.pop_back();
    return site + "/app/channel.json";
}

std::string hostOf(const std::string& url) {
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return "";
    const char* h = g_uri_get_host(uri);
    std::string out = h ? h : "";
    g_uri_unref(uri);
    return out;
}

std::string signatureURL(const std::string& url) {
    // The search for a query or fragment starts after the scheme separator. An address ending in
    // channel.json?v=2 becomes channel.json.sig?v=2, so the query is kept.
    auto cut = url.find_first_of("?#", url.find("://") == std::string::npos ? 0 : url.find("://") + 3);
    if (cut == std::string::npos) return url + ".sig";
    return url.substr(0, cut) + ".sig" + url.substr(cut);
}

void log(const std::string& message, const fs::path& logsDir) {
    // The system log comes first, so a message still gets there when the folder or file cannot be
    // made; those failures are dropped without telling the caller.
    platform::systemLog("remote-pin: " + message);
    std::error_code ec;
    fs::create_directories(logsDir, ec);
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
    std::ofstream out(logsDir / "channel.log", std::ios::binary | std::ios::app);
    if (!out) return;
    out << when << " app " << appVersion() << ' ' << message << '\n';
}

void log(const std::string& message) { log(message, Paths::logs()); }

}  // namespace ambrelle::RemoteChannel
