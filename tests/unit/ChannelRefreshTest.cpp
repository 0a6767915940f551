// One channel refresh against a real channel server on 127.0.0.1: fetch, judge, store, log.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <regex>

#include "support/CannedHttp.hpp"
#include "support/Files.hpp"
#include "support/TempDir.hpp"
#include "support/TestSigner.hpp"
#include "updates/ChannelStore.hpp"
#include "updates/CheapGet.hpp"

using namespace ambrelle;
using namespace ambrelle::RemoteChannel;
using test::CannedHttp;
namespace fs = std::filesystem;

namespace {

// Must stay above shipped: globals in one file are built in order, and shipped calls manifest(),
// which reads this string.
const std::string sha = std::string(64, 'c');
std::string manifest(const std::string& tag, int serial) {
    return R"({"channel":"stable","tag":")" + tag + R"(","serial":)" + std::to_string(serial) +
           R"(,"min_app":0,"code_urls":["https://example.org/a.tgz"],"code_sha256":")" + sha + "\"}";
}
// The baseline for each run: v1.3.0 counts as newer than this, v1.1.0 as a downgrade.
const std::string shipped = manifest("v1.2.0", 1);

// Serves files from a map that tests change between runs, so the lock covers both the handler and
// the changes. The mutex and the map are declared before http and so are destroyed after it, which
// keeps them alive while the handler can still be called.
struct Server {
    std::mutex mu;
    std::map<std::string, CannedHttp::Answer> files;
    CannedHttp http{[this](const CannedHttp::Seen& r) {
        std::lock_guard<std::mutex> g(mu);
        auto it = files.find(r.path);
        if (it == files.end()) return CannedHttp::Answer(404);
        // Comes before the ETag check, so a file set to 503 answers 503 even to a client that
        // already knows its body.
        if (it->second.status != 200) return CannedHttp::Answer(it->second.status, "busy");
        auto inm = r.headers.find("if-none-match");
        // The quotes are part of an ETag, so they are compared too.
        if (inm != r.headers.end() && inm->second == "\"" + sha256Hex(it->second.body) + "\"")
            return CannedHttp::Answer(304);
        return CannedHttp::Answer(it->second.status, r.method == "HEAD" ? "" : it->second.body,
                                  "ETag: \"" + sha256Hex(it->second.body) + "\"\r\n");
    }};
    void put(const std::string& path, const std::string& body, int status = 200) {
        std::lock_guard<std::mutex> g(mu);
        // emplace leaves an existing key alone, so without the erase a second put would keep
        // serving the old body.
        files.erase(path);
        files.emplace(path, CannedHttp::Answer(status, body));
    }
    void drop(const std::string& path) {
        std::lock_guard<std::mutex> g(mu);
        files.erase(path);
    }
    std::string url() { return "http://127.0.0.1:" + std::to_string(http.port()) + "/app/channel.json"; }
};

struct Refresh : ::testing::Test {
    test::TempDir tmp;
    test::TestSigner signer;
    Server server;
    Store store{tmp / "channel"};
    // The shared instance outlives a single test. Clearing it makes the first request of a test a
    // plain GET, whatever ran before.
    void SetUp() override { CheapGet::shared().forget(); }
    // Signs the exact bytes that are served. Tests that need a mismatch replace one of the two
    // files afterwards.
    void publish(const std::string& body) {
        server.put("/app/channel.json", body);
        server.put("/app/channel.json.sig", signer.signBase64(body));
    }
    // The app build is fixed at 100, and may answers whether an accepted manifest can be stored.
    Outcome run(bool may = true) {
        return refresh(server.url(), store, signer.publicKey(), shipped, 100, makeSession(6, 12), [may] { return may; });
    }
};

}  // namespace

