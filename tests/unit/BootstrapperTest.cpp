// The setup-script runner with real processes: the bundle's bootstrap.sh for the main road, small
// fixture scripts for the odd cases.
#include "setup/Bootstrapper.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "platform/AtomicFile.hpp"
#include "platform/Crypto.hpp"
#include "platform/MainLoop.hpp"
#include "setup/ModelsManager.hpp"
#include "setup/PinokioOffer.hpp"
#include "studio/ProcTree.hpp"
#include "support/CannedHttp.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle;
using ambrelle::test::ScopedEnv;
using ambrelle::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The outcome of the read is dropped, so a test notices a failed read through the text it
// compares, not through an error raised here.
std::string slurp(const fs::path& p) {
    std::string s;
    platform::readFile(p, s);
    return s;
}

// Live members of a process group (orphans that died may linger as zombies here).
std::vector<ProcTree::Proc> live(int32_t pgid) {
    std::vector<ProcTree::Proc> out;
    // A member counts as live while a second lookup by pid still finds it, so a process that ended
    // after the group was listed is left out too.
    for (auto& p : ProcTree::group(pgid))
        if (ProcTree::info(p.pid)) out.push_back(p);
    return out;
}

// Records what one run reports. The two callbacks hold a pointer to this object, so it has to stay
// at the same address for as long as the run may still call them.
struct Capture {
    std::vector<std::string> lines;
    // A count, not a flag, so that tests can tell one completion from two, and show that a
    // superseded or quit run reported none.
    int doneCalls = 0;
    bool ok = false;
    std::string message;
    Bootstrapper::Sink sink() {
        return [this](const std::string& l) { lines.push_back(l); };
    }
    Bootstrapper::Done done() {
        return [this](bool o, const std::string& m) {
            ++doneCalls;
            ok = o;
            message = m;
        };
    }
    // Matches at the start of a line, so a prefix usually ends in a space to close the last word.
    // Without that space it also matches longer values: "@@bytes ltx-2.3-mlx-q4 4" fits a count of
    // 4000000.
    bool saw(const std::string& prefix) const {
        for (auto& l : lines)
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }
};

// Gives each test a home folder, an account folder and a main loop of its own. Both environment
// members build their values from tmp, so tmp has to stay declared above them. The runner's state
// is static and shared by all tests, which is why it is reset on both sides of a test.
class BootstrapperTest : public ::testing::Test {
protected:
    void SetUp() override {
        Bootstrapper::resetForTesting();
        // scriptURL() returns a reference that fixture() assigns through, so the path to the
        // bundle's script is kept here for TearDown to put back.
        savedScript = Bootstrapper::scriptURL();
        // Both graces are static and some tests shorten them to 0.5, so each test starts by
        // setting them again.
        Bootstrapper::stopGrace = 15.0;
        Bootstrapper::quitGrace = 5.0;
    }
    void TearDown() override {
        // Nothing may outlive the test's loop.
        Bootstrapper::stopAllForQuit();
        // The condition can't come true, so this just turns the loop for 0.05 s and lets work that
        // is already queued run while the loop and the folders still exist.
        loop.loop.runUntil([] { return false; }, 0.05);
        Bootstrapper::resetForTesting();
        Bootstrapper::scriptURL() = savedScript;
    }
    // Writes body as a numbered bash script and points the runner at it. Runs started afterwards
    // use that script until the next call or TearDown. A test that doesn't call this runs the real
    // bootstrap.sh.
    fs::path fixture(const std::string& body) {
        auto p = tmp / ("fixture" + std::to_string(++fixtures) + ".sh");
        platform::writeFileAtomically(p, "#!/bin/bash\n" + body);
        Bootstrapper::scriptURL() = p;
        return p;
    }
    // Completion arrives through the main loop, so the wait has to drive that loop itself. False
    // means that the time ran out with no completion, which callers turn into a fatal assertion
    // before they read ok or message.
    bool waitDone(Capture& r, double seconds = 30) {
        return loop.loop.runUntil([&] { return r.doneCalls > 0; }, seconds);
    }

    platform::ScopedManualLoop loop;
    TempDir tmp;
    // Runs started by the tests keep their files under this folder, so the real script works on an
    // empty home instead of the account's own.
    ScopedEnv home{"AMBRELLE_HOME", (tmp / "home").string()};
    // The Pinokio tests place their library below this folder, at user/pinokio, so a real library
    // of the account running the tests plays no part.
    ScopedEnv userHome{"HOME", (tmp / "user").string()};
    fs::path savedScript;
    int fixtures = 0;
};

}  // namespace

TEST_F(BootstrapperTest, LanesLogNamesAndHeader) {
    EXPECT_EQ(Bootstrapper::laneOf("models"), 1);
    EXPECT_EQ(Bootstrapper::laneOf("h3"), 2);
    // Install and plan share lane 0, so they compete for the same slot, yet their logs are kept
    // apart below.
    EXPECT_EQ(Bootstrapper::laneOf("install"), 0);
    EXPECT_EQ(Bootstrapper::laneOf("plan"), 0);
    EXPECT_EQ(Bootstrapper::logName("plan"), "plan.log");
    EXPECT_EQ(Bootstrapper::logName("install"), "setup.log");
    // A mode without a log of its own falls back to setup.log.
    EXPECT_EQ(Bootstrapper::logName("anything"), "setup.log");
    EXPECT_EQ(Bootstrapper::logName("models"), "models.log");
    EXPECT_EQ(Bootstrapper::logName("h3"), "h3.log");
    // 1772357400 is 09:30 UTC on 1 March 2026, so the expected text also proves that the time is
    // written in UTC. The line feed at the front keeps the header on its own line when the
    // previous run's log ended in the middle of one.
    EXPECT_TRUE(std::regex_match(Bootstrapper::logHeader("install", 1772357400),
                                 std::regex("\n==== install 2026-03-01T09:30:00Z app [^ ]+ ====\n")));
}

