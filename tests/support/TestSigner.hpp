#pragma once
// A throwaway Ed25519 key pair for signed test files; never the shipped key.
#include <sodium.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/Crypto.hpp"

namespace ambrelle::test {

class TestSigner {
public:
    TestSigner() {
        if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
        crypto_sign_keypair(pk_, sk_);
    }
    // Raw 32-byte public key, and the same in standard base64 (as the bundle properties hold it).
    std::string publicKey() const { return {reinterpret_cast<const char*>(pk_), sizeof pk_}; }
    std::string publicKeyBase64() const { return platform::Crypto::base64Encode(publicKey()); }
    // Raw 64-byte detached signature over the exact bytes, and its base64 form (a `.sig` file's text).
    std::string sign(std::string_view bytes) const {
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), sk_);
        return {reinterpret_cast<const char*>(sig), sizeof sig};
    }
    std::string signBase64(std::string_view bytes) const { return platform::Crypto::base64Encode(sign(bytes)); }

private:
    unsigned char pk_[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk_[crypto_sign_SECRETKEYBYTES];
};

}  // namespace ambrelle::test
