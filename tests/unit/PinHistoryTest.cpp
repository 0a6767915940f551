// The signed version history, pruning of studio folders, and the pin store with its switch that
// keeps the earlier pin whenever the new one cannot be written whole.
#include <gtest/gtest.h>

#include "support/Files.hpp"
#include "support/TempDir.hpp"
#include "support/TestSigner.hpp"
#include "updates/PinHistory.hpp"

#include <nlohmann/json.hpp>

using namespace ambrelle;
using namespace ambrelle::PinHistory;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Sixty-four hex digits, the length of a SHA-256 digest. These tests download nothing, so the
// value needs only the right form.
const std::string sha = std::string(64, 'e');
// A minimal pin whose tag also names its archive. The defaults give an entry the tests expect to
// be accepted: the same channel as the shipped pin and no minimum app. With the app number 100
// used below, a minApp of 1 passes and 500 is too new.
json pin(const std::string& tag, int minApp = 0, const std::string& channel = "stable") {
    return {{"channel", channel}, {"tag", tag}, {"serial", 1}, {"min_app", minApp},
            {"code_urls", {"https://example.org/" + tag + ".tgz"}}, {"code_sha256", sha}};
}
// The pin that stands for the one bundled with the app. Entries on both sides of v1.2.0 are
// expected in the list, so this tag is no upper limit.
const std::string shipped = pin("v1.2.0").dump();

// Returns the exact text to be signed. Sign and pass on this same string, since a fresh dump with
// other spacing would be other bytes.
std::string history(const json& versions, const json& channel = "stable") {
    return json{{"channel", channel}, {"versions", versions}}.dump();
}

}  // namespace

// One correctly signed body mixes usable and unusable entries. A bad entry is dropped by itself
// and the rest are still offered, while a bad signature or shape refuses the whole request.
TEST(PinHistory, EntriesAndRefusals) {
    test::TestSigner signer, other;
    // Four of the nine entries survive. The others fall out for a pin with another tag (v1.8.0
    // holds v1.7.0), another channel, a minimum app of 500 against 100, a tag that is a number,
    // and a pin that is a string. A date that is not a string merely becomes empty.
    const std::string good = history(json::array({
        {{"tag", "v1.2.3"}, {"pin", pin("v1.2.3")}, {"date", "2026-01-01"}},
        {{"tag", "v1.10.0"}, {"pin", pin("v1.10.0")}},
        {{"tag", "v1.9.0"}, {"pin", pin("v1.9.0")}, {"date", 5}},
        {{"tag", "v1.9.0"}, {"pin", pin("v1.9.0", 1)}},
        {{"tag", "v1.8.0"}, {"pin", pin("v1.7.0")}},
        {{"tag", "v1.6.0"}, {"pin", pin("v1.6.0", 0, "beta")}},
        {{"tag", "v1.5.0"}, {"pin", pin("v1.5.0", 500)}},
        {{"tag", 7}, {"pin", pin("v1.4.0")}},
        {{"tag", "v1.3.0"}, {"pin", "not an object"}},
    }));
    auto all = entries(good, signer.signBase64(good), signer.publicKey(), shipped, 100);
    ASSERT_TRUE(all.value);
    std::vector<std::string> tags;
    for (const auto& e : *all.value) tags.push_back(e.tag + "/" + e.date + "/" + std::to_string(e.minApp));
    // Version parts compare as numbers, newest first: 10 comes before 9, where text order would
    // put v1.9.0 on top. The two v1.9.0 entries both stay, in the order they were listed.
    EXPECT_EQ(tags, (std::vector<std::string>{"v1.10.0//0", "v1.9.0//0", "v1.9.0//1", "v1.2.3/2026-01-01/0"}));
    EXPECT_EQ(all.value->front().pin, pin("v1.10.0").dump(2));

    // With a repeated tag the first listed entry wins, here the one with minimum app 0.
    auto picked = pick("v1.9.0", good, signer.signBase64(good), signer.publicKey(), shipped, 100);
    ASSERT_TRUE(picked.value);
    EXPECT_EQ(picked.value->minApp, 0);

    // The history is on beta and its one entry needs app 500. Asking for v1.5.0 reports the old
    // app and asking for v1.4.0 reports the channel, so the app check for the requested tag comes
    // before the channel check.
    const std::string otherChannel = history(json::array({{{"tag", "v1.5.0"}, {"pin", pin("v1.5.0", 500)}}}), "beta");
    const std::string empty = history(json::array());
    struct Case {
        const char* what;
        std::string body, sig, tag;
        Refusal want;
    } cases[] = {
        {"other key", good, other.signBase64(good), "v1.9.0", Refusal::badSignature},
        {"needs a newer app first", good, signer.signBase64(good), "v1.5.0", Refusal::appTooOld},
        {"needs a newer app on another channel", otherChannel, signer.signBase64(otherChannel), "v1.5.0", Refusal::appTooOld},
        {"other channel", otherChannel, signer.signBase64(otherChannel), "v1.4.0", Refusal::wrongChannel},
        {"not listed", empty, signer.signBase64(empty), "v1.2.3", Refusal::notListed},
        {"left out", good, signer.signBase64(good), "v1.8.0", Refusal::notListed},
        {"malformed", "[]", signer.signBase64("[]"), "v1.2.3", Refusal::malformed},
    };
    // The malformed and empty bodies carry valid signatures, so their refusals come from the
    // content and not from the signature.
    for (const auto& c : cases) {
        auto r = pick(c.tag, c.body, c.sig, signer.publicKey(), shipped, 100);
        EXPECT_FALSE(r.value) << c.what;
        EXPECT_EQ(r.refusal, c.want) << c.what << ": " << rawValue(r.refusal);
    }
}