TEST_F(BootstrapperTest, EnvironmentIsBuiltFromScratch) {
    ScopedEnv proxy("HTTPS_PROXY", "http://proxy:3128");
    ScopedEnv empty("NO_PROXY", "");
    ScopedEnv secret("SOME_TOKEN", "do-not-pass");
    // Values passed by the caller win over the built-in ones: PATH becomes /custom here, while the
    // call with an empty map further down yields the fixed system path.
    auto env = Bootstrapper::environment({{"PATH", "/custom"}, {"AMBRELLE_MODELS", "later"}});
    EXPECT_EQ(env["HTTPS_PROXY"], "http://proxy:3128");
    // Presence is tested with count, because operator[] would insert a missing key and make it
    // look like an empty value.
    EXPECT_TRUE(env.count("NO_PROXY"));  // present even when empty
    EXPECT_FALSE(env.count("SOME_TOKEN"));
    EXPECT_EQ(env["PATH"], "/custom");
    EXPECT_EQ(env["AMBRELLE_MODELS"], "later");
    EXPECT_EQ(env["LANG"], "en_US.UTF-8");
    EXPECT_EQ(env["AMBRELLE_DISTRIBUTION"], "mac-app");
    EXPECT_EQ(env["AMBRELLE_HOME"], (tmp / "home").string());
    EXPECT_EQ(fs::path(env["AMBRELLE_UV"]).filename(), "uv");
    // Pins the size of the pass-through list, so a variable added to it or taken from it needs a
    // deliberate change here as well.
    EXPECT_EQ(Bootstrapper::passThrough().size(), 21u);
    auto plain = Bootstrapper::environment({});
    EXPECT_EQ(plain["PATH"], "/usr/bin:/bin:/usr/sbin:/sbin");
    // Checks the opposite direction: whatever happens to be set where the tests run, each variable
    // that gets through must be a base one, start with AMBRELLE_ or stand on the list.
    for (const auto& [k, v] : plain) {
        bool base = k == "HOME" || k == "USER" || k == "LANG" || k == "PATH" || k.rfind("AMBRELLE_", 0) == 0;
        bool listed = std::find(Bootstrapper::passThrough().begin(), Bootstrapper::passThrough().end(), k) !=
                      Bootstrapper::passThrough().end();
        EXPECT_TRUE(base || listed) << k;
    }
}

// The real script: a plan changes nothing on disk but the app's own log.
TEST_F(BootstrapperTest, RealPlanReportsThePlan) {
    Capture r;
    Bootstrapper::run("plan", {{"AMBRELLE_MODELS", "choose"}}, r.sink(), r.done());
    ASSERT_TRUE(waitDone(r));
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_TRUE(r.saw("@@plan free "));
    EXPECT_TRUE(r.saw("@@plan item model:ltx-2.3-mlx-q4 "));
    EXPECT_TRUE(r.saw("@@plan item code "));
    EXPECT_TRUE(r.saw("@@plan verdict ok"));
    EXPECT_EQ(r.lines.back(), "@@done");
    // The whole tree is compared, not just the expected log, so any other file or folder the plan
    // created would fail the test. The order is fixed, as there is one folder with one file in it.
    std::vector<std::string> entries;
    for (auto& e : fs::recursive_directory_iterator(tmp / "home")) entries.push_back(fs::relative(e.path(), tmp / "home"));
    EXPECT_EQ(entries, (std::vector<std::string>{"logs", "logs/plan.log"}));
    auto log = slurp(tmp / "home/logs/plan.log");
    // The home folder is new, so the log has to begin with this run's header at position 0.
    EXPECT_EQ(log.rfind("\n==== plan ", 0), 0u);
    EXPECT_NE(log.find("@@plan verdict ok\n@@progress 100 Plan ready\n@@done\n"), std::string::npos);
    EXPECT_EQ(Bootstrapper::current, nullptr);
}

