#pragma once
// The downloaded archive: checked (length, SHA-256, Ed25519 over its bytes) before a byte is
// unpacked, then unpacked into a fresh staging folder. Unpacking refuses absolute names, "..",
// device nodes, fifos, sockets, hard links and symbolic links that resolve outside the staging
// folder; a refused archive leaves no staging folder behind.
#include <filesystem>
#include <string>
#include <string_view>

#include "updates/engine/Feed.hpp"

namespace ambrelle::engine {

// Empty when the file is exactly the item's length, hash and signature; else the reason.
std::string verifyArchive(const std::filesystem::path& file, const FeedItem& item, std::string_view publicKey);
// tar, tar.gz or tar.zst into `staging`, which must not exist yet. Empty on success, else the reason.
std::string extractArchive(const std::filesystem::path& file, const std::filesystem::path& staging);
// The entry name as it will be written, or empty when it is refused (absolute, "..", empty).
std::string safeEntryName(std::string_view name);
// True when a link at `entry` (relative, already safe) pointing to `target` stays inside the root.
bool linkStaysInside(const std::string& entry, const std::string& target);

}  // namespace ambrelle::engine
