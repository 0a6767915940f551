/*
 * Drives the shared OutputActions through the steps a user triggers: asking the page for the
 * selected output, previewing it, revealing it and dragging it. The fixture swaps the page, the
 * preview panel, the beep and the drag for lambdas that record into its own fields, so a test sets
 * answer, calls an action and reads the counters. Paths are checked against a temporary home with
 * one real clip in it. The last test needs no fixture, because the size and data URL helpers are
 * static.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/AppModel.hpp"
#include "studio/OutputActions.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle;
using nlohmann::json;
using ambrelle::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The hooks capture this, so they are valid only while the fixture of the running test exists;
// SetUp installs a new set before each test body.
class OutputActionsFixture : public ::testing::Test {
protected:
    TempDir dir;
    OutputActions& actions = OutputActions::shared();
    // What the page returns to the next evaluate call. An empty optional stands for a script
    // error, which differs from a JSON null, the page's way of saying that nothing is selected.
    std::optional<json> answer;
    int evaluated = 0, beeps = 0;
    // Doubles as the state of the preview panel: showPreview sets it, closePreview clears it and
    // previewVisible reports it, which is what lets the toggle work without a window.
    bool previewUp = false;
    std::vector<fs::path> previewed, dragged;
    std::string clip;

    void SetUp() override {
        fs::create_directories(dir / "outputs");
        clip = (dir / "outputs/clip.mp4").string();
        std::ofstream(clip) << "x";
        // OutputActions is a singleton, so hooks, a pending probe and the last preview from an
        // earlier test must go before new ones are set.
        actions.hooks = {};
        actions.probe = nullptr;
        actions.quickLookUrl.reset();
        actions.hooks.home = [this] { return dir.path(); };
        actions.hooks.evaluate = [this](const std::string& script, std::function<void(std::optional<json>)> done) {
            ++evaluated;
            EXPECT_EQ(script, OutputActions::kSelectedScript);
            // The answer is delivered before evaluate returns, so tests can check results right
            // after the call without running a loop.
            done(answer);
        };
        actions.hooks.beep = [this] { ++beeps; };
        actions.hooks.previewVisible = [this] { return previewUp; };
        actions.hooks.closePreview = [this] { previewUp = false; };
        actions.hooks.showPreview = [this](const fs::path& p) {
            previewed.push_back(p);
            previewUp = true;
            return true;
        };
        actions.hooks.beginDrag = [this](const fs::path& p, const std::optional<std::string>&) {
            dragged.push_back(p);
            return true;
        };
        // A picture counts as present whenever a url is given, so the drag tests do not depend on
        // decodable image data.
        actions.hooks.hasPicture = [](const std::optional<std::string>& url) { return url.has_value(); };
        // The page is asked only while a studio is running, so this phase is a precondition for
        // the selection tests.
        AppModel::shared().phase.set(Phase::running("http://127.0.0.1:8930/"));
    }
};

TEST_F(OutputActionsFixture, SelectedOutputIsAcceptedOnlyAsAFileOfTheStudio) {
    struct Case {
        std::optional<json> answer;
        bool accepted;
    } cases[] = {
        {json(clip), true},
        {json(nullptr), false},
        {json(42), false},
        {std::nullopt, false},
        {json((dir / "outputs/deleted.mp4").string()), false},
        {json("/etc/passwd"), false},
    };
    // The rows cover a wrong JSON type, a script error, a deleted file and a real file outside the
    // home; all must come back as no path.
    for (const auto& c : cases) {
        answer = c.answer;
        std::optional<fs::path> got;
        actions.selectedOutput([&](std::optional<fs::path> p) { got = p; });
        EXPECT_EQ(got.has_value(), c.accepted) << (c.answer ? c.answer->dump() : "error");
    }
    AppModel::shared().phase.set(Phase::starting());
    const int before = evaluated;
    // The answer is a valid clip, so the refusal below can come only from the phase.
    answer = json(clip);
    actions.revealSelected();
    EXPECT_EQ(evaluated, before) << "no studio running: the page is not asked";
    EXPECT_EQ(beeps, 1);
}

TEST_F(OutputActionsFixture, QuickLookTogglesAndBeepsWithoutASelection) {
    answer = json(clip);
    actions.quickLookSelected();
    EXPECT_TRUE(previewUp);
    // The hook receives the resolved path, so the expectation is canonical too; the temporary
    // folder may itself be reached through a link.
    EXPECT_EQ(previewed, (std::vector<fs::path>{fs::canonical(clip)}));
    actions.quickLookSelected();
    EXPECT_FALSE(previewUp) << "the second press closes the preview";
    EXPECT_EQ(previewed.size(), 1u);

    answer = json(nullptr);
    actions.quickLookSelected();
    EXPECT_EQ(beeps, 1);
    EXPECT_FALSE(previewUp);

    answer = json(clip);
    // A preview that fails to open must be reported with a beep, just like a missing selection, so
    // the count goes from 1 to 2.
    actions.hooks.showPreview = [](const fs::path&) { return false; };  // the view has no window
    actions.quickLookSelected();
    EXPECT_EQ(beeps, 2);
}

TEST_F(OutputActionsFixture, ProbeAnswersOneDragThenDragsAreReal) {
    std::vector<json> reports;
    auto probe = [&](const json& r) { reports.push_back(r); };

    // The probe is used up by one drag, so it is set again before the second one.
    actions.probe = probe;
    actions.startDrag(clip, "data:image/png;base64,AAAA");
    ASSERT_EQ(reports.size(), 1u);
    // The report repeats the path as it was given, while file_url is built from the resolved file.
    EXPECT_EQ(reports[0], (json{{"path", clip},
                                {"accepted", true},
                                {"types", {"text/uri-list"}},
                                {"file_url", OutputActions::fileUri(fs::canonical(clip))},
                                {"has_picture", true}}));
    EXPECT_EQ(actions.probeBoard.size(), 1u);

    actions.probe = probe;
    // The key is an existing file inside the home but not in an output folder, so the refusal
    // rests on its place and not on a missing file.
    const std::string key = (dir / "state.key").string();
    std::ofstream(key) << "secret";
    actions.startDrag(key, std::nullopt);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1], (json{{"path", key},
                                {"accepted", false},
                                {"types", json::array()},
                                {"file_url", ""},
                                {"has_picture", false}}));
    EXPECT_TRUE(actions.probeBoard.empty());
    // While a probe is set, neither the accepted nor the refused path reaches the real drag hook.
    EXPECT_TRUE(dragged.empty());

    // The counter belongs to the singleton and may already be above zero, so the check compares
    // with this value.
    const int drags = actions.drags;
    actions.startDrag(clip, std::nullopt);
    actions.startDrag(key, std::nullopt);
    EXPECT_EQ(reports.size(), 2u) << "the probe is one-shot";
    EXPECT_EQ(dragged, (std::vector<fs::path>{fs::canonical(clip)}));
    EXPECT_EQ(actions.drags, drags + 1) << "a refused path starts nothing and counts nothing";
}

TEST(OutputActions, DragPictureSizeAndDataUrls) {
    // The width is fixed at 160 and the height follows the ratio, held between 48 and 160: 240x120
    // gives 160/240*120 = 80, 240x20 would give about 13 and is raised to 48, and 240x480 would
    // give 320 and is cut to 160. A zero width has no ratio and yields the square.
    struct Size {
        double w, h, wantH;
    } sizes[] = {{240, 20, 48}, {240, 480, 160}, {240, 120, 80}, {0, 50, 160}};
    for (const auto& s : sizes) {
        auto [w, h] = OutputActions::dragSize(s.w, s.h);
        EXPECT_EQ(w, 160);
        EXPECT_EQ(h, s.wantH) << s.w << "x" << s.h;
    }
    // Decoding is strict: missing padding, a space in the data, a missing base64 marker and a type
    // that is not an image each give no bytes rather than a partial result.
    struct Url {
        std::optional<std::string> url;
        std::optional<std::string> bytes;
    } urls[] = {
        {"data:image/png;base64,aGk=", "hi"},
        {"data:image/png;base64,aGk", std::nullopt},
        {"data:image/png;base64,a Gk=", std::nullopt},
        {"data:image/pngaGk=", std::nullopt},
        {"data:text/plain;base64,aGk=", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& u : urls) EXPECT_EQ(OutputActions::dataUrlBytes(u.url), u.bytes) << u.url.value_or("<none>");
}

}  // namespace
