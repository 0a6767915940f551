// The channel store: accepted manifests by digest, the state file, quarantine, and the mends
// for a failed write and a damaged state file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cctype>

#include "support/Files.hpp"
#include "support/TempDir.hpp"
#include "support/TestSigner.hpp"
#include "updates/ChannelStore.hpp"

using namespace ambrelle;
using namespace ambrelle::RemoteChannel;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The trash of a private data folder, set before GLib first reads it.
const fs::path dataHome = [] {
    // mkdtemp replaces the six X characters in place, so the template has to be a writable string
    // whose buffer is handed over with data(), not a literal or a temporary.
    std::string t = (fs::temp_directory_path() / "ambrelle-store-data-XXXXXX").string();
    fs::path p = ::mkdtemp(t.data());
    ::setenv("XDG_DATA_HOME", p.c_str(), 1);
    return p;
}();
// Removes the private data folder when the program ends. Objects of one file are destroyed in
// reverse order of construction, so declaring this after dataHome keeps the path alive while the
// destructor uses it. The error code overload keeps a failed removal from throwing out of a
// destructor.
struct DataHomeCleanup {
    ~DataHomeCleanup() {
        std::error_code ec;
        fs::remove_all(dataHome, ec);
    }
} dataHomeCleanup;

const std::string sha = std::string(64, 'b');
// The text is put together by hand instead of dumped from a json object because digest and
// signature cover the exact bytes. Nothing is escaped, so tag and channel must not hold quotes or
// backslashes.
std::string manifest(const std::string& tag, int serial, const std::string& channel = "stable", int minApp = 0) {
    return R"({"channel":")" + channel + R"(","tag":")" + tag + R"(","serial":)" + std::to_string(serial) +
           R"(,"min_app":)" + std::to_string(minApp) + R"(,"code_urls":["https://example.org/a.tgz"],"code_sha256":")" +
           sha + "\"}";
}
// The baseline that parse and active compare against: tag v1.2.0 with serial 1. The tags and
// serials in the tests are chosen relative to it.
const std::string shipped = manifest("v1.2.0", 1);

// Gives each test its own folder, signing key and empty store. The store's path is built from tmp,
// so tmp has to stay declared before it. put signs the same text that it parses, which is why
// digest(body) is also the name of the folder the store keeps it in. m dereferences the parse
// result directly, so bodies given to it must be valid manifests.
struct Fixture : ::testing::Test {
    test::TempDir tmp;
    test::TestSigner signer;
    Store store{tmp / "channel"};
    Manifest m(const std::string& body) { return *parse(body, json::parse(shipped)); }
    bool put(const std::string& body) { return store.accept(m(body), signer.signBase64(body)); }
    std::string digest(const std::string& body) { return sha256Hex(body); }
    std::string stateText() { return test::readAll(tmp / "channel" / "state.json"); }
};

}  // namespace

TEST_F(Fixture, AcceptKeepsCurrentAndPreviousAndTrashesTheRest) {
    const auto a = manifest("v1.3.0", 2), b = manifest("v1.4.0", 3), c = manifest("v1.5.0", 4);
    ASSERT_TRUE(put(a));
    // With no previous manifest the key is left out of the file altogether, not written as null.
    EXPECT_EQ(json::parse(stateText()), (json{{"current", digest(a)}, {"quarantined", json::array()}}));
    // Accepting the current manifest a second time succeeds but must not push it into the previous
    // slot, or the fallback would point at the same manifest.
    ASSERT_TRUE(put(a));
    EXPECT_EQ(store.state(), (Store::State{digest(a), std::nullopt, {}}));

    const fs::path dir = tmp / "channel";
    // Three things the store did not write: a stray folder with a name as long as a digest, which
    // has to go, the rollback folder, which has to stay, and a left over temporary file, which
    // must not block the next state write.
    test::writeFile(dir / std::string(64, 'z') / "x", "stray");
    test::writeFile(dir / "rollback" / "state.json", "{}");
    test::writeFile(dir / "state.json.tmp", "left over");
    ASSERT_TRUE(put(b));
    ASSERT_TRUE(put(c));
    // After a, b and c the store holds c as current and b as previous. The first one, a, has
    // dropped out of both slots, so its folder leaves the store and turns up in the trash with its
    // content.
    EXPECT_EQ(store.state(), (Store::State{digest(c), digest(b), {}}));
    EXPECT_FALSE(fs::exists(dir / digest(a)));
    EXPECT_FALSE(fs::exists(dir / std::string(64, 'z')));
    EXPECT_TRUE(fs::exists(dataHome / "Trash" / "files" / digest(a) / "channel.json"));
    EXPECT_TRUE(fs::exists(dir / "rollback" / "state.json"));
    EXPECT_EQ(test::readAll(dir / digest(c) / "channel.json"), c);
    EXPECT_EQ(test::readAll(dir / digest(c) / "channel.json.sig"), signer.signBase64(c));

    std::string upper = digest(c);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char ch) { return char(std::toupper(ch)); });
    EXPECT_TRUE(store.read(digest(c)));
    EXPECT_FALSE(store.read(upper));
    // Dropping three characters and adding "../" gives 3 + 61 = 64 characters again, so a check of
    // the length alone would let this path through.
    EXPECT_FALSE(store.read("../" + digest(c).substr(3)));
}

