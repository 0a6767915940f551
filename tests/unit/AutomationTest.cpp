/*
 * Checks the folder-based command channel: JSON files dropped into in/ are picked up by a timer,
 * run as operations, and answered by a file of the same name in out/. Tests start an Automation on
 * a temporary folder, drop files and advance the manual loop by hand, since nothing is read until
 * its time moves. Many cases cover the conditions under which commands must not run: folders that
 * others can write to, files that cannot be removed, and files that are malformed or too large.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "automation/Automation.hpp"
#include "platform/AtomicFile.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle;
using nlohmann::json;
using ambrelle::test::ScopedEnv;
using ambrelle::test::TempDir;
namespace fs = std::filesystem;

namespace {

struct Rig {
    platform::ScopedManualLoop loop;
    TempDir tmp;
    fs::path dir = tmp / "auto";
    Automation a;
    std::vector<std::string> ran;

    Rig() {
        // Records the tag of each command that ran, so tests can check order and count. A command
        // without a tag is recorded as an empty string.
        a.registerOp("state", [this](const json& c, Automation::Reply r) {
            ran.push_back(c.value("tag", ""));
            r({{"ok", true}, {"tag", c.value("tag", "")}});
        });
    }
    // ASSERT_TRUE may only be used in a function returning void, so a failed write ends this
    // helper but not the test that called it.
    void drop(const std::string& name, const std::string& text) {
        ASSERT_TRUE(platform::writeFileAtomically(dir / "in" / name, text));
    }
    // A missing reply gives null and unreadable JSON gives a discarded value, both without
    // throwing, so a test can also compare against "no answer yet".
    json reply(const std::string& name) {
        std::string text;
        if (!platform::readFile(dir / "out" / name, text)) return nullptr;
        return json::parse(text, nullptr, false);
    }
};

unsigned modeOf(const fs::path& p) {
    // Zeroed first, so a failed stat gives mode 0, which matches none of the expected modes.
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

// Makes a file impossible to delete for the scope: a read-only folder for a normal user, the
// immutable flag for root (whom folder modes do not stop).
class Undeletable {
public:
    Undeletable(const fs::path& file) : file_(file) {
        // Deleting a file needs write permission on its folder. Mode 0500 takes that away but
        // still lets the file be listed and read.
        if (::geteuid() != 0) {
            active_ = ::chmod(file.parent_path().c_str(), 0500) == 0;
            return;
        }
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        // The current flags are read first and only the immutable bit is added, so the file's
        // other flags survive. If the file system has no such flags, active_ stays false and the
        // test is skipped.
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            active_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0) ::close(fd);
    }
    ~Undeletable() { lift(); }
    bool active() const { return active_; }
    // Runs from the test and again from the destructor; active_ is cleared first, so the second
    // call does nothing. The block must be lifted before the temporary folder can be deleted,
    // which holds because it is declared after the Rig.
    void lift() {
        if (!active_) return;
        active_ = false;
        if (::geteuid() != 0) {
            ::chmod(file_.parent_path().c_str(), 0700);
            return;
        }
        int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0) ::close(fd);
    }

private:
    fs::path file_;
    bool active_ = false;
};

}  // namespace

TEST(Automation, CommandsRunInNameOrderAndOnlyJsonFiles) {
    Rig r;
    ASSERT_TRUE(r.a.start(r.dir));
    EXPECT_EQ(modeOf(r.dir), 0700u);
    EXPECT_EQ(modeOf(r.dir / "in"), 0700u);
    r.drop("b.json", R"({"op":"state","tag":"b"})");
    r.drop("a.json", R"({"op":"state","tag":"a"})");
    r.drop("A.json", R"({"op":"state","tag":"A"})");
    r.drop("c.JSON", R"({"op":"state","tag":"upper"})");
    r.drop("d.txt", R"({"op":"state","tag":"txt"})");
    r.loop.loop.advance(0.5);
    // Names sort by byte value, so "A" comes before "a" whatever the order of arrival. The ending
    // must be exactly ".json", so c.JSON and d.txt are left where they are.
    EXPECT_EQ(r.ran, (std::vector<std::string>{"A", "a", "b"}));
    EXPECT_EQ(r.reply("a.json")["tag"], "a");
    EXPECT_FALSE(fs::exists(r.dir / "in" / "a.json"));
    EXPECT_TRUE(fs::exists(r.dir / "in" / "c.JSON"));
    r.loop.loop.advance(0.5);
    EXPECT_EQ(r.ran.size(), 3u);  // each ran once
}

TEST(Automation, MalformedCommandsAreSetAsideAndAnswered) {
    Rig r;
    ASSERT_TRUE(r.a.start(r.dir));
    r.drop("broken.json", "{nope");
    r.drop("array.json", "[1, 2]");
    r.loop.loop.advance(0.5);
    // Text that is not JSON and JSON that is not an object are treated alike: the file leaves in/
    // and the reply says ok is false.
    for (const char* n : {"broken.json", "array.json"}) {
        EXPECT_EQ(r.reply(n)["ok"], false) << n;
        EXPECT_FALSE(fs::exists(r.dir / "in" / n)) << n;
    }
    // With the first reply deleted, a second reading of the command would show itself by writing
    // the reply again.
    fs::remove(r.dir / "out" / "broken.json");
    r.loop.loop.advance(1.0);
    EXPECT_FALSE(fs::exists(r.dir / "out" / "broken.json"));  // not read again
}

TEST(Automation, UnknownOpsGoToTheFallbackThenFail) {
    Rig r;
    ASSERT_TRUE(r.a.start(r.dir));
    std::vector<json> offered;
    // The return value says whether the fallback took the command; on false, Automation answers
    // "unknown op" itself. All four files arrive here: a numeric op, a missing one, an
    // unregistered one, and "State", since names are case-sensitive.
    r.a.fallback = [&](const json& c, Automation::Reply reply) {
        offered.push_back(c);
        // The kind is tested first because indexing a const json object with a missing key is
        // undefined, and 2.json has no op.
        if (c.value("op", json()).is_string() && c["op"] == "support_state") {
            reply({{"ok", true}});
            return true;
        }
        return false;
    };
    r.drop("1.json", R"({"op":5})");
    r.drop("2.json", "{}");
    r.drop("3.json", R"({"op":"support_state"})");
    r.drop("4.json", R"({"op":"State"})");
    r.loop.loop.advance(0.5);
    EXPECT_EQ(offered.size(), 4u);
    EXPECT_EQ(r.reply("1.json"), json({{"ok", false}, {"error", "unknown op"}}));
    EXPECT_EQ(r.reply("2.json")["error"], "unknown op");
    EXPECT_EQ(r.reply("3.json")["ok"], true);
    EXPECT_EQ(r.reply("4.json")["error"], "unknown op");
}

TEST(Automation, ASecondReplyOfTheSameNameReplacesTheFirst) {
    Rig r;
    ASSERT_TRUE(r.a.start(r.dir));
    r.drop("x.json", R"({"op":"state","tag":"first"})");
    r.loop.loop.advance(0.5);
    r.drop("x.json", R"({"op":"state","tag":"second"})");
    r.loop.loop.advance(0.5);
    EXPECT_EQ(r.reply("x.json")["tag"], "second");
    // Nothing but the reply may remain in out/, so no temporary file from the writing is left
    // behind.
    for (auto& e : fs::directory_iterator(r.dir / "out")) EXPECT_EQ(e.path().filename(), "x.json");
}

TEST(Automation, RefusesFoldersOthersCouldWrite) {
    Rig r;
    fs::create_directories(r.tmp / "real");
    fs::create_symlink(r.tmp / "real", r.tmp / "link");
    // The link's target would do as a folder; it is refused because it is reached through a link.
    EXPECT_FALSE(r.a.start(r.tmp / "link"));
    fs::create_directories(r.tmp / "open" / "in");
    ::chmod((r.tmp / "open").c_str(), 0777);
    EXPECT_FALSE(r.a.start(r.tmp / "open"));
    EXPECT_FALSE(r.a.dir());
    EXPECT_NE(Automation::folderProblem(r.tmp / "open"), "");
}

TEST(Automation, ACommandRunsOnlyOnceItIsRemoved) {
    Rig r;
    ASSERT_TRUE(r.a.start(r.dir));
    r.drop("stuck.json", R"({"op":"state","tag":"stuck"})");
    // Blocked only after the file is dropped, because for a normal user the block makes in/
    // read-only and the drop would fail too.
    Undeletable block(r.dir / "in" / "stuck.json");
    if (!block.active()) GTEST_SKIP() << "this file system cannot keep a file from being deleted";
    r.loop.loop.advance(1.5);
    // The file must be gone before its command runs. Otherwise a file that cannot be deleted would
    // run again at each pass. While it is stuck there is no reply either, and once the block is
    // lifted it runs exactly once.
    EXPECT_TRUE(r.ran.empty());
    EXPECT_FALSE(fs::exists(r.dir / "out" / "stuck.json"));
    block.lift();
    r.loop.loop.advance(1.5);
    EXPECT_EQ(r.ran, (std::vector<std::string>{"stuck"}));
    EXPECT_EQ(r.reply("stuck.json")["tag"], "stuck");
}

TEST(Automation, RefusesFoldersThatAreNotPrivateAndSaysWhy) {
    // Only write access decides: 0755 is accepted although others can read it, while 0770 and 0703
    // are refused. The in/ and out/ folders inside are held to the same rule as the folder itself.
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;  // given the folder to hand over
        const char* why;                            // empty: accepted
    } cases[] = {
        {"a private folder", [](const fs::path& d) { fs::create_directories(d); ::chmod(d.c_str(), 0700); }, ""},
        {"readable by others", [](const fs::path& d) { fs::create_directories(d); ::chmod(d.c_str(), 0755); }, ""},
        {"writable by its group",
         [](const fs::path& d) { fs::create_directories(d); ::chmod(d.c_str(), 0770); }, "writable by group or others"},
        {"writable by others",
         [](const fs::path& d) { fs::create_directories(d); ::chmod(d.c_str(), 0703); }, "writable by group or others"},
        {"in/ a symbolic link",
         [](const fs::path& d) {
             fs::create_directories(d);
             fs::create_directories(d.parent_path() / "elsewhere");
             fs::create_directory_symlink(d.parent_path() / "elsewhere", d / "in");
         },
         "is a symbolic link"},
        {"out/ writable by others",
         [](const fs::path& d) {
             fs::create_directories(d / "out");
             ::chmod((d / "out").c_str(), 0777);
         },
         "writable by group or others"},
    };
    for (auto& c : cases) {
        Rig r;
        c.make(r.dir);
        ::testing::internal::CaptureStderr();
        bool started = r.a.start(r.dir);
        std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(started, !*c.why) << c.what;
        EXPECT_EQ(r.a.dir().has_value(), !*c.why) << c.what;
        if (*c.why) {
            EXPECT_NE(log.find("refusing"), std::string::npos) << c.what << ": " << log;
            EXPECT_NE(log.find(c.why), std::string::npos) << c.what << ": " << log;
            // A refused start must leave no timer behind, or the folder would still be polled.
            EXPECT_EQ(r.loop.loop.pendingTimers(), 0) << c.what;
        }
    }
    // Only root can give a folder to another user, so the ownership check runs only as root.
    if (::geteuid() == 0) {
        Rig r;
        fs::create_directories(r.dir);
        ASSERT_EQ(::chown(r.dir.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(r.a.start(r.dir));
        EXPECT_EQ(Automation::folderProblem(r.dir), "is not owned by this user");
    }
}

TEST(Automation, AFolderOpenedUpOrReplacedAfterTheStartIsNotObeyed) {
    // spoil breaks a folder that was accepted at the start, and mend puts it back. The checks must
    // therefore be repeated at each pass and not only in start.
    struct Case {
        const char* what;
        std::function<void(Rig&)> spoil, mend;
    } cases[] = {
        {"the folder made 0777", [](Rig& r) { ::chmod(r.dir.c_str(), 0777); },
         [](Rig& r) { ::chmod(r.dir.c_str(), 0700); }},
        {"its parent made 0777", [](Rig& r) { ::chmod(r.tmp.path().c_str(), 0777); },
         [](Rig& r) { ::chmod(r.tmp.path().c_str(), 0700); }},
        {"in/ replaced by a link",
         [](Rig& r) {
             fs::rename(r.dir / "in", r.tmp / "in.real");
             fs::create_directory_symlink(r.tmp / "in.real", r.dir / "in");
         },
         [](Rig& r) {
             fs::remove(r.dir / "in");
             fs::rename(r.tmp / "in.real", r.dir / "in");
         }},
        {"the folder given to another owner",
         [](Rig& r) { ASSERT_EQ(::chown(r.dir.c_str(), 65534, 65534), 0); },
         [](Rig& r) { ASSERT_EQ(::chown(r.dir.c_str(), ::geteuid(), ::getegid()), 0); }},
    };
    for (auto& c : cases) {
        // Rows that change the owner need root and are recognised by the word "owner" in their
        // description, so that word must stay there.
        if (std::string(c.what).find("owner") != std::string::npos && ::geteuid() != 0) continue;
        Rig r;
        ASSERT_TRUE(r.a.start(r.dir)) << c.what;
        c.spoil(r);
        // Dropped after the spoiling. In the link case the file passes through the link into
        // in.real, and is back under in/ once mend has renamed that folder.
        r.drop("1.json", R"({"op":"state","tag":"one"})");
        ::testing::internal::CaptureStderr();
        r.loop.loop.advance(1.5);
        std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(r.ran.empty()) << c.what;
        EXPECT_NE(log.find("not obeying"), std::string::npos) << c.what << ": " << log;
        c.mend(r);
        // The command was held back, not discarded, so it runs as soon as the folder is in order
        // again.
        r.loop.loop.advance(1.5);
        EXPECT_EQ(r.ran, std::vector<std::string>{"one"}) << c.what;
    }
}

TEST(Automation, ACommandFileOver1MiBIsRefusedUnread) {
    Rig r;
    ASSERT_TRUE(r.a.start(r.dir));
    // The tag alone is as long as the limit, so the JSON around it pushes the file over.
    r.drop("big.json", R"({"op":"state","tag":")" + std::string(Automation::maxCommandBytes, 'x') + "\"}");
    r.drop("small.json", R"({"op":"state","tag":"small"})");
    r.loop.loop.advance(0.5);
    EXPECT_EQ(r.ran, std::vector<std::string>{"small"});
    EXPECT_EQ(r.reply("big.json"), json({{"ok", false}, {"error", "command file larger than 1048576 bytes"}}));
    // The new name no longer ends in .json, so the file is kept for inspection but not picked up
    // again. The small command beside it still runs.
    EXPECT_TRUE(fs::exists(r.dir / "in" / "big.json.rejected"));
}

TEST(Automation, OffWithoutTheVariable) {
    Rig r;
    ScopedEnv unset("AMBRELLE_AUTOMATION_DIR", "");
    r.a.startIfEnabled();
    EXPECT_FALSE(r.a.dir());
    // Off also means that no timer was started, so nothing polls.
    EXPECT_EQ(r.loop.loop.pendingTimers(), 0);
}

TEST(Automation, ArgumentsOfAnotherKindCountAsAbsentAndRepliesStayJson) {
    // A list counts as strings only if each entry is one, so "bad", with its number, is absent as
    // a whole instead of being shortened to "a".
    json c = {{"s", "x"}, {"n", 2.5}, {"b", true}, {"l", {"a", "b"}}, {"bad", {"a", 1}}};
    EXPECT_EQ(Automation::argString(c, "s"), "x");
    EXPECT_EQ(Automation::argString(c, "n"), std::nullopt);
    EXPECT_EQ(Automation::argNumber(c, "n"), 2.5);
    EXPECT_EQ(Automation::argBool(c, "s"), std::nullopt);
    EXPECT_EQ(Automation::argStrings(c, "l")->size(), 2u);
    EXPECT_EQ(Automation::argStrings(c, "bad"), std::nullopt);
    TempDir t;
    fs::create_directories(t / "out");
    // Neither value can be written as it is: JSON has no NaN, and the byte 0xff is not valid
    // UTF-8. The reply must still parse, with NaN turned into the text "nan".
    ASSERT_TRUE(Automation::writeReply(t.path(), "r.json", {{"v", std::nan("")}, {"t", "\xff"}}));
    std::string text;
    platform::readFile(t / "out/r.json", text);
    auto j = json::parse(text, nullptr, false);
    ASSERT_FALSE(j.is_discarded());
    EXPECT_EQ(j["v"], "nan");
}
