/*
 * Checks how expected model file sizes are gathered from several sources into one table, where an
 * earlier source wins. The fixture's load lists the store as it is at that moment, so files
 * written beforehand count. Sizes declared by the caller come before manifests in the store, and
 * those before the description and mirror catalogue in the code folder, which findCodeDir locates.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "setup/ModelSizes.hpp"
#include "support/Files.hpp"
#include "support/TempDir.hpp"

namespace fs = std::filesystem;
using namespace ambrelle::ModelStore;
using ambrelle::test::TempDir;
using ambrelle::test::writeFile;

namespace {

struct Sizes : ::testing::Test {
    TempDir tmp;
    fs::path home = tmp / "home";
    fs::path store = tmp / "store";
    SizeTable load(std::map<std::string, std::int64_t> declared = {}, std::optional<fs::path> code = std::nullopt) {
        return loadSizeTable(store, entries(store), home, code, declared);
    }
};

}  // namespace

TEST_F(Sizes, SourcesInOrderFirstValueWins) {
    // Lines hold a size, a tab and a path relative to the marker's folder; a size of 0 is not
    // recorded.
    writeFile(store / ".ambrelle_complete", "1024\tsub/file.bin\nnot a line\n0\tzero.bin\n-5\tneg.bin\n12x\tbad\n");
    writeFile(store / "x" / ".ambrelle_complete", "1024\tsub/file.bin\n");
    writeFile(store / "ltx" / "ambrelle_quant_manifest.json",
              R"({"files": {"a.bin": {"bytes": 10}, "zero.bin": {"bytes": 0}, "b.bin": {"bytes": 99}}})");
    // The key drops the first part of local_dir, so mlx_models/ltx with a.bin becomes ltx/a.bin;
    // repo_id gives a second key, models--org--name/a.bin.
    writeFile(home / "app" / "current" / "required_files.json", R"({
        "repos": [
          {"local_dir": "mlx_models/ltx", "repo_id": "org/name",
           "file_sizes": {"zero.bin": 7, "a.bin": 11},
           "files": ["w.safetensors", "both.json"], "sidecars": ["both.json", "note.txt"]}
        ]})");
    writeFile(home / "app" / "current" / "scripts" / "hf_mirror_catalog.json", R"({"repos": {
        "org/name": {"files": [{"path": "a.bin", "size": 12, "blob": "deadbeef"}, {"path": "c.bin", "size": 0}]}}})");

    auto t = load({{"ltx/b.bin", 5}, {"ignored", 0}, {"neg", -1}});
    EXPECT_EQ(t.exactByRel.at("sub/file.bin"), 1024);
    EXPECT_EQ(t.exactByRel.at("x/sub/file.bin"), 1024);
    EXPECT_EQ(t.exactByRel.count("zero.bin"), 0u);
    EXPECT_EQ(t.exactByRel.count("ignored"), 0u);
    EXPECT_EQ(t.exactByRel.at("ltx/b.bin"), 5);        // declared beats the manifest
    EXPECT_EQ(t.exactByRel.at("ltx/a.bin"), 10);       // the manifest beats the code folder
    EXPECT_EQ(t.exactByRel.at("ltx/zero.bin"), 7);     // a 0 in the manifest leaves it to later sources
    EXPECT_EQ(t.exactByRepoPath.at("models--org--name/a.bin"), 11);  // description beats the mirror
    EXPECT_EQ(t.exactByBlob.at("deadbeef"), 12);
    EXPECT_EQ(t.exactByRepoPath.count("models--org--name/c.bin"), 0u);
    EXPECT_EQ(t.minByRel.at("ltx/w.safetensors"), 1024);  // the default minimum
    EXPECT_EQ(t.minByRel.at("ltx/both.json"), 1024);      // files first, then sidecars
    EXPECT_EQ(t.minByRel.at("ltx/note.txt"), 1);
    EXPECT_EQ(t.minByRepoPath.at("models--org--name/note.txt"), 1);
}

TEST_F(Sizes, WithoutACodeFolderOnlyDeclarationsAndMarkersCount) {
    writeFile(store / ".ambrelle_complete", "3\tm.bin\n");
    writeFile(home / "app" / "current" / "unrelated.json", "{}");
    auto t = load({{"d.bin", 4}});
    // The two are m.bin from the marker and d.bin from the caller: app/current has no
    // required_files.json, so it does not count as a code folder.
    EXPECT_EQ(t.exactByRel.size(), 2u);
    EXPECT_TRUE(t.minByRel.empty());
    writeFile(store / "broken" / "ambrelle_quant_manifest.json", "{not json");
    // The malformed manifest is passed over without an exception, leaving m.bin.
    EXPECT_EQ(load().exactByRel.size(), 1u);
}

TEST_F(Sizes, FindsTheCodeFolder) {
    const fs::path explicitDir = tmp / "explicit";
    fs::create_directories(explicitDir);
    EXPECT_EQ(findCodeDir(home, explicitDir), std::nullopt);
    writeFile(home / "app" / "old" / "required_files.json", "{}");
    // The pause gives the folders different modification times, so that the later one can be told
    // apart.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    writeFile(home / "app" / "new" / "required_files.json", "{}");
    // Written last, so it would win by age if hidden folders were considered.
    writeFile(home / "app" / ".hidden" / "required_files.json", "{}");
    EXPECT_EQ(findCodeDir(home, std::nullopt), home / "app" / "new");
    writeFile(home / "app" / "current" / "required_files.json", "{}");
    EXPECT_EQ(findCodeDir(home, explicitDir), home / "app" / "current");
    // Here min_size_bytes replaces the default minimum of 1024 for listed files.
    writeFile(explicitDir / "required_files.json", R"({"min_size_bytes": 5, "repos": [{"local_dir": "q", "files": ["f"]}]})");
    EXPECT_EQ(findCodeDir(home, explicitDir), explicitDir);
    EXPECT_EQ(load({}, explicitDir).minByRel.at("q/f"), 5);
    EXPECT_EQ(repoKey("org/sub/name"), "models--org--sub--name");
}