TEST_F(Refresh, FetchFailuresAreOfflineNamingTheHost) {
    const Outcome offline = Outcome::offline("could not fetch 127.0.0.1");
    EXPECT_EQ(run(), offline);  // nothing published: 404
    EXPECT_EQ(server.http.requests().back(), "GET /app/channel.json");
    EXPECT_EQ(run(), offline);
    // After a miss the next run asks with HEAD. The manifest comes first, so the signature is not
    // requested when it fails.
    EXPECT_EQ(server.http.requests().back(), "HEAD /app/channel.json");

    server.put("/app/channel.json", manifest("v1.3.0", 2));
    EXPECT_EQ(run(), offline);  // its signature is missing
    // One byte over the limit and correctly signed, so size is what stops it.
    publish(std::string(maxManifestBytes + 1, ' '));
    EXPECT_EQ(run(), offline);
    publish(manifest("v1.3.0", 2));
    // An oversized signature file counts as a failed fetch, not as a bad signature.
    server.put("/app/channel.json.sig", std::string(1025, 'A'));
    EXPECT_EQ(run(), offline);
    server.put("/app/channel.json", manifest("v1.3.0", 2), 503);
    EXPECT_EQ(run(), offline);
    EXPECT_EQ(store.state(), Store::State{});
}

TEST_F(Refresh, AcceptStoreThenUnchangedFromNotModified) {
    const std::string body = manifest("v1.3.0", 2);
    publish(body);
    // The verdict is the same whether or not storing is permitted; only the state differs.
    EXPECT_EQ(run(false), Outcome::accepted("v1.3.0", sha256Hex(body)));
    EXPECT_EQ(store.state(), Store::State{});  // withheld: nothing stored
    EXPECT_EQ(run(true), Outcome::accepted("v1.3.0", sha256Hex(body)));
    EXPECT_EQ(store.state().current, sha256Hex(body));
    EXPECT_EQ(run(), Outcome::unchanged());  // both files answer 304 and are judged again
    auto heads = server.http.seen();
    EXPECT_EQ(heads.back().headers.count("if-none-match"), 1u);
    EXPECT_EQ(heads.back().headers.at("user-agent"), userAgent());

    // A stored manifest edited on disk no longer counts: the fetch is judged against the shipped one.
    test::writeFile(tmp / "channel" / sha256Hex(body) / "channel.json", manifest("v9.0.0", 99));
    // The folder is named after the digest of its manifest, which the edited file no longer
    // matches. Had v9.0.0 been believed, v1.3.0 would be a downgrade.
    EXPECT_EQ(run(), Outcome::accepted("v1.3.0", sha256Hex(body)));
}

TEST_F(Refresh, RefusalsStoreNothingAndAFailedSaveIsOffline) {
    // Serial 5 is above the shipped 1, but the lower version decides.
    publish(manifest("v1.1.0", 5));
    EXPECT_EQ(run(), Outcome::rejected(Reason::downgrade));
    // A new signer has its own key. The body is unchanged, so the verdict moving from downgrade to
    // bad signature shows that the signature is judged first.
    server.put("/app/channel.json.sig", test::TestSigner().signBase64(manifest("v1.1.0", 5)));
    EXPECT_EQ(run(), Outcome::rejected(Reason::badSignature));
    EXPECT_EQ(store.state(), Store::State{});

    // A directory sitting where the temporary state file goes makes the save fail, so an otherwise
    // acceptable manifest ends as offline.
    fs::create_directories(tmp / "channel" / "state.json.tmp");
    publish(manifest("v1.4.0", 2));
    EXPECT_EQ(run(), Outcome::offline("could not save the manifest"));
    EXPECT_EQ(store.state(), Store::State{});
}

TEST(ChannelLog, LinesOfTimeVersionAndMessage) {
    test::TempDir tmp;
    log("kept the last good pin: bad signature", tmp / "logs");
    log("available Studio v1.3.0 (0123456789ab)", tmp / "logs");
    const std::string text = test::readAll(tmp / "logs" / "channel.log");
    const std::string v = appVersion();
    // regex_match must cover the whole text, so this also proves that the second call appended and
    // that nothing else was written. The logs folder did not exist before the first call.
    EXPECT_TRUE(std::regex_match(text, std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ app " + v +
                                                  " kept the last good pin: bad signature\n"
                                                  "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ app " + v +
                                                  " available Studio v1\\.3\\.0 \\(0123456789ab\\)\n")))
        << text;
}
