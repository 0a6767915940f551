// The log appender, the version texts and the model terms record.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/AtomicFile.hpp"
#include "setup/AppInfo.hpp"
#include "setup/LogAppender.hpp"
#include "setup/ModelTerms.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle;
using ambrelle::test::TempDir;
namespace fs = std::filesystem;

static std::string slurp(const fs::path& p) {
    std::string s;
    platform::readFile(p, s);
    return s;
}

TEST(LogAppenderTest, AppendsAcrossOpensAndThreads) {
    TempDir t;
    // The folders a/b do not exist yet, so the first append has to create them.
    auto file = t / "a/b/setup.log";
    LogAppender::appendOnce("one\n", file);
    {
        LogAppender log(file);
        std::vector<std::thread> ts;
        for (int i = 0; i < 4; ++i)
            ts.emplace_back([&] {
                for (int j = 0; j < 100; ++j) log.append("0123456789\n");
            });
        // All threads must be done before close, since a line appended after it is dropped.
        for (auto& th : ts) th.join();
        log.close();
        log.append("after close\n");
    }
    auto text = slurp(file);
    EXPECT_EQ(text.substr(0, 4), "one\n");
    // "one\n" is 4 bytes, and 4 threads write 100 lines of 11 bytes each: 4 + 4400 = 4404. A lost
    // or overwritten line would make the file shorter.
    EXPECT_EQ(text.size(), 4 + 400 * 11u);
    EXPECT_EQ(text.find("after close"), std::string::npos);
}

// Two runs that overlap (a plan and the offer's quiet plan) share plan.log: neither overwrites the other.
TEST(LogAppenderTest, TwoOpenAppendersBothKeepTheirLines) {
    TempDir t;
    auto file = t / "plan.log";
    LogAppender a(file), b(file);
    a.append("first run\n");
    b.append("second run\n");
    // The first appender writes again after the second. If it kept a position of its own, this
    // line would land at byte 10, on top of "second run".
    a.append("first again\n");
    a.close();
    b.close();
    EXPECT_EQ(slurp(file), "first run\nsecond run\nfirst again\n");
}

TEST(LogAppenderTest, UnwritablePlaceDoesNothing) {
    TempDir t;
    platform::writeFileAtomically(t / "file", "x");
    LogAppender log(t / "file/sub/setup.log");  // parent is a file
    EXPECT_FALSE(log.isOpen());
    log.append("x");
    log.close();
}

TEST(AppInfoTest, TextEntriesElseZero) {
    // The build number is a JSON number and not text, so it reads as "0", just like a missing
    // entry or properties that are no object.
    nlohmann::json p = {{"CFBundleShortVersionString", "1.2.3"}, {"CFBundleVersion", 7}};
    EXPECT_EQ(AppInfo::entry(p, "CFBundleShortVersionString"), "1.2.3");
    EXPECT_EQ(AppInfo::entry(p, "CFBundleVersion"), "0");
    EXPECT_EQ(AppInfo::entry(nlohmann::json::object(), "CFBundleShortVersionString"), "0");
    EXPECT_EQ(AppInfo::entry(nlohmann::json::array(), "x"), "0");
}

TEST(ModelTermsTest, AcceptWritesBothFilesAndKeepsOtherMembers) {
    TempDir t;
    auto dir = t / "state";
    fs::create_directories(dir);
    // A foreign member is in the store beforehand: accept must add its record beside it and not
    // write the file anew.
    platform::writeJsonAtomically(LTXLicence::storeURL(dir), {{"other", {{"a", 1}}}});
    EXPECT_FALSE(LTXLicence::isAccepted(dir));
    ASSERT_TRUE(LTXLicence::accept(dir, "1.2.3"));
    EXPECT_TRUE(LTXLicence::isAccepted(dir));
    auto store = nlohmann::json::parse(slurp(LTXLicence::storeURL(dir)));
    EXPECT_EQ(store["other"]["a"], 1);
    const auto rec = store["ltx"];
    EXPECT_EQ(rec.size(), 6u);
    EXPECT_EQ(rec["app_version"], "1.2.3");
    EXPECT_EQ(rec["licence"], LTXLicence::licence);
    EXPECT_EQ(rec["acceptance_id"].get<std::string>().size(), 32u);
    EXPECT_EQ(rec["accepted_at"].get<std::string>().back(), 'Z');
    // The marker repeats the store's record. Acceptance depends on the two agreeing, as the
    // spoiled cases below show.
    EXPECT_EQ(nlohmann::json::parse(slurp(LTXLicence::markerURL(dir))), rec);
    // The exact bytes are fixed too: an indent of two spaces and a final line break.
    EXPECT_EQ(slurp(LTXLicence::markerURL(dir)), rec.dump(2) + "\n");
    // The lock file stays behind after accept.
    EXPECT_TRUE(fs::exists(dir / "model_licences.json.lock"));

    ASSERT_TRUE(LTXLicence::accept(dir, "1.2.4"));
    auto again = nlohmann::json::parse(slurp(LTXLicence::storeURL(dir)))["ltx"];
    // Accepting again replaces the record with one that has a new id, and store and marker still
    // match afterwards.
    EXPECT_NE(again["acceptance_id"], rec["acceptance_id"]);
    EXPECT_TRUE(LTXLicence::isAccepted(dir));
}

