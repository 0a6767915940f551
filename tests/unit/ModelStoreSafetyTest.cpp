// A move must never delete the only copy: not when the destination is the store reached by another
// path, not when part of the store cannot be listed, and it must not hang on a pipe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <map>

#include "platform/AtomicFile.hpp"
#include "setup/ModelStoreMove.hpp"
#include "support/Files.hpp"
#include "support/Mounts.hpp"
#include "support/MoveHome.hpp"
#include "support/TempDir.hpp"

namespace fs = std::filesystem;
using namespace ambrelle;
using namespace ambrelle::ModelStore;
using ambrelle::test::ObeyFileModes;
using ambrelle::test::readAll;
using ambrelle::test::ScopedEnv;
using ambrelle::test::ScopedMount;
using ambrelle::test::TempDir;
using ambrelle::test::writeFile;

namespace {

// Maps each relative path to its content, so two equal maps mean the same tree with the same
// bytes. Links are tested first because the other two tests follow them, and a link to a file
// would pass for a file. Pipes, sockets and devices are noted as "special" without being opened,
// since reading a pipe could block for good.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        if (e.is_symlink()) out[rel] = "-> " + fs::read_symlink(e.path()).string();
        else if (e.is_regular_file()) out[rel] = readAll(e.path());
        else if (e.is_directory()) out[rel] = "/";
        else out[rel] = "special";
    }
    return out;
}

struct Safety : test::MoveHome {
    Safety() : MoveHome(64 * 1024 + 3) {}

    // Turns the outcome of a move into one string, so a case can compare it with the exact reason
    // it expects. The "other: " prefix keeps a different exception from passing for a refusal, and
    // "moved" shows that nothing was refused.
    std::string moveError(const fs::path& dest) {
        try {
            moveTo(dest);
        } catch (const MoveError& e) {
            return e.reason;
        } catch (const std::exception& e) {
            return std::string("other: ") + e.what();
        }
        return "moved";
    }
};

}  // namespace

TEST_F(Safety, TheStoreReachedByAnotherPathIsNeverMovedOntoItself) {
    const std::string already = "Your models are already in this folder.";
    const std::string nestedText = "That folder is inside your models folder (or holds it). Pick a folder outside it.";
    struct Case {
        const char* what;
        // A function rather than a ready mount, so that one mount at a time is in place and the
        // drive folder is clean when the next is made.
        std::function<std::unique_ptr<ScopedMount>()> mount;
        Problem::Kind kind;
        std::string text;
    };
    const fs::path drive = vols / "T7";
    // This is the "Ambrelle Models" folder on the drive. With the store bound onto the drive
    // itself, the same path leads to a folder inside the store, hence nested instead of
    // alreadyThere.
    const fs::path dest = destination(drive);
    const Case cases[] = {
        {"the store bound onto the destination",
         [&] { return std::make_unique<ScopedMount>("bind", models, dest); }, Problem::Kind::alreadyThere, already},
        {"the store bound onto the drive, so the destination lies inside it",
         [&] { return std::make_unique<ScopedMount>("bind", models, drive); }, Problem::Kind::nested, nestedText},
        // Another device number, as with a share mounted twice: only the marker tells.
        {"the store seen through an overlay",
         [&] {
             // An overlay needs an upper and a work folder on the same file system. Both lie
             // outside the store, and what is written through the overlay lands in `up`, not in
             // the models.
             fs::create_directories(tmp / "up");
             fs::create_directories(tmp / "work");
             return std::make_unique<ScopedMount>(
                 "overlay", "overlay", dest,
                 "lowerdir=" + models.string() + ",upperdir=" + (tmp / "up").string() +
                     ",workdir=" + (tmp / "work").string());
         },
         Problem::Kind::alreadyThere, already},
    };
    const auto before = snapshot(models);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = c.mount();
        // Where mounting is not allowed the whole test is skipped, with the reason the mount gave.
        if (!m->ok()) GTEST_SKIP() << m->why();
        // The refusal is asked for at three levels: the check alone, the whole move, and the final
        // switch. A caller that leaves out the check must still not lose the models.
        const auto p = check(dest, home, std::vector<std::string>{});
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->kind, c.kind);
        EXPECT_EQ(moveError(dest), c.text);
        // The switch asks again by itself.
        EXPECT_THROW(finish(dest, models, home), fs::filesystem_error);
        EXPECT_EQ(location(home), Location::thisMac());
        EXPECT_EQ(snapshot(models), before);
        // Unmount before deleting: with the bind mount still in place, remove_all would walk
        // through it and delete the models themselves.
        m.reset();
        fs::remove_all(drive);
    }
}