TEST(PinHistory, FoldersToPrune) {
    const std::vector<std::string> names{"current", "v1.0.0", "v1.1.0", "v1.2.0", "v2.0.0", "notes", "v01.2.0"};
    // With v1.2.0 in force, v1.1.0 stays as the nearest earlier version, while older and newer
    // ones go. v01.2.0 is a different folder name and gets no protection from v1.2.0. Names that
    // are not versions are left alone.
    EXPECT_EQ(foldersToPrune(names, "v1.2.0", {}), (std::vector<std::string>{"v01.2.0", "v1.0.0", "v2.0.0"}));
    // Folders in the last argument are spared even when they would otherwise go.
    EXPECT_EQ(foldersToPrune(names, "v1.2.0", {"v2.0.0", "v1.0.0"}), (std::vector<std::string>{"v01.2.0"}));
    // When the version in force cannot be read as one, nothing is pruned.
    EXPECT_EQ(foldersToPrune(names, "unknown", {}), std::vector<std::string>{});
}

TEST(PinHistory, ChooseSwitchesWholeOrNotAtAll) {
    test::TempDir tmp;
    test::TestSigner signer;
    const std::string h = history(json::array({{{"tag", "v1.1.0"}, {"pin", pin("v1.1.0")}},
                                               {{"tag", "v1.0.0"}, {"pin", pin("v1.0.0")}}}));
    const std::string sig = signer.signBase64(h);
    const std::string bundled = pin("v1.0.0").dump();
    // Dereferences the result unchecked, so use it only with tags listed in h.
    auto e = [&](const std::string& tag) { return *pick(tag, h, sig, signer.publicKey(), bundled, 100).value; };
    Store store(tmp / "channel" / "rollback");

    ASSERT_TRUE(store.choose(e("v1.1.0"), "v1.2.0", h, sig, 1000.5));
    EXPECT_EQ(store.state(), (Store::State{"v1.1.0", "v1.2.0", 1000.5}));
    auto a = store.active(bundled, signer.publicKey(), 100);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->tag, "v1.1.0");
    // The active pin is handed out as a file, which must hold the entry's pin text byte for byte.
    EXPECT_EQ(test::readAll(a->url), e("v1.1.0").pin);

    // A second pin that cannot be written whole leaves the first one in force.
    fs::create_directories(tmp / "channel" / "rollback" / ".state.json.new" / "x");
    // The folder made above occupies the name of the new state file, and its child x keeps a plain
    // remove from clearing it.
    EXPECT_FALSE(store.choose(e("v1.0.0"), "v1.2.0", h, sig, 2000));
    a = store.active(bundled, signer.publicKey(), 100);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->tag, "v1.1.0");
    fs::remove_all(tmp / "channel" / "rollback" / ".state.json.new");
    // The same call succeeds once the folder is gone, which shows that it alone caused the
    // refusal.
    ASSERT_TRUE(store.choose(e("v1.0.0"), "v1.2.0", h, sig, 2000));
    EXPECT_EQ(store.active(bundled, signer.publicKey(), 100)->tag, "v1.0.0");
    for (const auto& entry : fs::directory_iterator(tmp / "channel" / "rollback"))
        EXPECT_EQ(entry.path().filename().string()[0] == '.', false) << entry.path();

    // Any changed byte ends the rollback.
    for (const char* name : {"channel.json", "history.json"}) {
        const fs::path p = tmp / "channel" / "rollback" / name;
        const std::string before = test::readAll(p);
        // A trailing space leaves the JSON valid, so a parser would not notice it; the bytes
        // themselves must be compared. The original is put back afterwards so that the second file
        // is tested alone.
        test::writeFile(p, before + " ");
        EXPECT_FALSE(store.active(bundled, signer.publicKey(), 100)) << name;
        test::writeFile(p, before);
    }
    // Valid JSON that lacks one of the three state values counts as no state at all.
    test::writeFile(tmp / "channel" / "rollback" / "state.json", R"({"tag":"v1.0.0","at":1})");
    EXPECT_FALSE(store.state());
    store.clear();
    EXPECT_FALSE(fs::exists(tmp / "channel" / "rollback" / "channel.json"));

    // A regular file as the parent makes creating the folder fail even for root, which removing
    // write permission would not.
    test::writeFile(tmp / "blocked", "a file where the folder would go");
    Store blocked(tmp / "blocked" / "rollback");
    EXPECT_FALSE(blocked.choose(e("v1.1.0"), "", h, sig, 1));
}