// The plan says what the install will do with the models in each mode, and gives the models'
// own free space only when they live on another drive.
TEST_F(BootstrapperTest, RealPlanFiguresFollowTheModelsMode) {
    // need_models is the size left over for after the setup. Three modes leave all the packs,
    // 26000000, for later; "now" fetches them during the install and leaves 0. Of that sum the two
    // packs checked below make up 16000000 + 2000000.
    const struct {
        const char* mode;
        const char* status;
        const char* needModels;
        bool fetchedBySetup;
    } cases[] = {
        {"choose", "later", "26000000", false},
        {"later", "later", "26000000", false},
        {"background", "background", "26000000", false},
        {"now", "download", "0", true},
    };
    for (const auto& c : cases) {
        Capture plan;
        Bootstrapper::run("plan", {{"AMBRELLE_MODELS", c.mode}}, plan.sink(), plan.done());
        ASSERT_TRUE(waitDone(plan)) << c.mode;
        ASSERT_TRUE(plan.ok) << plan.message;
        for (const char* pack : {"ltx-2.3-mlx-q4 16000000 16000000 ", "ltx-2.3-vae 2000000 2000000 "})
            EXPECT_TRUE(plan.saw(std::string("@@plan item model:") + pack + c.status + " ")) << c.mode << " " << pack;
        // Counts whole lines and wants exactly one. The prefix match of saw() would accept a
        // longer number and would not notice a line printed twice.
        EXPECT_EQ(std::count(plan.lines.begin(), plan.lines.end(), std::string("@@plan need_models ") + c.needModels), 1)
            << c.mode;
        EXPECT_EQ(std::count(plan.lines.begin(), plan.lines.end(), "@@plan models_free 0"), 1) << c.mode;
        EXPECT_TRUE(plan.saw("@@plan item python 0 60000000 have ")) << c.mode;  // made from this computer's Python
        EXPECT_FALSE(plan.saw("@@plan item code 0 ")) << c.mode;
        EXPECT_EQ(std::count(plan.lines.begin(), plan.lines.end(), "@@plan verdict ok"), 1) << c.mode;

        // Set after the plan and dropped at the end of each round. The high rate keeps the
        // downloads of the install short.
        ScopedEnv rate("AMBRELLE_TEST_RATE", "400000000");
        Capture install;
        Bootstrapper::run("install", {{"AMBRELLE_MODELS", c.mode}}, install.sink(), install.done());
        ASSERT_TRUE(waitDone(install)) << c.mode;
        ASSERT_TRUE(install.ok) << install.message;
        // Compares both ways: the pack must be downloaded in mode "now" and must not be touched in
        // the other three.
        EXPECT_EQ(install.saw("@@bytes ltx-2.3-mlx-q4 "), c.fetchedBySetup) << c.mode;
        // The next mode needs an empty home, or its plan would report what this install left
        // behind as already there.
        fs::remove_all(tmp / "home");
    }

    // Models on a drive of their own: its free space, and room there decides.
    const fs::path drive = "/dev/shm";
    struct stat a {}, b {};
    // Different device numbers mean different file systems. Where both folders share one, the rest
    // can't be shown and is skipped; the checks of the four modes above have already counted.
    if (::stat(drive.c_str(), &a) != 0 || ::stat(tmp.path().c_str(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system at " << drive;
    // mkdtemp replaces the six X characters in place, so from the next line on this string holds
    // the real name of the folder.
    std::string folder = (drive / "ambrelle-test-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(folder.data()));
    fs::create_directories(tmp / "home");
    // The link puts home/models on the other file system while the rest of the home folder stays
    // where it was, which is the split the plan has to notice.
    fs::create_directory_symlink(folder, tmp / "home/models");
    Capture split;
    Bootstrapper::run("plan", {{"AMBRELLE_MODELS", "later"}}, split.sink(), split.done());
    ASSERT_TRUE(waitDone(split));
    // Stays 0 when the line is absent, so the final check fails both for a missing line and for a
    // reported 0.
    std::int64_t modelsFree = 0;
    // "@@plan models_free " is 19 characters long, so substr(19) starts at the first digit.
    for (auto& l : split.lines)
        if (l.rfind("@@plan models_free ", 0) == 0) modelsFree = std::stoll(l.substr(19));
    // This folder lies outside tmp, so it has to be removed by hand, and that is done before the
    // last check.
    fs::remove_all(folder);
    EXPECT_GT(modelsFree, 0);
}

TEST_F(BootstrapperTest, RealInstallPauseAndResume) {
    // The low rate keeps the 16000000 byte pack downloading long enough to be stopped in the
    // middle.
    ScopedEnv rate("AMBRELLE_TEST_RATE", "4000000");
    Capture first;
    bool stopped = false;
    Bootstrapper::run("install", {{"AMBRELLE_MODELS", "now"}}, first.sink(), first.done());
    // Waits for a progress line whose count begins with 4, so the stop comes when part of the pack
    // is already on disk.
    ASSERT_TRUE(loop.loop.runUntil([&] { return first.saw("@@bytes ltx-2.3-mlx-q4 4"); }, 30));
    // Taken before the stop, because the runner's slot is emptied once the job is over. The
    // leader's pid is also the id of its process group, which is what live() needs below.
    auto leader = Bootstrapper::current->leader;
    ASSERT_TRUE(leader);
    Bootstrapper::stop([&] { stopped = true; });
    ASSERT_TRUE(waitDone(first));
    EXPECT_FALSE(first.ok);
    EXPECT_EQ(first.message, "Setup was stopped.");
    // The completion of the run and the callback given to stop() are separate signals. The group
    // is checked after the second, when nothing of it may be left.
    ASSERT_TRUE(loop.loop.runUntil([&] { return stopped; }, 20));
    EXPECT_TRUE(live(leader->pid).empty());
    // install.json marks a finished install, so a paused one must not leave it behind.
    EXPECT_FALSE(fs::exists(tmp / "home/install.json"));

    // Replaces the low rate for the second run. It is declared later than the first override and
    // so is undone before it.
    ScopedEnv fast("AMBRELLE_TEST_RATE", "400000000");
    Capture again;
    Bootstrapper::run("install", {{"AMBRELLE_MODELS", "now"}}, again.sink(), again.done());
    ASSERT_TRUE(waitDone(again));
    ASSERT_TRUE(again.ok) << again.message;
    // The pack resumed where the pause left it.
    bool resumed = false;
    for (auto& l : again.lines)
        if (l.rfind("@@bytes ltx-2.3-mlx-q4 ", 0) == 0 && l != "@@bytes ltx-2.3-mlx-q4 0 16000000") {
            resumed = true;
            break;
        }
    EXPECT_TRUE(resumed);
    EXPECT_TRUE(again.saw("@@result code " + (tmp / "home/app/v1.0.0").string()));
    EXPECT_TRUE(again.saw("@@result models_missing none"));
    EXPECT_TRUE(fs::exists(tmp / "home/install.json"));
    EXPECT_TRUE(fs::exists(tmp / "home/app/current/mlx_ltx_panel.py"));
    EXPECT_TRUE(fs::is_regular_file(tmp / "home/models/ltx-2.3-mlx-q4/model.safetensors"));
    EXPECT_EQ(fs::file_size(tmp / "home/models/ltx-2.3-mlx-q4/model.safetensors"), 16000000u);
    EXPECT_TRUE(fs::exists(tmp / "home/venv/bin/python3.11"));
    auto log = slurp(tmp / "home/logs/setup.log");
    EXPECT_NE(log.find("==== install "), log.rfind("==== install "));  // two runs appended
    EXPECT_EQ(log.find("@@i18n"), std::string::npos);
}

// A Pinokio library beside the home folder: the plan reports it and offers its whole packs for
// import, the install uses them in place and copies the chosen folders; Pinokio stays as it was.
TEST_F(BootstrapperTest, RealPlanAndInstallWithAPinokioLibrary) {
    const fs::path pk = tmp / "user/pinokio";
    // Writes one byte and then stretches the file to the wanted size, so a pack of 16000000 bytes
    // costs almost nothing to make.
    auto put = [](const fs::path& p, std::uintmax_t size) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << "x";
        fs::resize_file(p, size);
    };
    put(pk / "models/ltx-2.3-mlx-q4/model.safetensors", 16000000);
    put(pk / "models/ltx-2.3-vae/vae.safetensors", 100);  // not the whole pack: downloaded instead
    put(pk / "outputs/clip.mp4", 4);
    fs::create_directories(pk / "api");
    // Lists path, size and modification time of everything in the library. Folder times are
    // included, so even a file that was created and removed again would show. Iteration order
    // isn't specified, hence the sort before two lists are compared.
    auto snapshot = [&] {
        std::vector<std::string> out;
        for (auto& e : fs::recursive_directory_iterator(pk))
            out.push_back(e.path().string() + " " + (e.is_regular_file() ? std::to_string(e.file_size()) : "/") + " " +
                          std::to_string(fs::last_write_time(e.path()).time_since_epoch().count()));
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto before = snapshot();
    // Applies the app's own rule for plan lines to what the script prints, so the two have to
    // agree: one pack counts with the import on, and none when it is off.
    auto counted = [](const Capture& c) {
        return std::count_if(c.lines.begin(), c.lines.end(), [](auto& l) { return PinokioOffer::countsModel(l); });
    };

    Capture plan;
    Bootstrapper::run("plan", {{"AMBRELLE_MODELS", "now"}, {"AMBRELLE_IMPORT", "auto"}, {"AMBRELLE_IMPORT_USE", "1"}},
                      plan.sink(), plan.done());
    ASSERT_TRUE(waitDone(plan));
    ASSERT_TRUE(plan.ok) << plan.message;
    EXPECT_TRUE(plan.saw("@@plan item model:ltx-2.3-mlx-q4 16000000 16000000 import "));
    EXPECT_TRUE(plan.saw("@@plan item model:ltx-2.3-vae 2000000 2000000 download "));
    EXPECT_EQ(counted(plan), 1);
    EXPECT_TRUE(plan.saw("@@plan pinokio "));
    EXPECT_TRUE(plan.saw("@@plan pinokio_item outputs "));
    EXPECT_FALSE(fs::exists(tmp / "home/models"));
    // The same library and the same mode, with AMBRELLE_IMPORT_USE as the one difference: the
    // whole pack changes from import to download.
    Capture off;
    Bootstrapper::run("plan", {{"AMBRELLE_MODELS", "now"}, {"AMBRELLE_IMPORT", "auto"}, {"AMBRELLE_IMPORT_USE", "0"}},
                      off.sink(), off.done());
    ASSERT_TRUE(waitDone(off));
    EXPECT_TRUE(off.saw("@@plan item model:ltx-2.3-mlx-q4 16000000 16000000 download "));
    EXPECT_EQ(counted(off), 0);

    ScopedEnv rate("AMBRELLE_TEST_RATE", "400000000");
    Capture install;
    Bootstrapper::run("install", {{"AMBRELLE_MODELS", "now"}, {"AMBRELLE_IMPORT", "auto"},
                                  {"AMBRELLE_IMPORT_ITEMS", "models,outputs"}},
                      install.sink(), install.done());
    ASSERT_TRUE(waitDone(install));
    ASSERT_TRUE(install.ok) << install.message;
    // read_symlink shows that the pack is a link into the library and not a copy. That is also why
    // no @@bytes line for it may appear.
    EXPECT_EQ(fs::read_symlink(tmp / "home/models/ltx-2.3-mlx-q4"), pk / "models/ltx-2.3-mlx-q4");
    EXPECT_FALSE(install.saw("@@bytes ltx-2.3-mlx-q4 "));
    EXPECT_TRUE(install.saw("@@bytes ltx-2.3-vae 2000000 2000000"));
    EXPECT_TRUE(install.saw("@@result models_missing none"));
    // Imported outputs land in a pinokio subfolder, apart from the home folder's own files.
    EXPECT_EQ(fs::file_size(tmp / "home/outputs/pinokio/clip.mp4"), 4u);
    EXPECT_EQ(snapshot(), before);
}

// The install's copy of Pinokio's folders lands where the import script puts it, imports the
// tool folders the plan offered, never replaces a file of the home folder's own, takes no
// item id as a path, and says when something could not be copied.
TEST_F(BootstrapperTest, RealInstallImportsEveryOfferedFolderAndKeepsOwnFiles) {
    const fs::path pk = tmp / "user/pinokio";
    const fs::path home = tmp / "home";
    auto put = [](const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    };
    // The four files cover the different targets: state goes to state/pinokio, h3 and music go
    // below runners, and userdata meets a file of the same name that already exists.
    put(pk / "state/model_licences.json", "pinokio's record");
    put(pk / "h3/tools/tool.bin", "h3 tool");
    put(pk / "music/model/song.bin", "music model");
    put(pk / "userdata/styles/noir.json", "pinokio's noir");
    // Links in the library would keep leading into Pinokio: they are not brought over.
    fs::create_directory_symlink(pk / "h3", pk / "state/tools");
    fs::create_symlink(pk / "state/model_licences.json", pk / "state/record-link.json");
    // Put in place before the first install, so that the import runs into existing files. Their
    // texts differ from Pinokio's, which shows afterwards whose version is there.
    put(home / "state/model_licences.json", "our record");
    put(home / "userdata/styles/noir.json", "our noir");
    ScopedEnv rate("AMBRELLE_TEST_RATE", "400000000");
    struct Case {
        const char* items;
        const char* verified;
    } cases[] = {
        {"models,runners,state", "@@result import_verified 1"},
        {"userdata", "@@result import_verified 0"},  // our noir.json stays, so it could not be copied
        {"..,.,../user", "@@result import_verified 1"},
    };
    // The three installs share one home folder, so the checks after the loop see the combined
    // result of all of them.
    for (const auto& c : cases) {
        Capture r;
        Bootstrapper::run("install", {{"AMBRELLE_MODELS", "later"}, {"AMBRELLE_IMPORT", "auto"},
                                      {"AMBRELLE_IMPORT_ITEMS", c.items}},
                          r.sink(), r.done());
        ASSERT_TRUE(waitDone(r, 120)) << c.items;
        EXPECT_TRUE(r.ok) << c.items << ": " << r.message;
        // import_verified is 1 when nothing that should have been copied is missing. The links
        // left out on purpose don't lower it, and neither do ids that match no folder, as in the
        // last case.
        EXPECT_TRUE(r.saw(c.verified)) << c.items;
    }
    // Both records survive: ours at its old path, Pinokio's one level down in state/pinokio.
    EXPECT_EQ(slurp(home / "state/model_licences.json"), "our record");
    EXPECT_EQ(slurp(home / "state/pinokio/model_licences.json"), "pinokio's record");
    EXPECT_EQ(slurp(home / "runners/h3/tools/tool.bin"), "h3 tool");
    EXPECT_EQ(slurp(home / "runners/music/model/song.bin"), "music model");
    EXPECT_EQ(slurp(home / "userdata/styles/noir.json"), "our noir");
    // symlink_status looks at the link itself. A plain exists() follows it and would report a
    // dangling link as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(home / "state/pinokio/tools")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(home / "state/pinokio/record-link.json")));
    // ".." never named a folder to copy: nothing of the account's folder reached the home's parent.
    EXPECT_FALSE(fs::exists(tmp / "pinokio"));
    EXPECT_FALSE(fs::exists(home / "user"));
}

// An unplugged models drive, or Pinokio models used from an unplugged drive: the install says
// which, as a count and the path the links lead to, and downloads nothing in their place.
TEST_F(BootstrapperTest, RealInstallReportsAStoreOnAMissingDrive) {
    // Names a folder below tmp as the place where drives appear. Nothing is ever created in it, so
    // the links made below lead nowhere, just as they do when a drive is unplugged.
    ScopedEnv roots("AMBRELLE_VOLUME_ROOTS", (tmp / "media/me").string());
    const fs::path home = tmp / "home";
    struct Case {
        // Each case arranges its own broken link: either the whole models folder or a single pack
        // inside a real models folder. Both must be reported as one link, with the path it leads
        // to.
        const char* what;
        std::function<void()> arrange;
        std::string result;
    } cases[] = {
        {"the models link",
         [&] { fs::create_directory_symlink(tmp / "media/me/T7/Ambrelle Models", home / "models"); },
         "@@result links_broken 1 " + (tmp / "media/me/T7/Ambrelle Models").string()},
        {"a pack used from Pinokio",
         [&] {
             fs::create_directories(home / "models");
             fs::create_directory_symlink(tmp / "media/me/Ext/pinokio/models/ltx-2.3-mlx-q4",
                                          home / "models/ltx-2.3-mlx-q4");
         },
         "@@result links_broken 1 " + (tmp / "media/me/Ext/pinokio/models/ltx-2.3-mlx-q4").string()},
    };
    for (const auto& c : cases) {
        // Removes the previous case's link as well; remove_all deletes a link itself and doesn't
        // follow it.
        fs::remove_all(home);
        fs::create_directories(home);
        c.arrange();
        Capture r;
        Bootstrapper::run("install", {{"AMBRELLE_MODELS", "choose"}}, r.sink(), r.done());
        ASSERT_TRUE(waitDone(r, 120)) << c.what;
        EXPECT_TRUE(r.ok) << c.what << ": " << r.message;
        EXPECT_TRUE(r.saw(c.result)) << c.what;
        EXPECT_FALSE(r.saw("@@bytes ")) << c.what;
    }
}

// The models lane of the real script: it needs an installed studio, keeps a second download out,
// and writes the same pack files an install writes; the lane drives it to ready.
TEST_F(BootstrapperTest, RealModelsLaneFetchesWhatTheInstallLeftOut) {
    ScopedEnv rate("AMBRELLE_TEST_RATE", "400000000");
    Capture early;
    // The home folder is still empty, so the lane has to refuse and say that a setup is needed
    // first.
    Bootstrapper::run("models", {}, early.sink(), early.done());
    ASSERT_TRUE(waitDone(early));
    EXPECT_FALSE(early.ok);
    EXPECT_TRUE(early.saw("@@result needs_setup 1"));
    EXPECT_EQ(early.message, "The installed studio was not found.");

    Capture install;
    Bootstrapper::run("install", {{"AMBRELLE_MODELS", "later"}}, install.sink(), install.done());
    ASSERT_TRUE(waitDone(install));
    ASSERT_TRUE(install.ok) << install.message;
    const std::string packs = "ltx-2.3-mlx-q4 gemma-3-12b-it-4bit ltx-2.3-vae";
    EXPECT_TRUE(install.saw("@@result models_missing " + packs));
    EXPECT_FALSE(fs::exists(tmp / "home/models/ltx-2.3-mlx-q4"));

    {
        // Another download holds the lane's lock.
        const int fd = ::open((tmp / "home/state/models.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        // The lock belongs to this open file, so the script, which opens the file for itself,
        // finds it taken. O_CLOEXEC keeps the script from inheriting the descriptor; an inherited
        // copy would hold the lock even after the close below.
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        Capture busy;
        Bootstrapper::run("models", {}, busy.sink(), busy.done());
        ASSERT_TRUE(waitDone(busy));
        ::close(fd);
        EXPECT_FALSE(busy.ok);
        EXPECT_TRUE(busy.saw("@@result models_busy 1"));
        EXPECT_EQ(busy.message, "Another download of these models is running.");
    }

    ModelsManager lane;  // on the runner's models lane
    // Takes the pack list that the install reported as missing. The next check runs without a turn
    // of the loop, so the state has to change within this call.
    lane.evaluate(packs, "background");
    EXPECT_TRUE(lane.state.get().is(ModelsManager::State::Kind::downloading));
    ASSERT_TRUE(loop.loop.runUntil([&] { return !lane.state.get().is(ModelsManager::State::Kind::downloading); }, 60));
    EXPECT_EQ(lane.state.get(), ModelsManager::State::ready()) << lane.state.get().description();
    EXPECT_TRUE(lane.missing.get().empty());
    auto file = nlohmann::json::parse(slurp(tmp / "home/state/app_models.json"), nullptr, false);
    EXPECT_EQ(file["state"], "done");
    // The list holds what is still to be fetched, so it ends up empty.
    EXPECT_EQ(file["packs"], nlohmann::json::array());
    EXPECT_EQ(fs::file_size(tmp / "home/models/ltx-2.3-mlx-q4/model.safetensors"), 16000000u);
    EXPECT_EQ(fs::file_size(tmp / "home/models/ltx-2.3-vae/vae.safetensors"), 2000000u);

    // The install and the plan see the lane's packs as theirs.
    Capture plan;
    Bootstrapper::run("plan", {}, plan.sink(), plan.done());
    ASSERT_TRUE(waitDone(plan));
    EXPECT_TRUE(plan.saw("@@plan item model:ltx-2.3-mlx-q4 16000000 16000000 have "));
    Capture again;
    Bootstrapper::run("install", {{"AMBRELLE_MODELS", "choose"}}, again.sink(), again.done());
    ASSERT_TRUE(waitDone(again));
    EXPECT_TRUE(again.saw("@@result models_missing none"));
    // No @@bytes line of any kind: the second install neither fetches the packs again nor
    // downloads anything else.
    EXPECT_FALSE(again.saw("@@bytes "));
}

// The script on its own, without the runner's group stop: TERM to the script alone prints the
// pause line, ends what it started and exits.
TEST_F(BootstrapperTest, TheScriptAloneStopsItsChildrenOnTerm) {
    // These strings are built before the fork, so that the child has little left to do but set up
    // its descriptors and call exec.
    const std::string script = (fs::path(AMBRELLE_SOURCE_RESOURCES) / "bootstrap.sh").string();
    const std::string homeVar = "AMBRELLE_HOME=" + (tmp / "home").string(), userVar = "HOME=" + (tmp / "user").string();
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(out[0]);
        ::close(out[1]);
        // The script gets exactly these variables and nothing from the test's own environment. The
        // low rate leaves time for the signal to arrive during a download.
        const char* env[] = {homeVar.c_str(), userVar.c_str(), "PATH=/usr/bin:/bin", "AMBRELLE_MODELS=now",
                             "AMBRELLE_TEST_RATE=2000000", nullptr};
        ::execle("/bin/bash", "bash", script.c_str(), "install", static_cast<char*>(nullptr), env);
        ::_exit(127);
    }
    ::close(out[1]);
    // Reads until the text shows up or the output ends; false on the deadline.
    std::string text;
    // With an empty text it reads to the end of the output, and success then means that the pipe
    // was closed. With a text, reaching the end first counts as failure. The closing of the
    // parent's own write end above is what makes an end possible at all.
    auto readUntil = [&](const std::string& want, double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (want.empty() || text.find(want) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{out[0], POLLIN, 0};
            // A timeout or an interrupted wait goes back to the top, where the deadline decides
            // whether to go on.
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[4096];
            ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n <= 0) return want.empty();
            text.append(buf, static_cast<size_t>(n));
        }
        return true;
    };
    // Kept in a variable and asserted after waitpid, because a fatal assertion here would leave
    // the test with the child still running and not reaped.
    const bool busy = readUntil("@@bytes ltx-2.3-mlx-q4 ", 60);
    ::kill(pid, SIGTERM);
    const bool ended = readUntil("", 20);  // the end of the output: nothing holds it open any more
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(busy) << text;
    EXPECT_TRUE(ended) << text;
    // The script has to exit by itself with a failure code. Death by the signal would make
    // WIFEXITED false.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
    // On failure the last 300 characters are shown. The size test prevents a negative start, which
    // would wrap around in an unsigned type.
    EXPECT_NE(text.find("\n@@error Setup was stopped.\n"), std::string::npos) << text.substr(text.size() > 300 ? text.size() - 300 : 0);
    EXPECT_EQ(text.find("@@done"), std::string::npos);
    // The child made itself the leader of a new group, so its pid finds whatever it started. The
    // signal went to the script alone, so an empty group means that the script ended its own
    // children.
    EXPECT_TRUE(live(pid).empty());
    EXPECT_FALSE(fs::exists(tmp / "home/install.json"));
}

// A channel manifest names the code's address and checksum: the code comes over HTTP and a wrong
// checksum or a failed download is refused.
TEST_F(BootstrapperTest, RealInstallFromChannelChecksTheDownload) {
    fs::create_directories(tmp / "pkg/studio");
    fs::copy(fs::path(AMBRELLE_SOURCE_RESOURCES) / "studio", tmp / "pkg/studio", fs::copy_options::recursive);
    ASSERT_EQ(std::system(("tar -czf " + (tmp / "code.tar.gz").string() + " -C " + (tmp / "pkg").string() + " studio").c_str()), 0);
    // The same bytes are served as the download and hashed for the manifest, so the two agree in
    // the case that has to succeed.
    const std::string archive = slurp(tmp / "code.tar.gz");
    // The handler refers to archive without copying it. That works because archive is declared
    // first and so outlives the server.
    test::CannedHttp server([&](const std::string&, const std::string& path) {
        if (path == "/code.tar.gz") return test::CannedHttp::Answer(200, archive, "Content-Type: application/gzip\r\n");
        return test::CannedHttp::Answer(404, "not here");
    });
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    auto manifest = [&](const std::string& url, const std::string& sha) {
        nlohmann::json m = {{"channel", "stable"}, {"tag", "v2.0.0"}, {"code_urls", {url}}, {"code_sha256", sha}};
        platform::writeJsonAtomically(tmp / "channel.json", m);
    };
    ScopedEnv channel("AMBRELLE_CHANNEL_FILE", (tmp / "channel.json").string());
    ScopedEnv rate("AMBRELLE_TEST_RATE", "400000000");

    struct Case {
        std::string url, sha, message;
    } refused[] = {
        {base + "/code.tar.gz", std::string(64, '0'), "The studio download did not match its checksum."},
        {base + "/gone.tar.gz", platform::Crypto::sha256Hex(archive), "The studio could not be downloaded."},
    };
    for (const auto& c : refused) {
        manifest(c.url, c.sha);
        Capture bad;
        Bootstrapper::run("install", {{"AMBRELLE_MODELS", "later"}}, bad.sink(), bad.done());
        ASSERT_TRUE(waitDone(bad));
        EXPECT_FALSE(bad.ok) << c.url;
        EXPECT_EQ(bad.message, c.message);
        // A refused download must leave neither the version folder, nor the current link, nor the
        // mark of a finished install.
        EXPECT_FALSE(fs::exists(tmp / "home/app/v2.0.0"));
        EXPECT_FALSE(fs::exists(tmp / "home/app/current"));
        EXPECT_FALSE(fs::exists(tmp / "home/install.json"));
    }

    manifest(base + "/code.tar.gz", platform::Crypto::sha256Hex(archive));
    Capture good;
    Bootstrapper::run("install", {{"AMBRELLE_MODELS", "later"}}, good.sink(), good.done());
    ASSERT_TRUE(waitDone(good));
    ASSERT_TRUE(good.ok) << good.message;
    EXPECT_TRUE(fs::exists(tmp / "home/app/v2.0.0/mlx_ltx_panel.py"));
    // The link's target is the bare folder name, resolved from within home/app, so it holds no
    // absolute path.
    EXPECT_EQ(fs::read_symlink(tmp / "home/app/current"), "v2.0.0");
    EXPECT_TRUE(good.saw("@@result code_label v2.0.0"));
    EXPECT_TRUE(good.saw("@@bytes code " + std::to_string(archive.size()) + " " + std::to_string(archive.size())));
    EXPECT_TRUE(good.saw("@@step models skip"));
    // Exactly three requests in this order: one for each refused case and one for the good
    // install. The 404 is not asked for a second time.
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"GET /code.tar.gz", "GET /gone.tar.gz", "GET /code.tar.gz"}));
}

TEST_F(BootstrapperTest, SuccessNeedsDoneExitZeroAndNoStop) {
    // A run succeeds when a complete @@done line was read and the script exited with 0. Otherwise
    // the message is the last @@error text, "second" in the fourth row, or a general one if there
    // was none. On success the message is empty, even when an error line came before, as in the
    // fifth row.
    struct Case {
        const char* body;
        bool ok;
        const char* message;
    } cases[] = {
        {"echo @@done\n", true, ""},
        {"echo @@done\nexit 1\n", false, "Setup stopped."},
        {"echo hello\n", false, "Setup stopped."},
        {"echo '@@error first'\necho '@@error second'\nexit 3\n", false, "second"},
        {"echo '@@error only'\necho @@done\n", true, ""},
        {"kill -KILL $$\n", false, "Setup stopped."},
        {"printf '@@done'\n", false, "Setup stopped."},  // no line feed: never read as a line
    };
    for (const auto& c : cases) {
        fixture(c.body);
        Capture r;
        Bootstrapper::run("install", {}, r.sink(), r.done());
        ASSERT_TRUE(waitDone(r)) << c.body;
        EXPECT_EQ(r.ok, c.ok) << c.body;
        EXPECT_EQ(r.message, c.message) << c.body;
        EXPECT_EQ(r.doneCalls, 1);
    }
}

TEST_F(BootstrapperTest, I18nLinesSkipTheLogAndAPartialLastLineSkipsTheSink) {
    // Covers the two ways in which log and sink differ: the @@i18n line reaches the sink but not
    // the log, and the unfinished last line reaches the log but not the sink.
    fixture("echo '@@i18n QQ=='\necho plain\nprintf 'tail without newline'\n");
    Capture r;
    Bootstrapper::run("install", {}, r.sink(), r.done());
    ASSERT_TRUE(waitDone(r));
    EXPECT_EQ(r.lines, (std::vector<std::string>{"@@i18n QQ==", "plain"}));
    auto log = slurp(tmp / "home/logs/setup.log");
    EXPECT_EQ(log.find("@@i18n"), std::string::npos);
    EXPECT_NE(log.find("plain\ntail without newline"), std::string::npos);
}

TEST_F(BootstrapperTest, InvalidUtf8IsReplacedForTheSinkAndKeptRawInTheLog) {
    // bash's printf turns the escapes into raw bytes. The 200000 x characters form one line that
    // is larger than a usual pipe buffer, so the runner has to join it from several reads.
    fixture("printf 'a\\xff\\xfeb\\n'\nprintf '\\xe2\\x82\\n'\nhead -c 200000 /dev/zero | tr '\\0' x\necho\necho @@done\n");
    Capture r;
    Bootstrapper::run("install", {}, r.sink(), r.done());
    ASSERT_TRUE(waitDone(r));
    ASSERT_GE(r.lines.size(), 4u);
    // Two invalid bytes become two replacement characters, each EF BF BD in UTF-8. The literal is
    // split before "b" because a hex escape would otherwise take that letter as another digit.
    EXPECT_EQ(r.lines[0], "a\xEF\xBF\xBD\xEF\xBF\xBD" "b");
    // The first two bytes of a three-byte character, cut off by the line feed, become one
    // replacement character and not two.
    EXPECT_EQ(r.lines[1], "\xEF\xBF\xBD");
    EXPECT_EQ(r.lines[2], std::string(200000, 'x'));
    EXPECT_TRUE(r.ok);
    EXPECT_NE(slurp(tmp / "home/logs/setup.log").find("a\xff\xfe" "b\n"), std::string::npos);
}

TEST_F(BootstrapperTest, AnOverlongLineIsCutAndTheRunGoesOn) {
    // The cap is static, so it is set back right after the run and before the checks.
    Bootstrapper::lineCap = 4096;
    fixture("head -c 100000 /dev/zero | tr '\\0' x\necho\necho after\necho @@done\n");
    Capture r;
    Bootstrapper::run("install", {}, r.sink(), r.done());
    ASSERT_TRUE(waitDone(r));
    Bootstrapper::lineCap = 1 << 20;
    EXPECT_TRUE(r.ok) << r.message;
    // The line of 100000 characters is delivered once, cut to 4096. The other 95904 are dropped up
    // to the line feed and don't show up as further lines, so "after" comes next and the total is
    // three.
    ASSERT_EQ(r.lines.size(), 3u);
    EXPECT_EQ(r.lines[0], std::string(4096, 'x'));
    EXPECT_EQ(r.lines[1], "after");
    auto log = slurp(tmp / "home/logs/setup.log");
    EXPECT_NE(log.find(std::string(4096, 'x') + "\nafter\n@@done\n"), std::string::npos);
}

// Texts the script fills keep every character of their values.
TEST_F(BootstrapperTest, TheScriptFillsTextsLiterally) {
    // sed cuts the fill function out of the script, from its first line to the closing brace at
    // the start of a line, and eval defines it, so no part of the setup runs. The values contain &
    // and a backslash because substitutions often give these a special meaning. After C++ and
    // shell quoting the second value is a\b.
    const std::string cmd = "bash -c 'eval \"$(sed -n \"/^fill() {/,/^}/p\" " + Bootstrapper::scriptURL().string() +
                            ")\"; fill \"Studio %@ on %@\" \"R&D 1\" \"a\\\\b\"' > " + (tmp / "out").string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(slurp(tmp / "out"), "Studio R&D 1 on a\\b");
}

TEST_F(BootstrapperTest, ANewRunSupersedesTheOldJob) {
    // The trap is set before the first line is printed, so once that line has been seen the script
    // is ready for TERM. The short sleeps matter because bash runs a trap after the current
    // foreground command has ended.
    auto script = fixture("trap 'echo \"@@error Setup was stopped.\"; exit 1' TERM\n"
                          "echo \"start $1 ${TAG:-}\"\n"
                          "if [ \"${TAG:-}\" = old ]; then while :; do sleep 0.05; done; fi\necho @@done\n");
    (void)script;
    Capture old, middle, last;
    Bootstrapper::run("install", {{"TAG", "old"}}, old.sink(), old.done());
    ASSERT_TRUE(loop.loop.runUntil([&] { return !old.lines.empty(); }, 10));
    // Both calls are made without a turn of the loop while the old job is still ending, so the
    // second replaces the first in the waiting place.
    Bootstrapper::run("install", {{"TAG", "middle"}}, middle.sink(), middle.done());
    Bootstrapper::run("install", {{"TAG", "last"}}, last.sink(), last.done());
    ASSERT_TRUE(waitDone(last));
    EXPECT_TRUE(last.ok);
    EXPECT_EQ(last.lines.front(), "start install last");
    // Gives late callbacks time to arrive; without it the zero counts below would prove little.
    loop.loop.runUntil([] { return false; }, 0.3);
    EXPECT_EQ(old.doneCalls, 0);  // superseded: silent
    // The old script still prints its @@error line on TERM, but a superseded run delivers nothing
    // more, so the line seen before stays the only one.
    EXPECT_EQ(old.lines.size(), 1u);
    EXPECT_EQ(middle.doneCalls, 0);  // overtaken before it started
    EXPECT_TRUE(middle.lines.empty());
}

TEST_F(BootstrapperTest, StopCancelsARunWaitingForTheOldJob) {
    // On TERM the old job takes another 0.3 s to end, which holds the second run in the waiting
    // state long enough to be stopped there.
    fixture("trap 'sleep 0.3; exit 1' TERM\necho up\nwhile :; do sleep 0.05; done\n");
    Capture old, waiting;
    bool stopped = false;
    Bootstrapper::run("install", {}, old.sink(), old.done());
    ASSERT_TRUE(loop.loop.runUntil([&] { return !old.lines.empty(); }, 10));
    Bootstrapper::run("install", {}, waiting.sink(), waiting.done());
    // A move must not start while that launch waits: it would spawn in the middle of it.
    EXPECT_TRUE(Bootstrapper::mainLaneBusy());
    Bootstrapper::stop([&] { stopped = true; });
    ASSERT_TRUE(loop.loop.runUntil([&] { return stopped; }, 10));
    // Runs the loop a while longer, so that a launch which was merely delayed would show up in the
    // checks below.
    loop.loop.runUntil([] { return false; }, 0.6);
    // It never starts, but its caller hears that it was stopped, once: a pause, not a hang.
    EXPECT_EQ(waiting.doneCalls, 1);
    EXPECT_FALSE(waiting.ok);
    EXPECT_EQ(waiting.message, "Setup was stopped.");
    EXPECT_TRUE(waiting.lines.empty());
    EXPECT_EQ(Bootstrapper::current, nullptr);
    EXPECT_FALSE(Bootstrapper::mainLaneBusy());
}

TEST_F(BootstrapperTest, NoPlanInstallOrModelsRunStartsWhileTheModelsMove) {
    // The script notes its mode in a file, which shows which runs really started, whatever the
    // callbacks say.
    fixture("echo \"ran $1\" >> \"$AMBRELLE_HOME/ran\"\necho @@done\n");
    // The script appends to a file in the home folder, so the folder has to exist before the first
    // run.
    fs::create_directories(tmp / "home");
    struct Case {
        const char* mode;
        bool runs;
    } cases[] = {{"install", false}, {"plan", false}, {"models", false}, {"h3", true}};
    Bootstrapper::setMovingModels(true);
    for (const auto& c : cases) {
        Capture r;
        Bootstrapper::run(c.mode, {}, r.sink(), r.done());
        ASSERT_TRUE(waitDone(r, 15)) << c.mode;
        EXPECT_EQ(r.ok, c.runs) << c.mode;
        // A refused run still completes, with this message, so its caller isn't left waiting.
        if (!c.runs) EXPECT_EQ(r.message, "Wait for the models to finish moving, then try again.") << c.mode;
    }
    EXPECT_EQ(slurp(tmp / "home/ran"), "ran h3\n");
    Bootstrapper::setMovingModels(false);
    Capture after;
    Bootstrapper::run("install", {}, after.sink(), after.done());
    ASSERT_TRUE(waitDone(after, 15));
    EXPECT_TRUE(after.ok);
}

// A run the app stopped is a pause, whatever the script managed to print.
TEST_F(BootstrapperTest, AStoppedRunIsAPause) {
    // Two of the cases don't end by themselves before sleep 30 is over. The short grace makes the
    // runner end them by force, well within the 20 s allowed below.
    Bootstrapper::stopGrace = 0.5;
    struct Case {
        const char* what;
        const char* body;
        const char* message;
    } cases[] = {
        {"busy in a foreground download", "trap '' TERM\necho up\nsleep 30\n", "Setup was stopped."},
        {"printed another error first", "echo '@@error Download failed'\necho up\nsleep 30\n", "Setup was stopped."},
        {"its own pause text", "trap 'echo \"@@error Setup was stopped. Resume continues.\"; exit 1' TERM\necho up\n"
                               "while :; do sleep 0.05; done\n", "Setup was stopped. Resume continues."},
        {"done and exit 0 after the stop", "trap 'echo @@done; exit 0' TERM\necho up\nwhile :; do sleep 0.05; done\n",
         "Setup was stopped."},
    };
    // The stop outranks an earlier error line and even @@done with exit code 0. The script's own
    // wording is kept when it is a pause text, as in the third case.
    for (const auto& c : cases) {
        fixture(c.body);
        Capture r;
        Bootstrapper::run("install", {}, r.sink(), r.done());
        // "up" is printed after the trap has been set, so the stop can't arrive before the script
        // is ready for it.
        ASSERT_TRUE(loop.loop.runUntil([&] { return r.saw("up"); }, 10)) << c.what;
        Bootstrapper::stop();
        ASSERT_TRUE(waitDone(r, 20)) << c.what;
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.message, c.message) << c.what;
    }
}