TEST_F(Fixture, QuarantineFallsBackAndKeepsTheLastTwenty) {
    const auto a = manifest("v1.3.0", 2), b = manifest("v1.4.0", 3);
    ASSERT_TRUE(put(a));
    ASSERT_TRUE(put(b));
    // Quarantining the current manifest b makes the previous one, a, current and leaves the
    // previous slot empty. Doing it again still reports success and does not list the digest
    // twice.
    ASSERT_TRUE(store.quarantine(digest(b)));
    ASSERT_TRUE(store.quarantine(digest(b)));
    EXPECT_EQ(store.state(), (Store::State{digest(a), std::nullopt, {digest(b)}}));

    std::vector<std::string> many;
    // One more than the list can hold. With digest(b) already in it, 22 digests go in and the two
    // oldest fall out: digest(b) and many[0]. That leaves many[1] to many[20], oldest first.
    for (int i = 0; i < 21; ++i) many.push_back(sha256Hex(std::to_string(i)));
    for (const auto& d : many) ASSERT_TRUE(store.quarantine(d));
    auto q = store.state().quarantined;
    ASSERT_EQ(q.size(), 20u);
    EXPECT_EQ(q.front(), many[1]);
    EXPECT_EQ(q.back(), many[20]);
}

TEST_F(Fixture, AFailedStateWriteChangesNothingAndSaysSo) {
    const auto a = manifest("v1.3.0", 2), b = manifest("v1.4.0", 3);
    ASSERT_TRUE(put(a));
    // Puts an entry into the quarantine list, so that the unchanged text compared below covers
    // more than the current digest.
    ASSERT_TRUE(store.quarantine(digest(manifest("v1.9.9", 9))));
    const std::string before = stateText();
    // Clears a plain file of that name first, since a directory cannot be created over it.
    fs::remove(tmp / "channel" / "state.json.tmp");
    fs::create_directories(tmp / "channel" / "state.json.tmp");  // the write cannot happen

    EXPECT_FALSE(put(b));
    EXPECT_FALSE(store.quarantine(digest(a)));
    EXPECT_EQ(stateText(), before);
    // The store's answer has to agree with the file: a is still current although both calls tried
    // to replace it.
    EXPECT_EQ(store.state().current, digest(a));
}