TEST(ModelTermsTest, TamperedOrOldRecordsAreNotAccepted) {
    // Each case starts from a valid acceptance and spoils one thing, so a refusal can be traced to
    // that change.
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> spoil;
    } cases[] = {
        {"store without ltx", [](const fs::path& d) { platform::writeJsonAtomically(LTXLicence::storeURL(d), {{"x", 1}}); }},
        {"marker missing", [](const fs::path& d) { fs::remove(LTXLicence::markerURL(d)); }},
        {"marker differs",
         [](const fs::path& d) {
             // Only the marker is changed; the store keeps the old app_version, so the two
             // disagree.
             auto m = nlohmann::json::parse(slurp(LTXLicence::markerURL(d)));
             m["app_version"] = "9";
             platform::writeJsonAtomically(LTXLicence::markerURL(d), m);
         }},
        {"empty accepted_at",
         [](const fs::path& d) {
             auto m = nlohmann::json::parse(slurp(LTXLicence::markerURL(d)));
             m["accepted_at"] = "";
             platform::writeJsonAtomically(LTXLicence::markerURL(d), m);
             // The same record goes into both files, so they agree and only the empty date can
             // cause the refusal.
             platform::writeJsonAtomically(LTXLicence::storeURL(d), {{"ltx", m}});
         }},
        {"older version",
         [](const fs::path& d) {
             auto m = nlohmann::json::parse(slurp(LTXLicence::markerURL(d)));
             m["version"] = "2025-01-01";
             platform::writeJsonAtomically(LTXLicence::markerURL(d), m);
             // Again both files match, which leaves the version as the only reason to refuse.
             platform::writeJsonAtomically(LTXLicence::storeURL(d), {{"ltx", m}});
         }},
        {"store not json", [](const fs::path& d) { platform::writeFileAtomically(LTXLicence::storeURL(d), "{"); }},
    };
    for (const auto& c : cases) {
        // A fresh folder for every case keeps one spoiled record from affecting the next.
        TempDir t;
        ASSERT_TRUE(LTXLicence::accept(t.path(), "1"));
        c.spoil(t.path());
        EXPECT_FALSE(LTXLicence::isAccepted(t.path())) << c.what;
    }
}

TEST(ModelTermsTest, UnwritableFolderAnswersFalse) {
    TempDir t;
    // A plain file stands where a parent folder is needed, so the state folder cannot be created.
    platform::writeFileAtomically(t / "file", "x");
    EXPECT_FALSE(LTXLicence::accept(t / "file/state", "1"));
}

// Another writer holding the lock: accept waits for it and keeps what it wrote.
TEST(ModelTermsTest, AcceptWaitsForAnotherWriter) {
    TempDir t;
    const fs::path dir = t / "state";
    fs::create_directories(dir);
    // A flock lock belongs to the opened file and not to the process, so this descriptor also
    // blocks accept in another thread of the same test.
    const int fd = ::open((dir / "model_licences.json.lock").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    // Read while the writer may still be running, hence atomic; ok is read only after the join and
    // can be plain.
    std::atomic<bool> done{false};
    bool ok = false;
    std::thread writer([&] {
        ok = LTXLicence::accept(dir, "1.2.3");
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(done);
    // Written while the lock is still held. accept must read the store after it gets the lock; a
    // copy read earlier would lose "other" when written back.
    platform::writeJsonAtomically(LTXLicence::storeURL(dir), {{"other", {{"a", 1}}}});
    ::flock(fd, LOCK_UN);
    ::close(fd);
    writer.join();
    EXPECT_TRUE(ok);
    auto store = nlohmann::json::parse(slurp(LTXLicence::storeURL(dir)));
    EXPECT_EQ(store["other"]["a"], 1);
    EXPECT_TRUE(LTXLicence::isAccepted(dir));
}
