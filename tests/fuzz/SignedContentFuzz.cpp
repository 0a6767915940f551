// Signed files from the maker's site: the studio's channel manifest, version history and notices,
// and the application's feed. Each input is signed with a throwaway key first, so the parsers
// behind the signature check are reached; signature files themselves are fuzzed as text too.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "support/TestSigner.hpp"
#include "updates/ChannelStore.hpp"
#include "updates/PinHistory.hpp"
#include "updates/RemoteChannel.hpp"
#include "updates/SignedNotice.hpp"
#include "updates/engine/Feed.hpp"

namespace {
// The shipped manifest, as the application carries it.
const std::string& bundled() {
    static const std::string text = [] {
        std::ifstream in(std::string(AMBRELLE_SOURCE_RESOURCES) + "/channel.json", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    return text;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ambrelle::test::TestSigner signer;
    static const std::string key = signer.publicKey();
    const std::string in(reinterpret_cast<const char*>(data), size);
    const std::string sig = signer.signBase64(in);
    namespace RC = ambrelle::RemoteChannel;

    RC::decodeSignature(in);
    RC::parseTag(in);
    RC::decide(in, sig, key, bundled(), std::nullopt, 100, {});
    RC::decide(in, sig, key, bundled(), std::string("v1.0.0"), 100, {"v2.0.0"});
    RC::decide(in, in, key, bundled(), std::nullopt, 100, {});  // the input as its own signature
    RC::Store::decode(in);

    ambrelle::PinHistory::entries(in, sig, key, bundled(), 100);
    ambrelle::PinHistory::pick("v1.0.0", in, sig, key, bundled(), 100);

    ambrelle::SignedNotice::parts(in);
    ambrelle::SignedNotice::accept(in, sig, key, "1.0.0", 1.8e9);

    namespace E = ambrelle::engine;
    E::decodeSignature(in);
    E::safeVersionName(in);
    auto feed = E::parseFeed(in, sig, key);
    E::bestItem(feed.items, "1.0.0", {"stable", "beta"});
    return 0;
}
