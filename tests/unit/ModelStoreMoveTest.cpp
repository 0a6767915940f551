/*
 * Moves a small model store between a temporary home and drive folders and checks contents, links,
 * record and journal afterwards. A move has two halves: copyAll copies and verifies while the home
 * still uses the old store, and finish then switches the home over and clears up. Failures in the
 * first half therefore leave the location unchanged. After a switch that was cut short, recover
 * uses the journal to undo or complete it. For comparisons, snapshot turns a folder into a map of
 * paths and contents.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "platform/AtomicFile.hpp"
#include "setup/ModelStoreMove.hpp"
#include "support/Files.hpp"
#include "support/MoveHome.hpp"
#include "support/TempDir.hpp"

namespace fs = std::filesystem;
using namespace ambrelle;
using namespace ambrelle::ModelStore;
using ambrelle::test::ScopedEnv;
using ambrelle::test::TempDir;
using ambrelle::test::writeFile;
using ambrelle::test::readAll;

namespace {

// rel -> contents of every file, "-> text" for links, "/" for folders.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto& e : entries(root)) {
        if (e.kind == Kind::file) out[e.rel] = readAll(root / e.rel);
        else if (e.kind == Kind::link) out[e.rel] = "-> " + e.linkTo.value_or("?");
        else out[e.rel] = "/";
    }
    return out;
}

struct Move : test::MoveHome {
    Move() : MoveHome(3 * 1024 * 1024 + 7) {}

    void SetUp() override {
        MoveHome::SetUp();
        writeFile(models / "._sidecar", "resource fork stand-in");
        fs::create_directories(models / "hub" / "snapshots" / "r1");
        // One link stays within the store, climbing from hub/snapshots/r1 to hub/blobs/abc, and
        // the next leads out of it, because a move treats the two differently.
        fs::create_symlink("../../blobs/abc", models / "hub" / "snapshots" / "r1" / "weights");
        writeFile(tmp / "outside" / "lora.bin", "outside file");
        fs::create_symlink(tmp / "outside" / "lora.bin", models / "lora");
        fs::create_directories(models / "empty");
    }

    fs::path drive(const std::string& name) {
        fs::create_directories(vols / name);
        return destination(vols / name);
    }
};

}  // namespace

TEST_F(Move, ToADriveAndBackKeepsEveryFile) {
    const auto before = snapshot(models);
    const fs::path t7 = drive("T7");
    EXPECT_EQ(moveTo(t7), std::nullopt);

    EXPECT_EQ(location(home), Location::drive(t7));
    auto after = snapshot(t7);
    EXPECT_EQ(after.at("ltx/model.safetensors"), before.at("ltx/model.safetensors"));
    EXPECT_EQ(after.at("._sidecar"), "resource fork stand-in");
    // A link inside the store stays relative; one to a file outside points at it absolutely.
    EXPECT_EQ(after.at("hub/snapshots/r1/weights"), "-> ../../blobs/abc");
    EXPECT_EQ(after.at("lora"), "-> " + canonicalPath(tmp / "outside" / "lora.bin"));
    // Equal counts show that no entry was lost or added, the empty folder and the links included.
    EXPECT_EQ(after.size(), before.size());

    auto rec = nlohmann::json::parse(readAll(record(home)));
    EXPECT_EQ(rec["path"], t7.string());
    EXPECT_EQ(rec["drive"], "T7");
    EXPECT_EQ(rec["previous_path"], models.string());
    EXPECT_EQ(rec["moved_at"].get<std::string>().size(), 20u);
    // The set-aside folder is gone, and so is the journal.
    for (auto& e : fs::directory_iterator(home)) {
        EXPECT_EQ(e.path().filename().string().rfind("models.moved-", 0), std::string::npos);
        EXPECT_NE(e.path().filename(), journal(home).filename());
    }

    // Back to this Mac: a real folder again, the drive keeps its copy, the record goes.
    const fs::path src = source(home);
    // The copy goes to a separate incoming folder because models is still the link in use; finish
    // then puts it in that link's place.
    copyAll(src, incoming(home), {}, {});
    EXPECT_EQ(finish(incoming(home), src, home), std::nullopt);
    EXPECT_EQ(location(home), Location::thisMac());
    EXPECT_FALSE(isLink(models));
    EXPECT_EQ(snapshot(models).at("ltx/model.safetensors"), before.at("ltx/model.safetensors"));
    EXPECT_TRUE(fs::exists(t7 / "ltx" / "model.safetensors"));
    EXPECT_FALSE(fs::exists(record(home)));
    EXPECT_FALSE(fs::exists(incoming(home)));
}

TEST_F(Move, DriveToDriveRemovesTheFirstCopy) {
    const fs::path a = drive("A"), b = drive("B");
    moveTo(a);
    EXPECT_EQ(moveTo(b), std::nullopt);
    EXPECT_EQ(location(home), Location::drive(b));
    // Unlike a move back to the Mac, a move between drives removes the copy it left.
    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(readAll(b / "ltx" / "config.json"), "{\"a\":1}");
}

TEST_F(Move, NamesThatAreNotUtf8MoveThereAndBack) {
    const auto before = snapshot(models);
    // The byte 0xff cannot occur in UTF-8, and JSON text needs UTF-8, so this path cannot go into
    // the record as plain text. The literal is split because \xff7 would be read as one longer
    // escape.
    const fs::path odd = drive("T\xff" "7");
    EXPECT_EQ(moveTo(odd), std::nullopt);
    EXPECT_EQ(location(home), Location::drive(odd));
    EXPECT_EQ(snapshot(odd), before);
    EXPECT_TRUE(fs::exists(record(home)));
    EXPECT_FALSE(fs::exists(journal(home)));
    // A destination of incoming(home) means a move back to this Mac.
    EXPECT_EQ(moveTo(incoming(home)), std::nullopt);
    EXPECT_EQ(location(home), Location::thisMac());
    EXPECT_EQ(snapshot(models), before);
}

TEST_F(Move, StoppedMoveResumesAndSkipsOnlyIdenticalFiles) {
    const fs::path t7 = drive("T7");
    int calls = 0;
    // The stop callback turns true after the first progress report, so copyAll throws partway;
    // without finish, the home still uses its own folder.
    EXPECT_THROW(copyAll(models, t7, [&](std::int64_t, std::int64_t) { ++calls; }, [&] { return calls >= 1; }),
                 MoveError);
    EXPECT_EQ(location(home), Location::thisMac());
    EXPECT_TRUE(fs::exists(models / "ltx" / "model.safetensors"));

    // Same size, different bytes at the destination: copied again, not skipped.
    writeFile(t7 / "ltx" / "config.json", "{\"b\":2}");
    writeFile(t7 / "._sidecar", "resource fork stand-in");  // identical: skipped
    std::int64_t firstDone = -1, total = 0;
    copyAll(models, t7, [&](std::int64_t d, std::int64_t t) {
        // The first report shows what was skipped: 22 bytes for the sidecar. Had the 7 bytes of
        // config.json been skipped as well, it would be 29.
        if (firstDone < 0) firstDone = d;
        total = t;
    }, {});
    EXPECT_EQ(readAll(t7 / "ltx" / "config.json"), "{\"a\":1}");
    EXPECT_EQ(firstDone, static_cast<std::int64_t>(std::string("resource fork stand-in").size()));
    EXPECT_EQ(total, size(models));
    for (auto& e : fs::recursive_directory_iterator(t7))
        EXPECT_EQ(e.path().filename().string().find(".ambrelle-moving"), std::string::npos) << e.path();
}

TEST_F(Move, AFileThatChangesAfterItsCopyFailsTheCheck) {
    const fs::path t7 = drive("T7");
    bool changed = false;
    auto progress = [&](std::int64_t, std::int64_t) {
        // Once the large file is being copied, the small one (copied before it) is altered at the source.
        if (!changed && fs::exists(t7 / "ltx" / "config.json")) {
            // The new text is 7 bytes long, just like {"a":1}, so comparing sizes would miss the
            // change; the check has to look at contents.
            writeFile(models / "ltx" / "config.json", "{\"x\":9}");
            changed = true;
        }
    };
    try {
        copyAll(models, t7, progress, {});
        FAIL() << "the check passed";
    } catch (const MoveError& e) {
        EXPECT_EQ(e.reason, "ltx/config.json did not copy completely.");
    }
    EXPECT_EQ(location(home), Location::thisMac());
}

TEST_F(Move, LinksAtTheDestination) {
    const fs::path t7 = drive("T7");
    struct Case {
        std::string existing;  // text of a link already at the destination
        bool ok;
    } cases[] = {
        {"../../blobs/abc", true},      // the new text
        {"../../blobs/other", false},   // something else
    };
    for (auto& c : cases) {
        // The previous case leaves files and links behind, so each case starts from a cleared
        // destination.
        fs::remove_all(t7);
        fs::create_directories(t7 / "hub" / "snapshots" / "r1");
        fs::create_symlink(c.existing, t7 / "hub" / "snapshots" / "r1" / "weights");
        if (c.ok) {
            EXPECT_NO_THROW(copyAll(models, t7, {}, {}));
        } else {
            try {
                copyAll(models, t7, {}, {});
                ADD_FAILURE() << c.existing;
            } catch (const MoveError& e) {
                EXPECT_EQ(e.reason, "hub/snapshots/r1/weights is already on the drive and is different.");
            }
        }
    }
    // A file where a link belongs clashes too.
    fs::remove_all(t7);
    writeFile(t7 / "lora", "not a link");
    EXPECT_THROW(copyAll(models, t7, {}, {}), MoveError);
}

TEST_F(Move, ADanglingLinkInTheStoreStopsTheMove) {
    // Its target cannot be reached, so the copy cannot be verified and the move stops with the
    // same reason as for an incomplete file.
    fs::create_symlink(tmp / "nowhere", models / "broken");
    const fs::path t7 = drive("T7");
    try {
        copyAll(models, t7, {}, {});
        FAIL();
    } catch (const MoveError& e) {
        EXPECT_EQ(e.reason, "broken did not copy completely.");
    }
}

TEST_F(Move, FinishRefusesAMissingOrNestedDestination) {
    // Both refusals leave the store in place and usable. A destination inside the source would
    // disappear together with the old copy once that is removed.
    EXPECT_THROW(finish(tmp / "absent", models, home), fs::filesystem_error);
    fs::create_directories(models / "inner");
    EXPECT_THROW(finish(models / "inner", models, home), fs::filesystem_error);
    EXPECT_EQ(location(home), Location::thisMac());
    EXPECT_TRUE(fs::exists(models / "ltx" / "model.safetensors"));
}

TEST_F(Move, RecoverUndoesOrFinishesAnInterruptedSwitch) {
    const fs::path t7 = drive("T7");
    copyAll(models, t7, {}, {});
    const fs::path aside = home / "models.moved-1";
    // The states a crash could leave are built by hand: the journal names the phase and the paths,
    // and the folders on disk show how far the switch got.
    auto journalFor = [&](const std::string& phase) {
        nlohmann::json j = {{"phase", phase}, {"to_mac", false}, {"dest", t7.string()}, {"source", models.string()},
                            {"aside", aside.string()}, {"link_text", ""}, {"old_copy", aside.string()}};
        platform::writeJsonAtomically(journal(home), j);
    };

    // Set aside but not yet linked: undone.
    fs::rename(models, aside);
    journalFor("switch");
    recover(home);
    EXPECT_EQ(location(home), Location::thisMac());
    EXPECT_TRUE(fs::exists(models / "ltx" / "model.safetensors"));
    EXPECT_FALSE(fs::exists(journal(home)));

    // Linked but the set-aside copy still there: finished.
    fs::rename(models, aside);
    // The link is what counts as switched: the journal's phase is the same as before, yet recovery
    // now goes forward, writes the record and deletes the set-aside copy.
    fs::create_directory_symlink(t7, models);
    journalFor("switch");
    recover(home);
    EXPECT_EQ(location(home), Location::drive(t7));
    EXPECT_FALSE(fs::exists(aside));
    EXPECT_TRUE(fs::exists(record(home)));
    EXPECT_FALSE(fs::exists(journal(home)));

    // The drive is unplugged before the old copy went: it is kept for a later start.
    writeFile(aside / "keep.bin", "only copy here");
    // The last recovery deleted the set-aside folder, so the write above made it again. With the
    // drive renamed away, deleting it could lose the last reachable copy, so folder and journal
    // both stay.
    fs::rename(t7, tmp / "unplugged");
    journalFor("remove");
    recover(home);
    EXPECT_TRUE(fs::exists(aside / "keep.bin"));
    EXPECT_TRUE(fs::exists(journal(home)));
}
