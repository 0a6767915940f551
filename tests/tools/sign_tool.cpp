// Test signing for scripts and stand-in servers:
//   sign_tool keygen <secret-key-file>     writes a fresh secret key, prints the public key (base64)
//   sign_tool sign <secret-key-file> <file> prints the base64 Ed25519 signature over the file's bytes
#include <sodium.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/Crypto.hpp"

namespace {
int usage() {
    std::fprintf(stderr, "usage: sign_tool keygen <key> | sign <key> <file>\n");
    return 2;
}
bool readAll(const char* path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}
}  // namespace

int main(int argc, char** argv) {
    using ambrelle::platform::Crypto::base64Encode;
    if (sodium_init() < 0 || argc < 3) return usage();
    const std::string cmd = argv[1];
    if (cmd == "keygen" && argc == 3) {
        unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
        crypto_sign_keypair(pk, sk);
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(sk), sizeof sk);
        if (!out.flush()) return 1;
        std::printf("%s\n", base64Encode({reinterpret_cast<const char*>(pk), sizeof pk}).c_str());
        return 0;
    }
    if (cmd == "sign" && argc == 4) {
        std::string sk, bytes;
        if (!readAll(argv[2], sk) || sk.size() != crypto_sign_SECRETKEYBYTES || !readAll(argv[3], bytes)) return 1;
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                             reinterpret_cast<const unsigned char*>(sk.data()));
        std::printf("%s\n", base64Encode({reinterpret_cast<const char*>(sig), sizeof sig}).c_str());
        return 0;
    }
    return usage();
}
