// The update engine end to end on 127.0.0.1: a signed feed, a real archive, a temporary install
// prefix, and the real relaunch helper waiting for a real process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/Crypto.hpp"
#include "platform/MainLoop.hpp"
#include "platform/ProcFs.hpp"
#include "support/Files.hpp"
#include "support/StudioRig.hpp"
#include "support/TempDir.hpp"
#include "support/TestArchives.hpp"
#include "support/TestSigner.hpp"
#include "support/UpdateFeedServer.hpp"
#include "updates/engine/Archive.hpp"
#include "updates/engine/InstallLayout.hpp"
#include "updates/engine/Relaunch.hpp"
#include "updates/engine/UpdateEngine.hpp"

namespace fs = std::filesystem;
using namespace ambrelle;
using namespace ambrelle::engine;
using namespace ambrelle::test;
using K = ArchiveEntry::Kind;

namespace {

// A file that does not exist reads as an empty string. The polling on the marker file relies on
// this, since the marker is absent until a launcher has run.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Creates missing parent directories. The temporary stream closes at the end of its statement, so
// the bytes are on file before the mode is set explicitly, independent of the umask.
void spit(const fs::path& p, const std::string& s, int mode = 0644) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
    ::chmod(p.c_str(), static_cast<mode_t>(mode));
}

// Every path below the root with its kind and, for files, its bytes: the picture of an install.
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> out;
    // The iterator does not follow directory links by default, so the current link appears as one
    // entry and its version is not listed twice.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const auto rel = it->path().lexically_relative(root).string();
        // The link test has to come first, because is_directory follows links. Otherwise the
        // current link would be recorded as "dir" and a change of its target would go unnoticed.
        if (it->is_symlink()) out[rel] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory()) out[rel] = "dir";
        else out[rel] = slurp(it->path());
    }
    return out;
}

// The launcher of a version: writes which version ran into the marker file.
std::string launcherScript(const std::string& version, const fs::path& marker) {
    return "#!/bin/sh\necho " + version + " > '" + marker.string() + "'\n";
}

// A complete install of 1.0.0 in a temporary directory. The launcher link leads through the
// current link, so switching that one link changes which version the launcher starts. Marker and
// layout are built from dir, which must therefore stay first.
struct Prefix {
    TempDir dir;
    fs::path marker = dir / "ran";
    InstallLayout layout{dir / "prefix"};
    Prefix() {
        const fs::path v1 = layout.libDir() / "1.0.0";
        spit(v1 / "bin" / "ambrelle", launcherScript("1.0.0", marker), 0755);
        spit(v1 / "share" / "ambrelle" / "app.json", "{\"CFBundleShortVersionString\": \"1.0.0\"}");
        fs::create_symlink("1.0.0", layout.currentLink());
        fs::create_directories(layout.launcher().parent_path());
        // The target is relative to the directory that holds the launcher, so the prefix works
        // wherever the temporary directory lies.
        fs::create_symlink("../lib/ambrelle/current/bin/ambrelle", layout.launcher());
    }
};

struct Release {
    std::string version = "1.1.0";
    std::string archive;
    std::string feed;
};

// Builds a feed with one item for the archive. lengthDelta changes just the announced length, and
// badSig signs the archive plus one extra byte. The hash stays right in both cases, so a refusal
// can be traced to the one field that is wrong. The caller signs the feed text itself.
std::string feedFor(const std::string& version, const std::string& url, const std::string& archive,
                    const TestSigner& signer, std::int64_t lengthDelta = 0, bool badSig = false) {
    nlohmann::json item = {{"version", version},
                           {"build", "110"},
                           {"channel", "stable"},
                           {"min_os", "debian-12"},
                           {"url", url},
                           {"length", static_cast<std::int64_t>(archive.size()) + lengthDelta},
                           {"sha256", platform::Crypto::sha256Hex(archive)},
                           {"signature", signer.signBase64(badSig ? archive + "x" : archive)},
                           {"notes_url", "https://example.invalid/notes"}};
    return nlohmann::json{{"items", {item}}}.dump(2);
}

