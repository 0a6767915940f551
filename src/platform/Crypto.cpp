/*
 * Puts string and optional types over libsodium's pointer and length calls. Functions that call
 * the library run ensureInit() first, so callers have no start-up step; toHex() is plain code and
 * needs none.
 */
#include "platform/Crypto.hpp"

#include <sodium.h>

#include <fstream>
#include <stdexcept>

namespace ambrelle::platform::Crypto {

namespace {
void ensureInit() {
    // The static runs sodium_init() once, even with several threads. It gives 1 when the library
    // was already started, so only a negative result is a failure.
    static const int ok = sodium_init();
    if (ok < 0) throw std::runtime_error("libsodium could not start");
}
}  // namespace

std::string toHex(const std::uint8_t* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out(n * 2, '0');
    for (size_t i = 0; i < n; ++i) {
        // High half first: 0xAF becomes "af".
        out[2 * i] = digits[p[i] >> 4];
        out[2 * i + 1] = digits[p[i] & 15];
    }
    return out;
}

std::string sha256Hex(std::string_view bytes) {
    ensureInit();
    unsigned char h[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(h, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return toHex(h, sizeof h);
}

std::optional<std::string> sha256FileHex(const std::filesystem::path& file) {
    ensureInit();
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    crypto_hash_sha256_state st;
    crypto_hash_sha256_init(&st);
    // One mebibyte reused for each round, so memory use does not grow with the file.
    std::vector<char> buf(1 << 20);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        // The last short read sets the fail bit yet still delivers bytes, so the count is used
        // before the loop tests the stream.
        auto n = in.gcount();
        if (n > 0) crypto_hash_sha256_update(&st, reinterpret_cast<unsigned char*>(buf.data()), static_cast<size_t>(n));
    }
    // The loop also ends at the normal end of file; only a real read error gives none.
    if (in.bad()) return std::nullopt;
    unsigned char h[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&st, h);
    return toHex(h, sizeof h);
}

std::vector<std::uint8_t> randomBytes(size_t n) {
    ensureInit();
    std::vector<std::uint8_t> out(n);
    randombytes_buf(out.data(), n);
    return out;
}

std::string base64Encode(std::string_view bytes) {
    ensureInit();
    // The length includes a terminating NUL: 3 bytes need 4 characters plus 1, cut back to 4
    // below.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // trailing NUL
    return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
    ensureInit();
    // Padded base64 comes in groups of four, so "QQ==" can pass and "QQ" cannot.
    if (text.size() % 4 != 0) return std::nullopt;
    // Room for three bytes per group and three spare: 8 characters get 9 bytes, of which at most 6
    // are used.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    size_t len = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    // Given an end pointer, the decoder can stop early and still report success, so leftover text
    // has to be caught here.
    if (end != text.data() + text.size()) return std::nullopt;
    out.resize(len);
    return out;
}

bool ed25519Verify(std::string_view message, std::string_view signature, std::string_view publicKey) {
    ensureInit();
    // The verify call takes bare pointers to both, so wrong sizes must be turned away before it
    // reads them.
    if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES) return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                       reinterpret_cast<const unsigned char*>(publicKey.data())) == 0;
}

}  // namespace ambrelle::platform::Crypto
