// The channel manifest rules: tags, order, signature files, structure, and every verdict.
#include <gtest/gtest.h>

#include "platform/AtomicFile.hpp"
#include "platform/Crypto.hpp"
#include "support/TestSigner.hpp"
#include "updates/RemoteChannel.hpp"

using namespace ambrelle;
using namespace ambrelle::RemoteChannel;
using nlohmann::json;

namespace {

// Reads two digits per byte. An empty string gives an empty message, which the first signature
// vector needs, and an odd last digit would be dropped.
std::string unhex(const std::string& h) {
    std::string out;
    for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(char(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

const std::string sha = std::string(64, 'a');
// The "_note" key is missing from what manifest() builds, and those manifests still parse: a
// shipped key that starts with an underscore is not required of a new one.
const std::string shipped = R"({"channel":"stable","tag":"v1.2.0","serial":1,"min_app":0,)"
                            R"("code_urls":["https://example.org/s.tgz"],"code_sha256":")" + sha + R"(","_note":1})";

// extra goes in just before the closing brace, so it has to start with a comma. It may repeat an
// earlier key such as min_app, and the later value is then the one that counts.
std::string manifest(const std::string& tag, int serial, const std::string& extra = "",
                     const std::string& channel = "stable") {
    return R"({"channel":")" + channel + R"(","tag":")" + tag + R"(","serial":)" + std::to_string(serial) +
           R"(,"min_app":0,"code_urls":["https://example.org/)" + tag + R"(.tgz"],"code_sha256":")" + sha + "\"" +
           extra + "}";
}

}  // namespace

TEST(ChannelRules, Ed25519AgainstRfc8032Vectors) {
    struct Case {
        const char *key, *message, *signature;
    } cases[] = {
        {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
        {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
        {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
    };
    for (const auto& c : cases) {
        const std::string key = unhex(c.key), msg = unhex(c.message);
        // The newline mimics a signature file saved as text; isValid has to trim it, because the
        // base64 decoder refuses it.
        const std::string sigFile = platform::Crypto::base64Encode(unhex(c.signature)) + "\n";
        EXPECT_TRUE(isValid(sigFile, msg, key)) << c.key;
        EXPECT_FALSE(isValid(sigFile, msg + "x", key)) << c.key;
        std::string flipped = unhex(c.signature);
        // Flipping one bit keeps the length and the encoding valid, so only the signature check
        // itself can refuse it.
        flipped[0] ^= 1;
        EXPECT_FALSE(isValid(platform::Crypto::base64Encode(flipped), msg, key)) << c.key;
    }
}

TEST(ChannelRules, Base64AgainstRfc4648Vectors) {
    const std::pair<const char*, const char*> cases[] = {{"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},    {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
    for (auto [plain, coded] : cases) {
        EXPECT_EQ(platform::Crypto::base64Encode(plain), coded);
        EXPECT_EQ(platform::Crypto::base64Decode(coded), std::optional<std::string>(plain)) << coded;
    }
    // Decoding is strict: short padding, spaces, line ends, the URL alphabet, too much padding and
    // data after padding are all refused, not skipped.
    for (const char* bad : {"Zg=", "Zm 9v", "Zm9v\n", "Zm9-", "Z===", "Zg==Zg=="})
        EXPECT_FALSE(platform::Crypto::base64Decode(bad)) << bad;
}

TEST(ChannelRules, SignatureFileForms) {
    // Two separate key pairs, so that a well-formed signature can also be tried against the wrong
    // key.
    test::TestSigner signer, other;
    const std::string body = "exact bytes";
    const std::string sig = signer.signBase64(body);
    const std::string raw = signer.sign(body);
    // White space around the signature is trimmed, but a line break inside it is refused. The
    // decoded signature must be exactly 64 bytes, so 63 and 65 fail, and the key exactly 32, so 31
    // and 33 fail.
    struct Case {
        std::string file;
        std::string key;
        bool ok;
    } cases[] = {
        {sig, signer.publicKey(), true},
        {"  \n" + sig + "\r\n", signer.publicKey(), true},
        {sig.substr(0, 20) + "\n" + sig.substr(20), signer.publicKey(), false},
        {platform::Crypto::base64Encode(raw.substr(0, 63)), signer.publicKey(), false},
        {platform::Crypto::base64Encode(raw + "x"), signer.publicKey(), false},
        {"\xff\xfe" + sig, signer.publicKey(), false},
        {sig, signer.publicKey().substr(0, 31), false},
        {sig, signer.publicKey() + "x", false},
        {sig, other.publicKey(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(isValid(c.file, body, c.key), c.ok) << c.file;
}

TEST(ChannelRules, TagsAndOrder) {
    // Leading zeros are dropped, so "000003" reads as 3. Six digits in a part pass and seven do
    // not, which keeps each part well inside an int. Signs, spaces and a capital V are refused, as
    // is anything but three parts.
    const std::pair<const char*, std::optional<std::vector<int>>> tags[] = {
        {"v1.2.3", std::vector<int>{1, 2, 3}}, {"v01.002.000003", std::vector<int>{1, 2, 3}},
        {"v1.2.1234567", std::nullopt},        {"1.2.3", std::nullopt},
        {"V1.2.3", std::nullopt},              {"v1.2", std::nullopt},
        {"v1.2.3.4", std::nullopt},            {"v1..3", std::nullopt},
        {"v1.2.-3", std::nullopt},             {"v1.2.3 ", std::nullopt},
        {" v1.2.3", std::nullopt},             {"v1.2.+3", std::nullopt},
    };
    for (const auto& [text, want] : tags) EXPECT_EQ(parseTag(text), want) << text;

    // Parts compare as numbers, so 2 is below 10 although it sorts after it as text. Only the
    // parts both sides have are compared: {1, 2} equals {1, 2, 5}, and an empty list equals
    // everything.
    struct Order {
        std::vector<int> a, b;
        int want;
    } orders[] = {{{1, 2, 3}, {1, 10, 0}, -1}, {{1, 2}, {1, 2, 5}, 0}, {{}, {9}, 0}, {{2, 0, 0}, {1, 99, 99}, 1}};
    for (const auto& o : orders) EXPECT_EQ(compare(o.a, o.b), o.want);
}

TEST(ChannelRules, Structure) {
    // The shipped manifest is the pattern: a new one needs its keys with the same types, apart
    // from underscore keys.
    const json like = json::parse(shipped);
    // Some rules follow from the end of a key's name, so they reach keys the shipped manifest
    // lacks, such as extra_sha256 and mirror_urls. A leading underscore exempts a key, which is
    // why "_y_urls":5 passes. Plain http is accepted for the loopback hosts and refused for
    // example.org. In the min_app rows, 11 is the length of the replaced text "min_app":0 with its
    // quotes.
    struct Case {
        const char* what;
        std::string body;
        bool ok;
    } cases[] = {
        {"self", shipped, true},
        {"extra keys and underscore keys", manifest("v1.3.0", 2, R"(,"notes":[1],"_x":null,"_y_urls":5)"), true},
        {"missing a shipped key", R"({"channel":"stable","tag":"v1.3.0","serial":2,"min_app":0,"code_sha256":")" + sha + "\"}", false},
        {"string for a number", manifest("v1.3.0", 2).replace(manifest("v1.3.0", 2).find("\"min_app\":0"), 11, R"("min_app":"0")"), false},
        {"true for a number", manifest("v1.3.0", 2).replace(manifest("v1.3.0", 2).find("\"min_app\":0"), 11, R"("min_app":true)"), false},
        {"upper-case digest", manifest("v1.3.0", 2, R"(,"extra_sha256":")" + std::string(64, 'A') + "\""), false},
        {"short digest", manifest("v1.3.0", 2, R"(,"extra_sha256":"abc")"), false},
        {"empty url list", manifest("v1.3.0", 2, R"(,"mirror_urls":[])"), false},
        {"http elsewhere", manifest("v1.3.0", 2, R"(,"mirror_urls":["http://example.org/a"])"), false},
        {"other scheme", manifest("v1.3.0", 2, R"(,"mirror_urls":["ftp://example.org/a"])"), false},
        {"no host", manifest("v1.3.0", 2, R"(,"mirror_urls":["https:///a"])"), false},
        {"loopback http with port", manifest("v1.3.0", 2, R"(,"mirror_urls":["http://127.0.0.1:8080/a","http://localhost/b"])"), true},
        {"negative bytes", manifest("v1.3.0", 2, R"(,"code_bytes":-1)"), false},
        {"bytes as text", manifest("v1.3.0", 2, R"(,"code_bytes":"-1")"), true},
        {"negative serial", manifest("v1.3.0", -1), false},
        {"bad tag", manifest("v1.3", 2), false},
        {"empty channel", manifest("v1.3.0", 2, "", ""), false},
        {"not an object", "[1,2]", false},
        {"not json", "{", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.body, like).has_value(), c.ok) << c.what;
    // This min_app comes second in the text and replaces the 0 before it; 3.9 is then cut to 3.
    auto m = parse(manifest("v1.3.0", 7, R"(,"min_app":3.9)"), like);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->tag, "v1.3.0");
    EXPECT_EQ(m->serial, 7);
    EXPECT_EQ(m->minApp, 3);
    // The digest is taken over the bytes the manifest keeps, not over a rewritten form of the
    // JSON.
    EXPECT_EQ(m->digest, platform::Crypto::sha256Hex(m->data));
}

// Many rows break two rules at once, so the table fixes the order of the checks as well as their
// results. The signature comes before any parsing, the app's build before quarantine, and
// quarantine before downgrade. Moving a check in decide() changes which reason is reported.
TEST(ChannelRules, EveryVerdict) {
    test::TestSigner signer, other;
    const std::string key = signer.publicKey();
    auto sig = [&](const std::string& b) { return signer.signBase64(b); };
    const std::string older = manifest("v1.1.0", 9);
    const std::string cur = manifest("v1.4.0", 5);
    // Same version and serial as cur but different bytes, which makes it a replay; the identical
    // bytes are merely unchanged.
    const std::string same = manifest("v1.4.0", 5, R"(,"_n":1)");
    const std::string newer = manifest("v1.5.0", 6);
    // Needs build 500, while decide() is called below with build 100.
    const std::string needsApp = manifest("v1.5.0", 6, R"(,"min_app":500)");
    const std::string otherChannel = manifest("v1.5.0", 6, "", "beta");
    // Stands for an updated app whose own manifest, v1.9.0, has overtaken the stored v1.4.0. The
    // stored one then stops being the baseline, and offering it again is a downgrade.
    const std::string newerShipped = R"({"channel":"stable","tag":"v1.9.0","serial":1,"min_app":0,)"
                                     R"("code_urls":["https://example.org/s.tgz"],"code_sha256":")" + sha + "\"}";
    // Quarantine goes by the digest of the exact bytes, not by tag or serial.
    const std::set<std::string> q{sha256Hex(needsApp), sha256Hex(older)};
    const std::optional<std::string> none;
    // The baseline is current when it is usable and otherwise bundled; a current from another
    // channel is ignored. Version is compared first: v1.3.0 with serial 9 is still below v1.4.0
    // with serial 5. At equal versions a stored current requires a higher serial, so 6 passes
    // after 5. Against the shipped manifest alone the serial is not compared, so v1.2.0 with
    // serial 0 is accepted over serial 1.
    struct Case {
        const char* what;
        std::string body, signature, bundled;
        std::optional<std::string> current;
        std::set<std::string> quarantined;
        Decision want;
    } cases[] = {
        {"bad signature on non-json", "not json", other.signBase64("not json"), shipped, none, {}, Decision::reject(Reason::badSignature)},
        {"shipped not json", newer, sig(newer), "{", none, {}, Decision::reject(Reason::malformed)},
        {"shipped tag bad", newer, sig(newer), manifest("v1.2", 1), none, {}, Decision::reject(Reason::malformed)},
        {"other channel", otherChannel, sig(otherChannel), shipped, none, {}, Decision::reject(Reason::wrongChannel)},
        {"old app beats quarantine", needsApp, sig(needsApp), shipped, none, q, Decision::reject(Reason::appTooOld)},
        {"quarantine beats downgrade", older, sig(older), shipped, none, q, Decision::reject(Reason::quarantined)},
        {"below shipped", older, sig(older), shipped, none, {}, Decision::reject(Reason::downgrade)},
        {"below current", manifest("v1.3.0", 9), sig(manifest("v1.3.0", 9)), shipped, cur, {}, Decision::reject(Reason::downgrade)},
        {"current but newer shipped", cur, sig(cur), newerShipped, cur, {}, Decision::reject(Reason::downgrade)},
        {"same version same serial", same, sig(same), shipped, cur, {}, Decision::reject(Reason::replay)},
        {"same bytes as current", cur, sig(cur), shipped, cur, {}, Decision::unchanged()},
        {"higher serial same version", manifest("v1.4.0", 6), sig(manifest("v1.4.0", 6)), shipped, cur, {}, Decision::accept(*parse(manifest("v1.4.0", 6), json::parse(shipped)))},
        {"newer", newer, sig(newer), shipped, cur, {}, Decision::accept(*parse(newer, json::parse(shipped)))},
        {"shipped bytes, no current", shipped, sig(shipped), shipped, none, {}, Decision::unchanged()},
        {"current of another channel ignored", shipped, sig(shipped), shipped, otherChannel, {}, Decision::unchanged()},
        {"shipped version any serial", manifest("v1.2.0", 0), sig(manifest("v1.2.0", 0)), shipped, none, {}, Decision::accept(*parse(manifest("v1.2.0", 0), json::parse(shipped)))},
    };
    for (const auto& c : cases) {
        Decision d = decide(c.body, c.signature, key, c.bundled, c.current, 100, c.quarantined);
        // Compared inside EXPECT_TRUE so that a failure prints the row's name, the kind and the
        // reason as text.
        EXPECT_TRUE(d == c.want) << c.what << ": " << int(d.kind) << " " << rawValue(d.reason);
    }
    // Each reason must survive the trip to text and back.
    for (auto r : {Reason::badSignature, Reason::malformed, Reason::wrongChannel, Reason::downgrade, Reason::replay,
                   Reason::appTooOld, Reason::quarantined})
        EXPECT_EQ(reasonFromRaw(rawValue(r)), r);
    // Matching is exact, so a different letter case gives no reason.
    EXPECT_FALSE(reasonFromRaw("bad Signature"));
}

TEST(ChannelRules, BuildNumbersAndAddresses) {
    // The whole text has to be one integer, with an optional sign. "12a" does not become 12, and a
    // number too large for 64 bits gives 0 instead of wrapping or being clamped.
    const std::pair<const char*, std::int64_t> builds[] = {{"100", 100}, {"+7", 7}, {"-3", -3}, {"", 0},
                                                           {"1.2", 0},   {"12a", 0}, {"+", 0}, {"99999999999999999999", 0}};
    for (auto [text, want] : builds) EXPECT_EQ(buildNumber(text), want) << text;
    EXPECT_EQ(signatureURL("http://127.0.0.1:9/app/channel.json"), "http://127.0.0.1:9/app/channel.json.sig");
    // The suffix belongs to the path, so it goes in front of the query.
    EXPECT_EQ(signatureURL("https://h/app/notice.json?x=1"), "https://h/app/notice.json.sig?x=1");
    // The port is dropped, which is why the offline messages name the bare address.
    EXPECT_EQ(hostOf("http://127.0.0.1:9/a"), "127.0.0.1");
    // Three bytes are returned without complaint: publicKey() only decodes, and the length is
    // checked later by isValid().
    EXPECT_EQ(publicKey(json{{"updatePublicKey", "Zm9v"}}), std::optional<std::string>("foo"));
    EXPECT_FALSE(publicKey(json{{"updatePublicKey", 5}}));
    // Unlike a signature file, the key text is not trimmed, so a trailing newline makes it
    // unusable.
    EXPECT_FALSE(publicKey(json{{"updatePublicKey", "Zm9v\n"}}));
    EXPECT_FALSE(publicKey(json::object()));
}

// Runs on the real resource files, so it fails when channel.json, its signature and the key in
// app.json stop matching. The ASSERT lines end the test before an empty optional is read.
TEST(ChannelRules, TheShippedManifestKeepsItsOwnRules) {
    const std::filesystem::path res = AMBRELLE_SOURCE_RESOURCES;
    auto bundled = bundledData(res);
    ASSERT_TRUE(bundled);
    auto like = bundledObject(*bundled);
    ASSERT_TRUE(like);
    // The manifest is its own pattern here, so this tests the rules on values, such as tag,
    // digests and addresses.
    auto m = parse(*bundled, *like);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->channel, "stable");
    std::string props, sig;
    ASSERT_TRUE(platform::readFile(res / "app.json", props));
    ASSERT_TRUE(platform::readFile(res / "channel.json.sig", sig));
    auto key = publicKey(json::parse(props));
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 32u);
    // The signature covers the exact bytes, so even a change of white space in channel.json calls
    // for a new signature.
    EXPECT_TRUE(isValid(sig, *bundled, *key));
    // With nothing stored, the shipped manifest is compared with itself and must come out as
    // unchanged, not as an update.
    EXPECT_EQ(decide(*bundled, sig, *key, *bundled, std::nullopt, 100, {}), Decision::unchanged());
}