// The entries of a good release, with the real relaunch helper inside. Extraction has to cope with
// a link that comes before its target, and with share and lib, which have no directory entries of
// their own.
std::vector<ArchiveEntry> releaseEntries(const std::string& version, const fs::path& marker) {
    return {{K::dir, "./", "", 0755},
            {K::dir, "bin", "", 0755},
            {K::file, "bin/ambrelle", launcherScript(version, marker), 0755},
            {K::file, "bin/ambrelle-relaunch", slurp(RELAUNCH_TOOL), 0755},
            {K::dir, "share/ambrelle", "", 0755},
            {K::file, "share/ambrelle/app.json", "{\"CFBundleShortVersionString\": \"" + version + "\"}"},
            {K::symlink, "lib/libext.so", "libext.so.1"},
            {K::file, "lib/libext.so.1", "ext"}};
}

// Runs one user session against the server and answers every question with install.
struct Session {
    platform::ScopedManualLoop loop;
    // Stays empty unless the engine aborts, so the tests read it both as the success flag and as
    // the source of the error code.
    std::optional<EngineError> aborted;
    bool finished = false;
    bool extracted = false;

    // Drives one whole update cycle from version 1.0.0. The fatal assertions in here leave just
    // this function, so callers check aborted and the install for themselves. The relaunch
    // argument decides what happens in place of a real restart.
    void run(Prefix& p, const std::string& feedURL, const TestSigner& signer,
             std::function<std::string(const InstallLayout&)> relaunch) {
        EngineConfig c;
        c.publicKey = signer.publicKey();
        c.defaultFeedURL = feedURL;
        c.currentVersion = "1.0.0";
        c.layout = p.layout;
        c.downloadDir = p.dir / "downloads";
        c.relaunch = std::move(relaunch);
        EngineDelegate d;
        d.didAbort = [this](const EngineError& e) { aborted = e; };
        d.didFinishCycle = [this](const std::optional<EngineError>&) { finished = true; };
        d.didExtract = [this](const FeedItem&) { extracted = true; };
        EngineDriver drv;
        // Both questions are answered from inside the callback, so the engine has to accept a
        // reply before its own call to the driver has returned.
        drv.showUpdateFound = [](const FeedItem&, std::function<void(Choice)> r) { r(Choice::install); };
        drv.readyToInstall = [](std::function<void(Choice)> r) { r(Choice::install); };
        UpdateEngine engine(c, d, drv);
        // start reports its error as text, and an empty string means success.
        ASSERT_EQ(engine.start(), "");
        engine.checkForUpdates();
        // The engine's callbacks arrive through this loop, so it has to be pumped until the cycle
        // ends. Sixty seconds is the limit for a cycle that hangs.
        ASSERT_TRUE(loop.loop.runUntil([this] { return finished; }, 60));
    }
};

}  // namespace

TEST(UpdateEngine, FindsDownloadsVerifiesStagesInstallsAndRelaunchesIntoTheNewVersion) {
    Prefix p;
    TestSigner signer;
    UpdateFeedServer server;
    const fs::path archiveFile = p.dir / "release.tar.zst";
    ASSERT_TRUE(writeArchive(archiveFile, releaseEntries("1.1.0", p.marker)));
    const std::string archive = slurp(archiveFile);
    // The signature in the feed covers the archive bytes, while feed.json.sig covers the exact
    // feed text. The text is therefore built once and then both served and signed.
    const std::string feed = feedFor("1.1.0", server.url("/a/1.1.0.tar.zst"), archive, signer);
    server.put("/feed.json", feed);
    server.put("/feed.json.sig", signer.signBase64(feed));
    server.put("/a/1.1.0.tar.zst", archive);

    // The old process is a real one; the helper must wait for it to be gone.
    Child old({"sleep", "30"});
    // The start time goes to the helper along with the pid, because a pid alone could later belong
    // to another process.
    auto st = platform::ProcFs::stat(old.pid());
    ASSERT_TRUE(st);
    Session s;
    s.run(p, server.url("/feed.json"), signer, [&](const InstallLayout& layout) {
        // The helper gets the launcher link rather than a path inside a version, so what it starts
        // depends on where the current link points at that moment.
        return Relaunch::spawnHelper(layout.relaunchHelper(), old.pid(), st->startMicros, layout.launcher());
    });
    ASSERT_FALSE(s.aborted) << s.aborted->message;
    EXPECT_EQ(p.layout.currentVersion(), "1.1.0");
    EXPECT_EQ(p.layout.previousVersion(), "1.0.0");
    // The link text must survive as written, relative to its own directory, since the release is
    // moved out of staging after it was unpacked.
    EXPECT_EQ(fs::read_symlink(p.layout.libDir() / "1.1.0" / "lib" / "libext.so"), "libext.so.1");
    EXPECT_FALSE(fs::exists(p.layout.stagingFor("1.1.0")));
    // Not started while the old process lives.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The update is already in place here, so a missing marker shows that the helper is still
    // waiting.
    EXPECT_FALSE(fs::exists(p.marker));
    ::kill(old.pid(), SIGKILL);
    // A killed child keeps its entry under /proc as a zombie until its parent reaps it, so the
    // process is not fully gone before this call.
    old.wait();
    // The marker is written by the launcher script of the version that ran, and echo adds the
    // newline.
    ASSERT_TRUE(waitFor([&] { return slurp(p.marker) == "1.1.0\n"; }, 20)) << slurp(p.marker);

    // Rollback goes back to the version kept beside it.
    EXPECT_EQ(p.layout.rollBack(), "");
    EXPECT_EQ(p.layout.currentVersion(), "1.0.0");
}