TEST_F(BootstrapperTest, ASpawnFailureReportsBeforeRunReturns) {
    Capture r;
    // Linux refuses a single environment string of more than 128 KiB, so 200000 characters make
    // the start fail with E2BIG before any script runs.
    Bootstrapper::run("install", {{"HUGE", std::string(200000, 'x')}}, r.sink(), r.done());
    // Checked without turning the loop: a failed start calls the completion from inside run(), so
    // callers must be prepared for that.
    EXPECT_EQ(r.doneCalls, 1);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "Could not start setup (error " + std::to_string(E2BIG) + ").");
    EXPECT_EQ(Bootstrapper::current, nullptr);
    EXPECT_FALSE(fs::exists(tmp / "home/logs/setup.log"));
}

TEST_F(BootstrapperTest, DescendantsHoldingTheOutputAreEnded) {
    // The background sleep inherits the output and would hold it open for 60 s after the script is
    // gone. The wait below allows 15 s, so it succeeds because the runner ends the leftover
    // process.
    fixture("sleep 60 &\necho $! > \"$AMBRELLE_HOME/child\"\necho @@done\n");
    Capture r;
    fs::create_directories(tmp / "home");
    Bootstrapper::run("install", {}, r.sink(), r.done());
    ASSERT_TRUE(waitDone(r, 15));
    // Ending leftovers does not turn a finished run into a failed one.
    EXPECT_TRUE(r.ok);
    int child = std::stoi(slurp(tmp / "home/child"));
    EXPECT_FALSE(ProcTree::info(child).has_value());
}

