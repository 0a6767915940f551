/*
 * Turns a signed feed document into a list of usable items and picks the one to offer. parseFeed
 * decodes the detached signature, verifies the raw body, and only then parses it; items that fail
 * its checks are dropped one by one. bestItem takes such a list and filters by channel and by
 * VersionRules::newer. decodeSignature also serves the archive check, and safeVersionName also
 * guards the folder names of the install layout.
 */
#include "updates/engine/Feed.hpp"

#include <nlohmann/json.hpp>

#include "platform/Crypto.hpp"
#include "updates/VersionRules.hpp"

namespace ambrelle::engine {

using nlohmann::json;

std::optional<std::string> decodeSignature(std::string_view text) {
    size_t b = 0, e = text.size();
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (b < e && space(text[b])) ++b;
    while (e > b && space(text[e - 1])) --e;
    auto raw = platform::Crypto::base64Decode(text.substr(b, e - b));
    if (!raw || raw->size() != 64) return std::nullopt;
    return raw;
}

bool safeVersionName(const std::string& v) {
    // A leading dot is refused because the install folder keeps its own entries under such names,
    // for example ".previous" and ".staging-".
    if (v.empty() || v.size() > 64 || v[0] == '.' || v[0] == '-') return false;
    for (char c : v) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
                        c == '_' || c == '+' || c == '-';
        if (!ok) return false;
    }
    return v.find("..") == std::string::npos;
}

FeedResult parseFeed(std::string_view body, std::string_view signatureText, std::string_view publicKey) {
    FeedResult out;
    auto sig = decodeSignature(signatureText);
    // The tests run in this order so that the signature is dereferenced only once it is known to
    // exist.
    if (publicKey.size() != 32 || !sig || !platform::Crypto::ed25519Verify(body, *sig, publicKey)) {
        out.error = "bad signature";
        return out;
    }
    // With exceptions off, bad JSON yields a discarded value, which is not an object and so fails
    // the next test.
    json doc = json::parse(body, nullptr, false);
    if (!doc.is_object() || !doc.contains("items") || !doc["items"].is_array()) {
        out.error = "malformed feed";
        return out;
    }
    // A missing key and a value of another type both read as empty, leaving the checks below to
    // decide whether that matters.
    auto text = [](const json& o, const char* k) {
        auto it = o.find(k);
        return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    for (const auto& i : doc["items"]) {
        if (!i.is_object()) continue;
        FeedItem item;
        item.version = text(i, "version");
        item.build = text(i, "build");
        item.channel = text(i, "channel");
        item.minOs = text(i, "min_os");
        item.url = text(i, "url");
        item.sha256 = text(i, "sha256");
        item.signature = text(i, "signature");
        item.notesUrl = text(i, "notes_url");
        // Otherwise length stays 0, which drops the item below if it has an archive URL.
        if (auto l = i.find("length"); l != i.end() && l->is_number_integer()) item.length = l->get<std::int64_t>();
        if (!safeVersionName(item.version)) continue;
        if (!item.informationOnly() &&
            (item.length < 1 || item.sha256.size() != 64 || !decodeSignature(item.signature)))
            continue;
        out.items.push_back(std::move(item));
    }
    return out;
}

std::optional<FeedItem> bestItem(const std::vector<FeedItem>& items, const std::string& current,
                                 const std::set<std::string>& allowed) {
    std::optional<FeedItem> best;
    for (const auto& i : items) {
        if (!i.channel.empty() && i.channel != "stable" && !allowed.count(i.channel)) continue;
        if (!VersionRules::newer(i.version, current)) continue;
        // Strictly newer, so on a tie such as "1.2" and "1.2.0" the item listed first stays.
        if (!best || VersionRules::newer(i.version, best->version)) best = i;
    }
    return best;
}

}  // namespace ambrelle::engine
