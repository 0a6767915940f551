// A move killed at random points and restarted: the models stay complete in the place `models`
// leads to, and the next move finishes cleanly.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "platform/AtomicFile.hpp"
#include "platform/Crypto.hpp"
#include "setup/ModelStoreMove.hpp"
#include "support/TempDir.hpp"

namespace fs = std::filesystem;
using namespace ambrelle;
using namespace ambrelle::ModelStore;
using ambrelle::test::TempDir;

namespace {

pid_t spawnTool(const fs::path& home, const std::string& target) {
    pid_t pid = ::fork();
    // The child sends its standard output to /dev/null and becomes the tool. If exec fails, _exit
    // ends it at once with 127, so it does not go on running the tests; waitExit then reports that
    // code.
    if (pid == 0) {
        int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::execl(STORE_MOVE_TOOL, STORE_MOVE_TOOL, home.c_str(), target.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// Exit codes come back as zero or more and signals as negative numbers, so -SIGKILL tells a killed
// tool from one that finished.
int waitExit(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// rel -> digest of files, link text of links, "/" of folders.
std::map<std::string, std::string> fingerprint(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto& e : entries(root)) {
        if (e.kind == Kind::file) out[e.rel] = platform::Crypto::sha256FileHex(root / e.rel).value_or("unreadable");
        else if (e.kind == Kind::link) out[e.rel] = "-> " + e.linkTo.value_or("?");
        else out[e.rel] = "/";
    }
    return out;
}

// Errors end the walk instead of throwing, and directory links below dir are not followed, so a
// search of home does not enter a store on a drive.
bool anyNamed(const fs::path& dir, const std::string& part) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; it != end; it.increment(ec))
        if (it->path().filename().string().find(part) != std::string::npos) return true;
    return false;
}

}  // namespace

TEST(ModelStoreKill, KilledMovesLeaveOneCompleteStore) {
    TempDir tmp;
    const fs::path home = tmp / "home", models = home / "models";
    std::mt19937 rng(20261231);
    std::uniform_int_distribution<int> kb(1, 1000);
    for (int i = 0; i < 40; ++i) {
        fs::path p = models / ("pack" + std::to_string(i % 5)) / ("w" + std::to_string(i) + ".bin");
        fs::create_directories(p.parent_path());
        std::string bytes(static_cast<size_t>(kb(rng)) * 1024, '\0');
        for (auto& ch : bytes) ch = static_cast<char>(rng());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    // A name like the sidecar files macOS writes; it is part of the store and has to survive.
    std::ofstream(models / "._pack0") << "kept";
    // A relative link within the store keeps its text wherever the store lies, so one reference
    // fingerprint serves for both drives and the Mac.
    fs::create_symlink("../pack1/w1.bin", models / "pack0" / "alias");
    const auto reference = fingerprint(models);
    const auto referenceDrive = reference;

    const std::string drives[] = {(tmp / "A").string(), (tmp / "B").string(), "--mac"};
    fs::create_directories(tmp / "A");
    fs::create_directories(tmp / "B");

    // How long an uninterrupted move takes, to spread the kills over it.
    auto t0 = std::chrono::steady_clock::now();
    // The timed move also puts the store on A, where round 0 starts.
    ASSERT_EQ(waitExit(spawnTool(home, drives[0])), 0);
    const auto full = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
    ASSERT_EQ(location(home), Location::drive(destination(drives[0])));

    // Only a kill that caught the tool still running counts; rounds go on until 20 did. A move that
    // finished first (a resumed one has less to do, a loaded machine varies) narrows the window.
    const long longest = std::max<long>(1000, full.count());
    long window = longest;
    int killed = 0;
    for (int round = 0; round < 120 && killed < 20; ++round) {
        // Targets run B, --mac, A and round again. Since a round ends with its move completed, the
        // kills fall on drive to drive, drive to Mac and Mac to drive in turn.
        const std::string target = drives[(round + 1) % 3];
        const Location before = location(home);
        const fs::path beforeSource = source(home);

        pid_t pid = spawnTool(home, target);
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<long>(0, window)(rng)));
        ::kill(pid, SIGKILL);
        if (waitExit(pid) == -SIGKILL) {
            ++killed;
            // A hit widens the range of delays by a quarter, up to the full time, and a miss cuts
            // it by a third, so 900 becomes 600 microseconds, but not below 200.
            window = std::min(longest, window * 5 / 4);
        } else {
            window = std::max<long>(200, window * 2 / 3);
        }

        // Restart: recovery runs first, as at every start.
        ASSERT_EQ(waitExit(spawnTool(home, "--recover")), 0);
        const Location now = location(home);
        ASSERT_NE(now.kind, Location::Kind::missing) << round;
        // Recovery may settle on the old or the new place; either way the contents must be
        // complete.
        EXPECT_EQ(fingerprint(source(home)), reference) << "round " << round << " at " << now.description();
        EXPECT_FALSE(fs::exists(journal(home))) << round;
        EXPECT_FALSE(anyNamed(home, "models.moved-")) << round;
        // If the switch went through, the old drive copy must be gone; a move to the Mac leaves
        // the drive's copy in place.
        if (now != before && before.kind == Location::Kind::drive && target != "--mac") {
            EXPECT_FALSE(fs::exists(beforeSource)) << "old copy left after round " << round;
        }

        // The same move again finishes cleanly.
        ASSERT_EQ(waitExit(spawnTool(home, target)), 0) << round;
        const fs::path live = source(home);
        if (target == "--mac") {
            EXPECT_EQ(location(home), Location::thisMac());
        } else {
            EXPECT_EQ(location(home), Location::drive(destination(target)));
            if (before.kind == Location::Kind::drive) {
                EXPECT_FALSE(fs::exists(beforeSource)) << round;
            }
        }
        EXPECT_EQ(fingerprint(live), referenceDrive) << round;
        EXPECT_FALSE(anyNamed(live, ".ambrelle-moving")) << round;
        EXPECT_FALSE(fs::exists(journal(home)));
    }
    // Falls short if 120 rounds pass without 20 kills.
    EXPECT_GE(killed, 20);
}