TEST_F(Safety, APartOfTheStoreThatCannotBeListedEndsTheMoveBeforeAnyDelete) {
    // With no rights at all a folder cannot be opened, so the reason names the folder. With read
    // but no search right its names can be listed but not examined, so the reason names the first
    // item, ltx/config.json. The root has no relative name and is given by its full path.
    struct Case {
        const char* what;
        fs::path folder;
        fs::perms mode;
        std::string reason;
    } cases[] = {
        {"a subfolder that cannot be opened", models / "ltx", fs::perms::none, "ltx could not be read."},
        {"a subfolder whose items cannot be examined", models / "ltx", fs::perms::owner_read,
         "ltx/config.json could not be read."},
        {"a root that cannot be opened", models, fs::perms::none, models.string() + " could not be read."},
    };
    const auto before = snapshot(models);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(vols / "T7");
        std::string reason;
        {
            // Root may read files whatever their mode, so the modes set below would change nothing
            // without this. The block ends before the snapshot, which has to read the whole store
            // again.
            ObeyFileModes obey;
            if (!obey.ok()) GTEST_SKIP() << "cannot give up the right to read any file on this thread";
            fs::permissions(c.folder, c.mode);
            reason = moveError(destination(vols / "T7"));
            // Put back before anything is checked, otherwise the snapshot could not list the
            // folder.
            fs::permissions(c.folder, fs::perms::owner_all);
        }
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(location(home), Location::thisMac());
        EXPECT_EQ(snapshot(models), before);
        fs::remove_all(vols / "T7");
    }
}

TEST_F(Safety, PipesSocketsAndDevicesAreRefusedWithoutHanging) {
    struct Case {
        const char* name;
        std::function<bool(const fs::path&)> make;
    } cases[] = {
        {"pipe", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0644) == 0; }},
        {"socket",
         [](const fs::path& p) {
             // Binding creates the socket file, and closing the descriptor leaves that file
             // behind, which is all the test needs.
             int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un a{};
             a.sun_family = AF_UNIX;
             std::snprintf(a.sun_path, sizeof a.sun_path, "%s", p.c_str());
             const bool ok = s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
             if (s >= 0) ::close(s);
             return ok;
         }},
        {"device", [](const fs::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0; }},
    };
    const fs::path dest = destination(vols / "T7");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path item = models / "ltx" / c.name;
        // A socket path must fit into sun_path with its closing zero, so a path as long as the
        // array is already too long. snprintf would cut it and the socket would appear under
        // another name.
        if (std::string(c.name) == "socket" && item.string().size() >= sizeof(sockaddr_un::sun_path)) continue;
        if (!c.make(item)) {
            if (errno == EPERM) continue;  // device nodes need root
            ADD_FAILURE() << "could not make a " << c.name << " (" << std::strerror(errno) << ")";
            continue;
        }
        // Taken anew for each item, because the special file is itself part of the store and has
        // to survive the refused move.
        const auto before = snapshot(models);
        // Runs on its own thread so that a move stuck on opening or reading the pipe can be
        // noticed from here.
        auto run = std::async(std::launch::async, [&] { return moveError(dest); });
        // Only a guard against a test that never ends: a stuck move is let go through the pipe.
        if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "the move hangs on the " << c.name;
            // Opening the write end lets a reader stuck in open go on, and closing it gives that
            // reader end of file. O_NONBLOCK keeps this call from waiting when nobody is reading.
            // Without the release, run.get() below would wait forever.
            int w = ::open(item.c_str(), O_WRONLY | O_NONBLOCK);
            if (w >= 0) ::close(w);
        }
        EXPECT_EQ(run.get(), "ltx/" + std::string(c.name) +
                                 " is not a regular file (a pipe, socket or device) and can't be moved.");
        EXPECT_EQ(location(home), Location::thisMac());
        EXPECT_EQ(snapshot(models), before);
        fs::remove(item);
        fs::remove_all(vols / "T7");
    }
}

TEST_F(Safety, AnUndoThatFailsKeepsTheJournalForTheNextStart) {
    // The set-aside folder is busy (a mount point), so putting it back as `models` fails.
    const fs::path aside = home / "models.moved-1";
    // Builds by hand the state of a move cut off in the middle of the switch: the models are set
    // aside, the link is not made yet, and the journal says so.
    fs::rename(models, tmp / "kept");
    ScopedMount busy("bind", tmp / "kept", aside);
    if (!busy.ok()) GTEST_SKIP() << busy.why();
    const fs::path t7 = destination(vols / "T7");
    fs::create_directories(t7);
    platform::writeJsonAtomically(journal(home), {{"phase", "switch"}, {"to_mac", false}, {"dest", t7.string()},
                                                  {"source", models.string()}, {"aside", aside.string()},
                                                  {"link_text", ""}, {"old_copy", aside.string()}});
    recover(home);
    // The journal is the record of where the models went, so it must stay until the undo has
    // worked. The models remain complete in the set-aside folder.
    EXPECT_TRUE(fs::exists(journal(home)));
    EXPECT_TRUE(fs::exists(aside / "ltx" / "config.json"));
    // symlink_status looks at the entry itself, so a dead link left at `models` would count as
    // existing and fail the check.
    EXPECT_FALSE(fs::exists(fs::symlink_status(models)));
}

TEST_F(Safety, AFileWrittenAfterTheCopyKeepsTheOldCopy) {
    const fs::path dest = destination(vols / "T7");
    copyAll(models, dest, {}, {});
    // This file is in the old folder but not in the copy, so deleting the old folder now would
    // lose it.
    writeFile(models / "ltx" / "late.bin", "written after the listing");
    // The switch to the drive still takes place, but finish gives back the path of the old copy
    // instead of nullopt, and the late file is found there.
    const auto leftover = finish(dest, models, home);
    ASSERT_TRUE(leftover.has_value());
    EXPECT_EQ(location(home), Location::drive(dest));
    EXPECT_EQ(readAll(fs::path(*leftover) / "ltx" / "late.bin"), "written after the listing");
}
