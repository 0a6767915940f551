/*
 * Runs the Python import script against a small Pinokio library in a temporary folder and reads
 * the result back through MigrationSummary and PinokioLibrary, so the script and the C++ readers
 * are checked against the same files on disk. A test fills the library with put, calls run with
 * the chosen items, and then inspects the home folder. Both folders belong to the fixture, so a
 * second run in one test meets what the first one left behind.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "setup/PinokioLibrary.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle;
using ambrelle::test::TempDir;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A Pinokio-style library beside an empty home folder; the import script runs for real.
struct Import : ::testing::Test {
    TempDir pinokio, home;

    void put(const fs::path& p, const std::string& text = "x") {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    // Returns the script's exit code, or -1 if the command did not exit normally. The shell
    // reports 127 when python3.11 is missing, so the tests then fail instead of being skipped. The
    // items go in unquoted: pass a comma-separated list without spaces.
    int run(const std::string& items) {
        const fs::path script = fs::path(AMBRELLE_SOURCE_RESOURCES) / "studio" / "pinokio_import.py";
        const std::string cmd = "python3.11 '" + script.string() + "' --home '" + home.path().string() +
                                "' --pinokio '" + pinokio.path().string() + "' --items " + items + " >/dev/null 2>&1";
        int st = std::system(cmd.c_str());
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    // Every file of the library with its size and contents, to show nothing there changed.
    std::map<std::string, std::string> snapshot() {
        std::map<std::string, std::string> out;
        // Walks regular files only, keyed by full path, so an added, removed, renamed or rewritten
        // file makes two snapshots differ.
        for (auto& e : fs::recursive_directory_iterator(pinokio.path())) {
            if (!e.is_regular_file()) continue;
            std::ifstream f(e.path());
            out[e.path().string()] = std::string(std::istreambuf_iterator<char>(f), {});
        }
        return out;
    }
};

}  // namespace

// Covers one full import: media with and without a sidecar, a file that is not media, an upload,
// model weights and a history with one known and one unknown output.
TEST_F(Import, CopiesRendersUploadsAndHistoryAndLeavesPinokioAlone) {
    put(pinokio / "outputs/clip 10.mp4", "ten");
    put(pinokio / "outputs/clip 2.mp4", "two");
    put(pinokio / "outputs/clip 2.mp4.json", R"({"prompt":"rain on tarps"})");
    put(pinokio / "outputs/day/Clip 3.PNG", "three");
    put(pinokio / "outputs/notes.txt", "not media");
    put(pinokio / "uploads/ref.wav", "ref");
    put(pinokio / "models/ltx/model.safetensors", "weights");
    put(pinokio / "state/history.json",
        json{{"history",
              {{{"id", "p1"}, {"params", {{"prompt", "rain on tarps"}}},
                {"output_path", (pinokio / "outputs/clip 2.mp4").string()}},
               {{"id", "p2"}, {"output_path", "/elsewhere/gone.mp4"}}}}}
            .dump());
    const auto before = snapshot();

    // Models are among the chosen items, yet no models folder may appear in the home: the script
    // does not copy the weights.
    ASSERT_EQ(run("models,outputs,uploads,state"), 0);
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(fs::exists(home / ".import_pending"));
    EXPECT_FALSE(fs::exists(home / "models"));

    const auto summary = MigrationSummary::read(home.path());
    // The sidecar of clip 2.mp4 is not counted as a file of its own either.
    EXPECT_EQ(summary.available, 5);  // four media files and the notes; not the history
    EXPECT_EQ(summary.needsRetry, 0);
    EXPECT_FALSE(summary.unfinished);

    const auto rows = PinokioLibrary::creations(home.path());
    std::vector<std::string> titles;
    for (const auto& r : rows) titles.push_back(r.title);
    // Outputs and uploads form one list, sorted without regard to letter case and with numbers by
    // value, so 2 and 3 come before 10. notes.txt is available but is no creation.
    EXPECT_EQ(titles, (std::vector<std::string>{"clip 2.mp4", "Clip 3.PNG", "clip 10.mp4", "ref.wav"}));
    // The prompt is found only if the sidecar was brought along with its clip.
    EXPECT_NE(rows[0].detail.find("rain on tarps"), std::string::npos);
    EXPECT_NE(rows[3].path->find("/uploads/library/"), std::string::npos);

    const auto jobs = PinokioLibrary::history(home.path());
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].title, "rain on tarps");
    EXPECT_EQ(jobs[0].path, rows[0].path);  // points at the imported copy
    EXPECT_FALSE(jobs[1].path);             // nothing imported for it
}

// The second run adds a new clip and a newly chosen item to an existing import. The journal then
// covers three files, the two clips and noir.json, of which two are creations.
TEST_F(Import, SecondRunResumesAndUnchosenItemsStayBehind) {
    put(pinokio / "outputs/a.mp4", "a");
    put(pinokio / "userdata/styles/noir.json", "{}");
    ASSERT_EQ(run("outputs"), 0);
    EXPECT_FALSE(fs::exists(home / "userdata"));
    put(pinokio / "outputs/b.mp4", "b");
    ASSERT_EQ(run("outputs,userdata"), 0);
    EXPECT_TRUE(fs::exists(home / "userdata/styles/noir.json"));
    EXPECT_EQ(PinokioLibrary::creations(home.path()).size(), 2u);
    EXPECT_EQ(MigrationSummary::read(home.path()), (MigrationSummary{3, 0, false}));
}

TEST_F(Import, RemovedCopyAsksForARetry) {
    put(pinokio / "outputs/a.mp4", "a");
    put(pinokio / "outputs/b.mp4", "b");
    ASSERT_EQ(run("outputs"), 0);
    // The journal still names the deleted copy, so it moves from available to needing a retry.
    // Running the same import again brings it back, because the source is still in the library.
    fs::remove(home / "outputs/pinokio/a.mp4");
    const auto s = MigrationSummary::read(home.path());
    EXPECT_EQ(s.available, 1);
    EXPECT_EQ(s.needsRetry, 1);
    EXPECT_TRUE(s.unfinished);
    ASSERT_EQ(run("outputs"), 0);
    EXPECT_FALSE(MigrationSummary::read(home.path()).unfinished);
}