// Runs a full session for each bad download and compares the prefix before and after. Whatever the
// reason for the refusal, nothing may be extracted, relaunched or changed in the install.
TEST(UpdateEngine, RefusesEveryHostileDownloadWithTheOldInstallUntouched) {
    struct Case {
        const char* name;
        std::vector<ArchiveEntry> entries;  // empty: the good release
        std::int64_t lengthDelta = 0;
        bool badSignature = false;
        // Number of bytes the server holds back from the body, while the feed still announces the
        // full length.
        int shortBy = 0;
        int code;
    };
    // One byte more than announced is a verification error, but one byte less is a failed
    // download. In "write through a link", lib points to the root itself, so lib/.. looks harmless
    // as text but really leads above the root.
    const std::vector<Case> cases = {
        {"bad archive signature", {}, 0, true, 0, EngineError::verification},
        {"longer than announced", {}, -1, false, 0, EngineError::verification},
        {"shorter than announced", {}, 1, false, 0, EngineError::downloadFailed},
        {"truncated download", {}, 0, false, 100, EngineError::downloadFailed},
        {"parent entries", {{K::file, "../escaped", "x"}}, 0, false, 0, EngineError::extractionFailed},
        {"deep parent entries", {{K::dir, "bin"}, {K::file, "bin/../../escaped", "x"}}, 0, false, 0,
         EngineError::extractionFailed},
        {"absolute path", {{K::file, "/tmp/ambrelle-escaped", "x"}}, 0, false, 0, EngineError::extractionFailed},
        {"absolute link", {{K::symlink, "bin", "/usr/bin"}}, 0, false, 0, EngineError::extractionFailed},
        {"relative link out", {{K::dir, "lib"}, {K::symlink, "lib/up", "../../.."}}, 0, false, 0,
         EngineError::extractionFailed},
        {"write through a link", {{K::symlink, "lib", "."}, {K::file, "lib/x", "x"}, {K::symlink, "out", "lib/.."}},
         0, false, 0, EngineError::extractionFailed},
        {"device node", {{K::charDevice, "dev-null"}}, 0, false, 0, EngineError::extractionFailed},
        {"fifo", {{K::fifo, "pipe"}}, 0, false, 0, EngineError::extractionFailed},
        {"hard link", {{K::file, "a", "a"}, {K::hardlink, "b", "a"}}, 0, false, 0, EngineError::extractionFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Prefix p;
        TestSigner signer;
        UpdateFeedServer server;
        const fs::path archiveFile = p.dir / "release.tar.gz";
        // Hostile archives are packed and signed like good ones, so it is extraction that has to
        // refuse them and not the signature check.
        ASSERT_TRUE(writeArchive(archiveFile, c.entries.empty() ? releaseEntries("1.1.0", p.marker) : c.entries));
        const std::string archive = slurp(archiveFile);
        const std::string feed =
            feedFor("1.1.0", server.url("/a.tar.gz"), archive, signer, c.lengthDelta, c.badSignature);
        server.put("/feed.json", feed);
        server.put("/feed.json.sig", signer.signBase64(feed));
        UpdateFeedServer::Behaviour b;
        b.shortBy = c.shortBy;
        server.put("/a.tar.gz", archive, b);
        // Taken before the session starts. Link targets are part of the picture, so a switched
        // current link would show up as well as a changed file.
        const auto before = tree(p.dir / "prefix");
        bool relaunched = false;
        Session s;
        s.run(p, server.url("/feed.json"), signer, [&](const InstallLayout&) {
            relaunched = true;
            // An empty text reports success, so a wrong relaunch would not be hidden behind an
            // error; the flag alone gives it away.
            return std::string();
        });
        ASSERT_TRUE(s.aborted);
        EXPECT_EQ(s.aborted->code, c.code) << s.aborted->message;
        EXPECT_FALSE(s.extracted);
        EXPECT_FALSE(relaunched);
        EXPECT_EQ(tree(p.dir / "prefix"), before);
        EXPECT_FALSE(fs::exists(p.dir / "escaped"));
        EXPECT_FALSE(fs::exists("/tmp/ambrelle-escaped"));
    }
}

TEST(UpdateEngine, FeedIsJudgedByItsSignatureAndChannels) {
    TestSigner signer, other;
    auto item = [](const std::string& v, const std::string& channel) {
        // The archive signature comes from a throwaway key. Parsing still keeps the item, because
        // the archive's signature is not judged until there is an archive.
        return nlohmann::json{{"version", v}, {"channel", channel}, {"url", "https://x/" + v}, {"length", 10},
                              {"sha256", std::string(64, 'a')}, {"signature", TestSigner().signBase64("x")}};
    };
    const std::string body =
        nlohmann::json{{"items", {item("1.1.0", "stable"), item("1.3.0", "beta"), item("1.2.0", ""),
                                  item("../1.9", "stable")}}}
            .dump();
    // A valid signature from the wrong key and a single space added to the signed text give the
    // same error. The third case is signed correctly, but its top level is an array and not an
    // object.
    EXPECT_EQ(parseFeed(body, other.signBase64(body), signer.publicKey()).error, "bad signature");
    EXPECT_EQ(parseFeed(body + " ", signer.signBase64(body), signer.publicKey()).error, "bad signature");
    EXPECT_EQ(parseFeed("[1]", signer.signBase64("[1]"), signer.publicKey()).error, "malformed feed");
    // White space around the signature is accepted, as a file that ends in a newline would have
    // it.
    auto feed = parseFeed(body, "\n " + signer.signBase64(body) + "\n", signer.publicKey());
    ASSERT_EQ(feed.error, "");
    ASSERT_EQ(feed.items.size(), 3u);  // the unsafe version name is left out
    // An empty channel counts as open to everyone, so 1.2.0 wins over 1.1.0. The beta 1.3.0 is
    // considered once its channel is asked for.
    EXPECT_EQ(bestItem(feed.items, "1.0.0", {})->version, "1.2.0");
    EXPECT_EQ(bestItem(feed.items, "1.0.0", {"beta"})->version, "1.3.0");
    // With 1.2.0 installed, the same version is no update and the beta stays hidden, so there is
    // no result.
    EXPECT_FALSE(bestItem(feed.items, "1.2.0", {}));
}

TEST(UpdateEngine, LinksAreJudgedByWhereTheyLead) {
    struct Case {
        const char* entry;
        const char* target;
        bool inside;
    };
    // The target is followed from the directory of the entry. From a/b, two steps up reach the
    // root and ../../x stays inside, while a third step leaves it. An absolute target is refused
    // whatever it names.
    for (const auto& c : std::vector<Case>{{"lib/a.so", "a.so.1", true},
                                           {"bin/tool", "../lib/tool", true},
                                           {"bin/tool", "../../tool", false},
                                           {"top", "..", false},
                                           {"top", "/etc/passwd", false},
                                           {"a/b/c", "../../x", true},
                                           {"a/b/c", "../../../x", false}}) {
        EXPECT_EQ(linkStaysInside(c.entry, c.target), c.inside) << c.entry << " -> " << c.target;
    }
    // A good name comes back tidied, so ./bin//x becomes bin/x, and a refused one comes back
    // empty. Any parent step is refused, even in a/../b, which would end inside the root.
    for (const auto& [name, safe] : std::vector<std::pair<std::string, std::string>>{
             {"bin/x", "bin/x"}, {"./bin//x", "bin/x"}, {"../x", ""}, {"/x", ""}, {"a/../b", ""}, {"", ""}}) {
        EXPECT_EQ(safeEntryName(name), safe) << name;
    }
}

TEST(UpdateEngine, ConfirmedStartKeepsTheCurrentAndPreviousVersionsOnly) {
    Prefix p;
    // After the first round 1.1.0 is current and 1.0.0 previous; after the second 1.2.0 is current
    // and 1.1.0 previous. This makes 1.0.0 the version that may be removed.
    for (const char* v : {"1.1.0", "1.2.0"}) {
        spit(p.layout.libDir() / ".staging-x" / "bin" / "ambrelle", v);
        ASSERT_EQ(p.layout.install(p.layout.libDir() / ".staging-x", v), "");
    }
    // A leftover staging directory of some other version, which a confirmed start has to clear
    // away too.
    fs::create_directories(p.layout.stagingFor("9.9.9"));
    p.layout.confirmStarted("1.2.0");
    EXPECT_TRUE(fs::exists(p.layout.libDir() / "1.2.0"));
    EXPECT_TRUE(fs::exists(p.layout.libDir() / "1.1.0"));
    EXPECT_FALSE(fs::exists(p.layout.libDir() / "1.0.0"));
    EXPECT_FALSE(fs::exists(p.layout.stagingFor("9.9.9")));
    // The running version is never installed over.
    fs::create_directories(p.layout.libDir() / ".staging-y");
    // install returns an error text, so a non-empty result is the refusal.
    EXPECT_NE(p.layout.install(p.layout.libDir() / ".staging-y", "1.2.0"), "");
    EXPECT_EQ(p.layout.currentVersion(), "1.2.0");
    // The prefix is also found for a path that runs through the current link, which is how the
    // launcher reaches the program. A path outside such a layout gives no result.
    EXPECT_EQ(InstallLayout::containing(p.layout.currentLink() / "bin" / "ambrelle")->prefix(), p.layout.prefix());
    EXPECT_FALSE(InstallLayout::containing(p.dir / "build" / "ambrelle"));
}

// Runs the real helper against a new version that ends at once. The helper returns to the previous
// version only if the new one fails and has not been confirmed.
TEST(UpdateEngine, ANewVersionThatDiesBeforeItStartedGoesBackToThePreviousOne) {
    struct Case {
        const char* name;
        std::string launcher;  // the new version's launcher
        bool confirms;         // it marks itself started before it ends
        std::string ran;       // what the marker says at the end
        std::string current;
    };
    // The new launchers never write the marker, so "1.0.0" in it proves that the old version was
    // started again. Exit code 0 counts as a normal end and keeps 1.1.0 even without a
    // confirmation.
    const std::vector<Case> cases = {
        {"crashes at start", "#!/bin/sh\nexit 3\n", false, "1.0.0\n", "1.0.0"},
        {"starts, then fails", "#!/bin/sh\nexit 3\n", true, "", "1.1.0"},
        {"ends normally", "#!/bin/sh\nexit 0\n", false, "", "1.1.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Prefix p;
        spit(p.layout.libDir() / ".staging-x" / "bin" / "ambrelle", c.launcher, 0755);
        spit(p.layout.libDir() / ".staging-x" / "bin" / "ambrelle-relaunch", slurp(RELAUNCH_TOOL), 0755);
        ASSERT_EQ(p.layout.install(p.layout.libDir() / ".staging-x", "1.1.0"), "");
        // Stands for the new version's own confirmation. It is made before the helper runs,
        // because the script cannot do it.
        if (c.confirms) p.layout.confirmStarted("1.1.0");
        // The old process has gone already: a child that was reaped.
        Child gone({"true"});
        // Read before the wait below, since an exited child can still be looked up until it is
        // reaped. If there is nothing to read, any start time will do, as the process is gone.
        auto st = platform::ProcFs::stat(gone.pid());
        const uint64_t start = st ? st->startMicros : 1;
        gone.wait();
        Child helper({p.layout.relaunchHelper().string(), std::to_string(gone.pid()), std::to_string(start),
                      p.layout.launcher().string()});
        helper.wait();
        // The marker is polled even though the helper has ended, because the version it started
        // may still be running.
        if (!c.ran.empty()) ASSERT_TRUE(waitFor([&] { return slurp(p.marker) == c.ran; }, 20));
        else EXPECT_FALSE(fs::exists(p.marker));
        EXPECT_EQ(p.layout.currentVersion(), c.current);
    }
}