TEST_F(BootstrapperTest, QuitStopsEveryLaneSilentlyAndForGood) {
    Bootstrapper::quitGrace = 0.5;
    // TERM is ignored, also by the sleep started from here, so quitting has to go on to force once
    // the shortened grace is over.
    fixture("trap '' TERM\necho up\nsleep 30\n");
    Capture a, b, c, later;
    Bootstrapper::run("install", {}, a.sink(), a.done());
    Bootstrapper::run("models", {}, b.sink(), b.done());
    Bootstrapper::run("h3", {}, c.sink(), c.done());
    ASSERT_TRUE(loop.loop.runUntil([&] { return a.saw("up") && b.saw("up") && c.saw("up"); }, 10));
    // Noted before the quit, which empties the slots. The three runs are alive at the same time
    // because each mode has its own lane.
    std::vector<int32_t> pids = {Bootstrapper::current->pid, Bootstrapper::models->pid, Bootstrapper::h3->pid};
    Bootstrapper::stopAllForQuit();
    // The loop isn't turned in between, so stopAllForQuit() must not return before the groups are
    // gone.
    for (int32_t pid : pids) EXPECT_TRUE(live(pid).empty());
    EXPECT_EQ(Bootstrapper::current, nullptr);
    // After a quit the runner ignores new runs until it is reset: this one neither starts nor
    // reports, which the sum of zero below includes.
    Bootstrapper::run("install", {}, later.sink(), later.done());
    loop.loop.runUntil([] { return false; }, 0.5);
    EXPECT_EQ(a.doneCalls + b.doneCalls + c.doneCalls + later.doneCalls, 0);
    EXPECT_EQ(Bootstrapper::current, nullptr);
}
