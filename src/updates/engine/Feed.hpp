#pragma once
// The application feed: a JSON document with a detached base64 Ed25519 signature over its exact
// bytes. The signature is checked before a byte of the document is parsed.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ambrelle::engine {

struct FeedItem {
    std::string version;    // display version, e.g. "1.2.0"
    std::string build;
    std::string channel;    // empty or "stable" for everyone; others only when allowed
    std::string minOs;
    std::string url;        // the archive; empty for an information-only item
    std::int64_t length = 0;
    std::string sha256;     // lowercase hex
    std::string signature;  // base64 Ed25519 over the archive's bytes
    std::string notesUrl;
    bool informationOnly() const { return url.empty(); }
};

struct FeedResult {
    std::vector<FeedItem> items;
    std::string error;  // empty when the feed was accepted
};

// A signature file's text: base64 of exactly 64 bytes, surrounding white space allowed.
std::optional<std::string> decodeSignature(std::string_view text);
// Verifies, then parses. Items that miss a field they need are left out, not fatal.
FeedResult parseFeed(std::string_view body, std::string_view signatureText, std::string_view publicKey);
// The newest item newer than `current` on an allowed channel, if any.
std::optional<FeedItem> bestItem(const std::vector<FeedItem>& items, const std::string& current,
                                 const std::set<std::string>& allowedChannels);
// A version usable as a folder name: [0-9A-Za-z._+-], not starting with a dot, at most 64 bytes.
bool safeVersionName(const std::string& version);

}  // namespace ambrelle::engine