TEST_F(Fixture, ADamagedStateFileKeepsItsQuarantine) {
    const std::string q1 = sha256Hex("failed once"), cur = sha256Hex("current");
    const auto b = manifest("v1.4.0", 3);
    // The text, or a directory in place of the file, is what the store finds before its first
    // accept. quarantineAfter is what must survive, and setAside tells whether the old file is
    // kept under another name. The torn text stops inside the array right after q1, so q1 is still
    // recoverable. A null current counts as an intact file and is not set aside.
    struct Case {
        const char* what;
        std::string text;
        bool directory;
        std::vector<std::string> quarantineAfter;
        bool setAside;
    } cases[] = {
        {"one field of the wrong kind", R"({"current":5,"quarantined":[")" + q1 + R"("]})", false, {q1}, true},
        {"torn file", R"({"current":")" + cur + R"(","quarantined":[")" + q1 + R"(",")", false, {q1}, true},
        {"null current", R"({"current":null,"quarantined":[")" + q1 + R"("]})", false, {q1}, false},
        {"unreadable", "", true, {}, true},
    };
    for (const auto& c : cases) {
        test::TempDir t;
        Store s(t / "channel");
        // The child x makes the directory non-empty, so a plain remove cannot clear it out of the
        // way.
        if (c.directory) fs::create_directories(t / "channel" / "state.json" / "x");
        else test::writeFile(t / "channel" / "state.json", c.text);
        ASSERT_TRUE(s.accept(m(b), signer.signBase64(b))) << c.what;
        Store::State st = s.state();
        EXPECT_EQ(st.current, digest(b)) << c.what;
        EXPECT_EQ(st.quarantined, c.quarantineAfter) << c.what;
        bool aside = false;
        for (const auto& e : fs::directory_iterator(t / "channel"))
            aside |= e.path().filename().string().rfind("state.json.damaged-", 0) == 0;
        EXPECT_EQ(aside, c.setAside) << c.what;
    }
    // Decoding is also checked directly, because the accept above replaces the current digest and
    // would hide whether cur was recovered from the torn text.
    auto torn = Store::decode(R"({"current":")" + cur + R"(","quarantined":[")" + q1 + R"(",")");
    EXPECT_FALSE(torn.complete);
    EXPECT_EQ(torn.state, (Store::State{cur, std::nullopt, {q1}}));
}

TEST_F(Fixture, ActiveReverifiesTheStoredManifest) {
    const auto good = manifest("v1.3.0", 2);
    // Each value names one departure from the good manifest, so a refusal can be traced to a
    // single cause; none is the control that has to stay active.
    enum Damage { none, edited, resigned, otherChannel, needsApp, quarantined, older, isShipped };
    struct Case {
        Damage damage;
        bool active;
    } cases[] = {{none, true},         {edited, false},      {resigned, false}, {otherChannel, false},
                 {needsApp, false},    {quarantined, false}, {older, false},    {isShipped, false}};
    for (const auto& c : cases) {
        test::TempDir t;
        Store s(t / "channel");
        std::string body = good;
        if (c.damage == otherChannel) body = manifest("v1.3.0", 2, "beta");
        if (c.damage == needsApp) body = manifest("v1.3.0", 2, "stable", 101);
        // Serial 2 is still above the shipped serial 1, so it is the lower tag, v1.1.0 against
        // v1.2.0, that rules this one out.
        if (c.damage == older) body = manifest("v1.1.0", 2);
        if (c.damage == isShipped) body = shipped;
        // Stored directly: the store keeps whatever the refresh accepted.
        Manifest mm;
        mm.data = body;
        mm.digest = sha256Hex(body);
        ASSERT_TRUE(s.accept(mm, signer.signBase64(body)));
        const fs::path f = t / "channel" / mm.digest;
        // A trailing space leaves the JSON valid but changes the bytes, so they no longer match
        // the digest or the signature.
        if (c.damage == edited) test::writeFile(f / "channel.json", body + " ");
        if (c.damage == resigned) test::writeFile(f / "channel.json.sig", test::TestSigner().signBase64(body));
        // Quarantine takes the manifest out of the current slot, so it is accepted again. Without
        // that, active would find nothing current and the case would not test the quarantine list.
        if (c.damage == quarantined) ASSERT_TRUE(s.quarantine(mm.digest) && s.accept(mm, signer.signBase64(body)));
        // App version 100 is one below the 101 that the needsApp manifest asks for.
        auto a = s.active(shipped, signer.publicKey(), 100);
        EXPECT_EQ(a.has_value(), c.active) << int(c.damage);
        if (a) {
            EXPECT_EQ(a->url, f / "channel.json");
            EXPECT_EQ(a->manifest.tag, "v1.3.0");
        }
    }
}
