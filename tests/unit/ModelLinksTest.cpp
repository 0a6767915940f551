/*
 * Exercises the repair of symbolic links that went dangling when a model store moved, using real
 * links in a temporary folder. The fixture lays out a home whose models link leads to a drive
 * folder, plus the record naming the earlier place; a test then plants broken links and calls
 * repairMovedLinks, which returns the repaired and unrepaired lists. The record and a models link
 * that resolves have to be in place before the call, or the repair is skipped. The last test calls
 * two lower-level functions without the fixture.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/AtomicFile.hpp"
#include "setup/ModelLinks.hpp"
#include "setup/ModelSizes.hpp"
#include "support/Files.hpp"
#include "support/TempDir.hpp"

namespace fs = std::filesystem;
using namespace ambrelle;
using namespace ambrelle::ModelStore;
using ambrelle::test::ScopedEnv;
using ambrelle::test::TempDir;
using ambrelle::test::writeFile;
using ambrelle::test::readAll;

namespace {

const std::string hex64(64, 'a');

// A store moved from <home>/models to a drive folder, with the record of that move.
struct Repair : ::testing::Test {
    // Declared first because the paths and environment values below are built from it, and members
    // initialise in declaration order.
    TempDir tmp;
    fs::path home = tmp / "home";
    fs::path store = tmp / "vols" / "T7" / "Ambrelle Models";
    std::string previous = (tmp / "vols" / "Old" / "Ambrelle Models").string();  // an earlier drive
    ScopedEnv roots{"AMBRELLE_VOLUME_ROOTS", (tmp / "vols").string()};
    ScopedEnv account{"HOME", (tmp / "account").string()};

    void SetUp() override {
        fs::create_directories(store);
        fs::create_directories(home);
        fs::create_directory_symlink(store, home / "models");
        writeRecord(previous);
    }
    void writeRecord(const std::string& prev) {
        platform::writeJsonAtomically(record(home), {{"path", store.string()}, {"drive", "T7"},
                                                     {"previous_path", prev}, {"moved_at", "2026-01-01T00:00:00Z"}});
    }
    // The text is stored as given and need not resolve, because create_symlink does not check its
    // target; that is how the dangling links are made.
    void link(const std::string& rel, const std::string& text) {
        fs::create_directories((store / rel).parent_path());
        fs::create_symlink(text, store / rel);
    }
    std::string logText() { return readAll(home / "logs" / "model-links.log"); }
};

}  // namespace

TEST_F(Repair, SkipsWithoutARecordOrADrive) {
    link("a/l", previous + "/gone");
    fs::remove(record(home));
    EXPECT_TRUE(repairMovedLinks(home).skipped);
    writeRecord(previous);
    // For the second skip the record is back, but models now leads to a folder that does not
    // exist, as with an unplugged drive.
    fs::remove(home / "models");
    fs::create_directory_symlink(tmp / "unplugged", home / "models");
    auto r = repairMovedLinks(home);
    EXPECT_TRUE(r.skipped);
    EXPECT_TRUE(r.repaired.empty() && r.unrepaired.empty());
    EXPECT_FALSE(fs::exists(home / "logs" / "model-links.log"));
}

TEST_F(Repair, NothingDanglingWritesNothing) {
    writeFile(store / "ltx" / "m.bin", "x");
    link("a/ok", "../ltx/m.bin");
    auto r = repairMovedLinks(home);
    EXPECT_EQ(r, LinkRepairReport());
    EXPECT_FALSE(fs::exists(home / "logs" / "model-links.log"));
}

TEST_F(Repair, MapsOldTargetsOntoTheMovedStore) {
    writeFile(store / "ltx" / "model.safetensors", "weights");
    writeFile(store / "a" / "b", "ab");
    writeFile(store / "deep" / "f.bin", "deep");
    link("x/old_root", previous + "/ltx/model.safetensors");
    link("x/set_aside", (home / "models.moved-1767139200" / "a" / "b").string());
    // The folder name occurs twice, and the part after the last occurrence counts: deep/f.bin
    // exists in the store, while old/Ambrelle Models/deep/f.bin does not.
    link("x/marker", "/somewhere/Ambrelle Models/old/Ambrelle Models/deep/f.bin");
    link("x/absent", previous + "/not/there.bin");
    auto r = repairMovedLinks(home);
    ASSERT_EQ(r.repaired.size(), 3u);
    std::map<std::string, LinkRepairItem> by;
    for (auto& i : r.repaired) by[i.rel] = i;
    // New targets here are written relative to the link's own folder, x, so they keep working if
    // the store moves again.
    EXPECT_EQ(by["x/old_root"].newTarget, "../ltx/model.safetensors");
    EXPECT_EQ(by["x/old_root"].strategy, "old_root");
    EXPECT_EQ(by["x/old_root"].size, 7);
    EXPECT_EQ(by["x/set_aside"].newTarget, "../a/b");
    EXPECT_EQ(by["x/marker"].newTarget, "../deep/f.bin");
    EXPECT_EQ(readAll(store / "x" / "old_root"), "weights");
    ASSERT_EQ(r.unrepaired.size(), 1u);
    EXPECT_EQ(r.unrepaired[0], (LinkUnrepairedItem{"x/absent", previous + "/not/there.bin", "missing"}));
    EXPECT_FALSE(r.skipped);

    // One line per link, repaired ones in order of repair, then the rest.
    const std::string log = logText();
    EXPECT_NE(log.find("] repaired x/old_root: " + previous + "/ltx/model.safetensors -> ../ltx/model.safetensors (7 bytes, old_root)\n"),
              std::string::npos);
    EXPECT_NE(log.find("] unrepaired x/absent: " + previous + "/not/there.bin (missing)\n"), std::string::npos);
    EXPECT_EQ(log[0], '[');
    // A 20-character timestamp fills positions 1 to 20 after the opening bracket, which puts the
    // closing one at 21.
    EXPECT_EQ(log.substr(21, 2), "] ");
    // Nothing else in the store changed and no temporary links are left.
    for (auto& e : fs::recursive_directory_iterator(store))
        EXPECT_EQ(e.path().filename().string().find(".ambrelle-repair-"), std::string::npos);
}

TEST_F(Repair, CacheLinksFindTheirBlobsAndSizesDecide) {
    writeFile(store / "models--org--name" / "blobs" / hex64, "blob!");
    const fs::path hub = home / "cache" / "HF_HOME" / "hub";
    fs::create_directories(hub / "models--org--name" / "snapshots" / "r1");
    // From snapshots/r1 this text climbs to hub/models--org--name/blobs, which does not exist; the
    // blob lives in the store and has to be found there by name.
    fs::create_symlink("../../blobs/" + hex64, hub / "models--org--name" / "snapshots" / "r1" / "w.bin");

    auto r = repairMovedLinks(home);
    ASSERT_EQ(r.repaired.size(), 1u);
    EXPECT_EQ(r.repaired[0].rel, "HF_HOME/hub/models--org--name/snapshots/r1/w.bin");
    EXPECT_EQ(r.repaired[0].strategy, "hf_blob");
    // This link lies outside the store, so its new target is absolute rather than relative.
    EXPECT_EQ(r.repaired[0].newTarget, canonicalPath(store / "models--org--name" / "blobs" / hex64));

    // Each case finds a blob by name and must still refuse it: two candidates are ambiguous even
    // with equal contents, 10 bytes do not match a declared 4, and an empty file is too small.
    struct Case {
        std::string name;
        std::vector<std::string> blobs;  // contents of blobs of that name in the store
        std::map<std::string, std::int64_t> declared;
        std::string reason;
    } cases[] = {
        {"dd", {"same", "same"}, {}, "ambiguous"},
        {"ee", {"0123456789"}, {{"s/snapshots/r/ee", 4}}, "size_mismatch"},  // larger than declared
        {"ff", {""}, {}, "size_mismatch"},                                      // empty: below the minimum
    };
    for (auto& c : cases) {
        const std::string name(40, c.name[0]);  // a hexadecimal blob name
        for (size_t i = 0; i < c.blobs.size(); ++i)
            writeFile(store / ("repo" + std::to_string(i)) / "blobs" / name, c.blobs[i]);
        link("s/snapshots/r/" + c.name, "../../blobs/" + name);
        auto rr = repairMovedLinks(home, std::nullopt, c.declared);
        ASSERT_EQ(rr.unrepaired.size(), 1u) << c.name;
        EXPECT_EQ(rr.unrepaired[0].reason, c.reason) << c.name;
        // Without this removal the link would turn up as unrepaired again in the next case, which
        // expects exactly one.
        fs::remove(store / "s" / "snapshots" / "r" / c.name);
    }
}

TEST_F(Repair, AHubLeadingOutOfTheHomeIsLeftAlone) {
    // A matching blob is present, so the link below could be repaired; the empty lists and the
    // unchanged text show that the hub was not followed.
    writeFile(store / "models--org--name" / "blobs" / hex64, "blob!");
    // The cache hub is a link into Pinokio: its links belong to Pinokio.
    const fs::path elsewhere = tmp / "account" / "pinokio" / "cache" / "hub";
    fs::create_directories(elsewhere / "models--org--name" / "snapshots" / "r1");
    const fs::path theirs = elsewhere / "models--org--name" / "snapshots" / "r1" / "w.bin";
    fs::create_symlink("../../blobs/" + hex64, theirs);
    fs::create_directories(home / "cache" / "HF_HOME");
    fs::create_directory_symlink(elsewhere, home / "cache" / "HF_HOME" / "hub");

    auto r = repairMovedLinks(home);
    EXPECT_TRUE(r.repaired.empty());
    EXPECT_TRUE(r.unrepaired.empty());
    EXPECT_EQ(fs::read_symlink(theirs), "../../blobs/" + hex64);
}

TEST_F(Repair, ALinkThatNeedsAnotherRepairedFirst) {
    writeFile(store / "c" / "file.bin", "content");
    // "a/l2" is tried first and leads to b/l1, which only resolves once b/l1 itself is repaired.
    link("a/l2", previous + "/b/l1");
    link("b/l1", previous + "/c/file.bin");
    auto r = repairMovedLinks(home);
    ASSERT_EQ(r.repaired.size(), 2u);
    EXPECT_EQ(r.repaired[0].rel, "b/l1");
    EXPECT_EQ(r.repaired[1].rel, "a/l2");
    // The target is the file at the end of the chain, not ../b/l1, so a/l2 no longer depends on
    // the other link.
    EXPECT_EQ(r.repaired[1].newTarget, "../c/file.bin");
    EXPECT_TRUE(r.unrepaired.empty());
}

TEST_F(Repair, RelativeLinksLeavingTheStore) {
    // Written at the old place as ../../pinokio/..., which reached the account's Pinokio folder.
    writeFile(tmp / "account" / "pinokio" / "lora.bin", "lora");
    fs::create_directories(home / "x");
    previous = (tmp / "account" / "old" / "models").string();
    writeRecord(previous);
    // From account/old/models/sub, three steps up reach account, where pinokio/lora.bin exists.
    // From the moved store they reach vols, where it does not, so the old place recorded in
    // previous_path is needed to resolve the text.
    link("sub/lora", "../../../pinokio/lora.bin");
    auto r = repairMovedLinks(home);
    ASSERT_EQ(r.repaired.size(), 1u);
    EXPECT_EQ(r.repaired[0].strategy, "external");
    EXPECT_EQ(r.repaired[0].newTarget, canonicalPath(tmp / "account" / "pinokio" / "lora.bin"));
}

TEST(ModelLinksParts, MarkersAndReplacement) {
    // The suffix must be non-empty and free of .. parts, since a path built from it could
    // otherwise lead out of the store.
    struct Case {
        std::string path, marker;
        std::optional<std::string> want;
    } cases[] = {
        {"/a/models/x/y", "/models/", "x/y"},
        {"/a/models/x/models/z", "/models/", "z"},
        {"/a/models/", "/models/", std::nullopt},
        {"/a/models/..", "/models/", std::nullopt},
        {"/a/models/../b", "/models/", std::nullopt},
        {"/a/b", "/models/", std::nullopt},
    };
    for (auto& c : cases) EXPECT_EQ(suffixAfterLastMarker(c.path, c.marker), c.want) << c.path;

    TempDir tmp;
    writeFile(tmp / "real", "r");
    // The link starts out dangling, which replacement requires; a successful call ends that state,
    // so repeating it is refused.
    fs::create_symlink(tmp / "gone", tmp / "l");
    EXPECT_FALSE(replaceBrokenSymlink(tmp / "l", (tmp / "also-gone").string()));  // must resolve
    EXPECT_TRUE(replaceBrokenSymlink(tmp / "l", (tmp / "real").string()));
    EXPECT_FALSE(replaceBrokenSymlink(tmp / "l", (tmp / "real").string()));  // no longer dangling
    EXPECT_FALSE(replaceBrokenSymlink(tmp / "real", "x"));                    // not a link
}
