#pragma once
// SHA-256, random bytes, Ed25519 verification and strict base64 on libsodium.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ambrelle::platform::Crypto {

std::string sha256Hex(std::string_view bytes);
// Streams the file; none when it cannot be read.
std::optional<std::string> sha256FileHex(const std::filesystem::path& file);
std::vector<std::uint8_t> randomBytes(size_t n);
std::string toHex(const std::uint8_t* p, size_t n);

std::string base64Encode(std::string_view bytes);
// Standard alphabet with padding; whitespace is not allowed. None for anything invalid.
std::optional<std::string> base64Decode(std::string_view text);

// Ed25519: signature and key as raw bytes (64 and 32). False for wrong sizes.
bool ed25519Verify(std::string_view message, std::string_view signature, std::string_view publicKey);

}  // namespace ambrelle::platform::Crypto
