/*
 * Checks the functions that turn setup data into descriptions of screens: rows, figures, texts and
 * buttons, with no window involved. Each test passes in plain values and compares the returned
 * description, mostly through tables of cases. Expected texts are often fetched from Copy, and
 * sizes from ModelStore, so those checks are about which text is chosen and not its wording. The
 * helpers below reduce buttons to comparable lists and build the plan that several tests share.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <glibmm/ustring.h>

#include "support/TempDir.hpp"
#include "setup/ModelStore.hpp"
#include "setup/SetupScreens.hpp"
#include "text/Copy.hpp"

using namespace ambrelle;
using namespace ambrelle::SetupScreens;

namespace {

// Formats expected sizes with the app's own formatter, so the tests do not depend on its units or
// rounding.
std::string H(std::int64_t bytes) { return ModelStore::human(bytes); }

std::vector<std::string> titles(const std::vector<Button>& buttons) {
    std::vector<std::string> out;
    for (const auto& b : buttons) out.push_back(b.title);
    return out;
}

// Keeps the order of the buttons, so comparing the lists also checks the order in which they are
// offered.
std::vector<Action> actions(const std::vector<Button>& buttons) {
    std::vector<Action> out;
    for (const auto& b : buttons) out.push_back(b.action);
    return out;
}

// The sizes are picked so that each sum is recognisable. Only "code" is to be downloaded now, 2
// GB. Free space is 4 GB, so the shortfall is 5 GB against need (9) and 1 GB against needCore (5).
PlanData plan(std::string verdict, std::int64_t needModels = 0) {
    PlanData p;
    p.items = {{"code", 2'000'000'000, 0, "download", "Code"},
               {"ltx", 6'000'000'000, 0, "later", "LTX"},
               {"engine", 0, 0, "have", "Engine"},
               {"odd", 5, 0, "mystery", "Odd thing"}};
    p.need = 9'000'000'000;
    p.needCore = 5'000'000'000;
    p.free = 4'000'000'000;
    p.needModels = needModels;
    p.verdict = std::move(verdict);
    return p;
}

}  // namespace

// The fill has a floor of 8, even in a bar only 4 wide, where it is wider than the bar. A share of
// 0.01 of 200 would be 2 and is raised to 8. Shares above 1 stop at the full width, and a share
// that is not a number gives the floor.
TEST(GradientBar, FillNeverBelowTheStub) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double width, value, fill;
    } cases[] = {{200, 0, 8},   {200, -1, 8},  {200, nan, 8},   {200, 1, 200}, {200, 2.5, 200},
                 {200, 0.5, 100}, {4, 0.5, 8}, {4, 1, 8},       {200, 0.01, 8}, {200, INFINITY, 200}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(barFillWidth(c.width, c.value), c.fill) << c.width << " " << c.value;
}

// The status is matched exactly, so "Download" with a capital gets the plain circle of an unknown
// status.
TEST(PlanScreens, IconPerStatus) {
    struct Case {
        const char* status;
        const char* icon;
    } cases[] = {{"have", "checkmark.circle"},   {"import", "arrow.triangle.branch"},
                 {"download", "arrow.down.circle"}, {"later", "clock"},
                 {"background", "arrow.down.circle.dotted"}, {"stub", "flask"},
                 {"", "circle"},                 {"Download", "circle"}};
    for (const auto& c : cases) EXPECT_EQ(planIcon(c.status), c.icon) << c.status;
    EXPECT_TRUE(planStatusAccent("download"));
    EXPECT_FALSE(planStatusAccent("later"));
}

// A size is shown for items to download now or later. An item already there shows a dash, and so
// does the unknown status, although that item has 5 bytes.
TEST(PlanScreens, RowsNameStatusAndSize) {
    auto s = planScreen(plan("ok"));
    ASSERT_EQ(s.rows.size(), 4u);
    EXPECT_EQ(s.rows[0].name, Copy::Plan::names().at("code"));
    EXPECT_EQ(s.rows[0].size, H(2'000'000'000));
    EXPECT_TRUE(s.rows[0].accent);
    EXPECT_EQ(s.rows[1].size, H(6'000'000'000));  // later still counts its size
    EXPECT_FALSE(s.rows[1].accent);
    EXPECT_EQ(s.rows[2].size, "—");
    // Unknown id and status: the item's own label, the code as text, the plain circle.
    EXPECT_EQ(s.rows[3].name, "Odd thing");
    EXPECT_EQ(s.rows[3].status, "mystery");
    EXPECT_EQ(s.rows[3].icon, "circle");
    EXPECT_EQ(s.rows[3].size, "—");
    EXPECT_TRUE(planScreen(PlanData()).rows.empty());
}

// A background figure is added only when needModels is above zero, which makes four figures
// instead of three. The shortfall under "short_models" is 9 - 4 = 5 GB, taken from need; under
// "short" it is 5 - 4 = 1 GB, taken from needCore. An unknown verdict is handled like "short", so
// it offers no install.
TEST(PlanScreens, SummaryFiguresAndVerdicts) {
    struct Case {
        const char* verdict;
        std::int64_t needModels;
        size_t stats;
        bool freeWarns;
        std::optional<std::string> warning;
        std::vector<Action> actions;
        bool trail;
    } cases[] = {
        {"ok", 0, 3, false, std::nullopt, {Action::install}, true},
        {"ok", 1, 4, false, std::nullopt, {Action::install}, true},
        {"short_models", 0, 3, true, Copy::Plan::shortModels(H(5'000'000'000)), {Action::checkAgain, Action::installStudioOnly}, true},
        {"short", 2'000'000, 4, true, Copy::Plan::short_(H(1'000'000'000)), {Action::checkAgain}, false},
        {"weird", 0, 3, true, Copy::Plan::short_(H(1'000'000'000)), {Action::checkAgain}, false},
    };
    for (const auto& c : cases) {
        auto s = planScreen(plan(c.verdict, c.needModels));
        ASSERT_EQ(s.stats.size(), c.stats) << c.verdict;
        EXPECT_EQ(s.stats.front().value, H(2'000'000'000)) << "only items to download now count";
        // Free space is the last figure and the only one that may warn, so the loop stops one
        // short of the end. Writing i + 1 on the left avoids subtracting from an unsigned size.
        for (size_t i = 0; i + 1 < s.stats.size(); ++i) EXPECT_FALSE(s.stats[i].warn);
        EXPECT_EQ(s.stats.back().warn, c.freeWarns) << c.verdict;
        EXPECT_EQ(s.stats.back().value, H(4'000'000'000));
        EXPECT_EQ(s.warning, c.warning) << c.verdict;
        EXPECT_EQ(actions(s.buttons), c.actions) << c.verdict;
        EXPECT_EQ(s.buttonsTrail, c.trail) << c.verdict;
    }
    auto s = planScreen(plan("ok", 1));
    EXPECT_EQ(s.stats[0].label, "DOWNLOAD SIZE");
    // Upper case is made through Glib::ustring, which works on Unicode characters and not on
    // single bytes.
    EXPECT_EQ(s.stats[1].label, Glib::ustring(Copy::Plan::inBackground()).uppercase().raw());
}

// The largest 64-bit need minus a free space of -5 lies past the range. The shortfall has to stay
// at the limit, since a wrapped value would show as a negative size.
TEST(PlanScreens, ShortfallOfExtremeCountsDoesNotWrap) {
    PlanData p;
    p.verdict = "short_models";
    p.need = std::numeric_limits<std::int64_t>::max();
    p.free = -5;
    auto s = planScreen(p);
    ASSERT_TRUE(s.warning);
    EXPECT_EQ(*s.warning, Copy::Plan::shortModels(ModelStore::human(std::numeric_limits<std::int64_t>::max())));
}

// An id with a known title gives that title from both functions. Otherwise the bare form returns
// the id as it is, and the capitalized form raises the first letter of each word and lowers the
// rest: "GPU_check" becomes "Gpu_check". Only blanks part words, and runs of them are kept.
TEST(SetupProgress, StepTitles) {
    struct Case {
        const char* id;
        std::string capitalized, bare;
    } cases[] = {
        {"models", Copy::Setup::titles().at("models"), Copy::Setup::titles().at("models")},
        {"extra step", "Extra Step", "extra step"},
        {"GPU_check 2", "Gpu_check 2", "GPU_check 2"},
        {"  two  spaces", "  Two  Spaces", "  two  spaces"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(capitalizedTitle(c.id), c.capitalized) << c.id;
        EXPECT_EQ(bareTitle(c.id), c.bare) << c.id;
    }
}

// The line needs the settingUp phase, a known total and a count still below it. A finished
// download of 1000 out of 1000 hides it again. The text and the share appear and vanish together;
// 250 of 1000 gives 0.25.
TEST(SetupProgress, ByteLineOnlyWhileADownloadRunsDuringSetup) {
    using K = Phase::Kind;
    struct Case {
        K phase;
        ByteProgress bytes;
        bool shown;
    } cases[] = {
        {K::settingUp, {"m", 0, 0, 0}, false},
        {K::settingUp, {"m", 10, 0, 0}, false},
        {K::settingUp, {"m", 250, 1000, 0}, true},
        {K::settingUp, {"m", 1000, 1000, 0}, false},
        {K::starting, {"m", 250, 1000, 0}, false},
        {K::running, {"m", 250, 1000, 0}, false},
    };
    for (const auto& c : cases) {
        SetupInput in;
        in.phase = c.phase;
        in.bytes = c.bytes;
        auto s = setupScreen(in, SetupText());
        EXPECT_EQ(s.byteLine.has_value(), c.shown);
        EXPECT_EQ(s.byteShare.has_value(), c.shown);
        if (c.shown) {
            // The share is read only when it is expected, because reading an empty optional is
            // undefined.
            EXPECT_DOUBLE_EQ(*s.byteShare, 0.25);
        }
    }
}

TEST(SetupProgress, ByteLineText) {
    // 2 GB remain at 10 MB per second, which is 200 s and is shown as 3 minutes.
    EXPECT_EQ(byteLine({"m", 1'000'000'000, 3'000'000'000, 10'000'000}), H(1'000'000'000) + " of " + H(3'000'000'000) + " · " + H(10'000'000) + "/s · 3 min left");
    EXPECT_EQ(byteLine({"m", 0, 3'000'000'000, 0}), H(0) + " of " + H(3'000'000'000) + " · … · — left");
    EXPECT_EQ(byteLine({"m", 0, 3'000'000'000, std::nan("")}), H(0) + " of " + H(3'000'000'000) + " · … · — left");
    // Only the absence of an exception is checked for an infinite rate, not the text it gives.
    EXPECT_NO_THROW(byteLine({"m", 0, 3'000'000'000, INFINITY}));
}

// Stop is offered only while setting up without showDone, and the way back to the studio only
// while running with it. The title follows showDone alone, even in the failed phase.
TEST(SetupProgress, ButtonsByPhaseAndShowDone) {
    using K = Phase::Kind;
    struct Case {
        K phase;
        bool showDone;
        std::vector<Action> actions;
        std::string title;
    } cases[] = {
        {K::settingUp, false, {Action::stop}, Copy::Setup::title()},
        {K::settingUp, true, {}, Copy::Setup::doneTitle()},
        {K::starting, false, {}, Copy::Setup::title()},
        {K::running, true, {Action::returnToStudio}, Copy::Setup::doneTitle()},
        {K::running, false, {}, Copy::Setup::title()},
        {K::failed, true, {}, Copy::Setup::doneTitle()},
    };
    for (const auto& c : cases) {
        SetupInput in;
        in.phase = c.phase;
        in.showDone = c.showDone;
        auto s = setupScreen(in, SetupText());
        EXPECT_EQ(actions(s.buttons), c.actions) << static_cast<int>(c.phase) << c.showDone;
        EXPECT_EQ(s.title, c.title);
    }
    SetupInput in;
    in.phase = K::running;
    in.showDone = true;
    EXPECT_EQ(titles(setupScreen(in, SetupText()).buttons), std::vector<std::string>{"Return to studio"});
}

// Two hundred lines are joined by 199 line feeds with none at the end. Of 5000 lines the first
// kept is 5000 - 200 = 4800. Shorter logs come back whole, and an empty one gives empty text.
TEST(SetupProgress, LogShowsTheLastTwoHundredLines) {
    std::vector<std::string> many;
    for (int i = 0; i < 5000; ++i) many.push_back("line " + std::to_string(i));
    std::string tail = logTail(many);
    EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 199);
    EXPECT_EQ(tail.substr(0, tail.find('\n')), "line 4800");
    EXPECT_EQ(tail.substr(tail.rfind('\n') + 1), "line 4999");
    EXPECT_EQ(logTail({"a", "b", "c"}), "a\nb\nc");
    EXPECT_EQ(logTail({}), "");
}

TEST(FailureScreen, CardAndStepStates) {
    std::vector<SetupStep> steps = {{"preflight", "ok", "fine"},
                                    {"code", "running", "fetching"},
                                    {"import", "skip", ""},
                                    {"extra step", "fail", "broke"}};
    // The caller passes the visible steps apart from the full list. The skipped import is left out
    // here, and the rows follow this list.
    std::vector<SetupStep> visible = {steps[0], steps[1], steps[3]};
    auto s = failedScreen("disk full", steps, visible, SetupText());
    EXPECT_EQ(s.message, "disk full");
    // Whether there is a card depends on the full list of steps and not on the visible ones.
    ASSERT_TRUE(s.card);
    ASSERT_EQ(s.rows.size(), 3u);
    EXPECT_EQ(s.rows[0].state, "ok");
    EXPECT_EQ(s.rows[1].state, "fail") << "a step left running failed with setup";
    EXPECT_EQ(s.rows[2].state, "fail");
    // Failure rows use the bare title, so an unknown id keeps its own lower case.
    EXPECT_EQ(s.rows[2].title, "extra step");
    EXPECT_EQ(actions(s.buttons), (std::vector<Action>{Action::resume, Action::showLog, Action::getHelp}));
    EXPECT_EQ(s.buttons[2].title, "Get help");

    // With no steps at all there is no card. With only a skipped step the card is there but has no
    // rows, so the two must be tested separately.
    EXPECT_FALSE(failedScreen("early", {}, {}, SetupText()).card);
    auto onlySkip = failedScreen("x", {{"import", "skip", ""}}, {}, SetupText());
    EXPECT_TRUE(onlySkip.card);
    EXPECT_TRUE(onlySkip.rows.empty());
}

// The quiet work text and the button for the current version are each left out when their value is
// missing. The opening text is there in either case.
TEST(QuickStart, BlocksFollowTheModel) {
    auto none = quickStartScreen(std::nullopt, 0.3, std::nullopt, SetupText());
    EXPECT_EQ(none.opening, Copy::Quick::opening());
    EXPECT_FALSE(none.quietWork);
    EXPECT_FALSE(none.openCurrent);
    auto both = quickStartScreen("Fetching models", 0.3, "1.4.2", SetupText());
    EXPECT_EQ(both.quietWork, "Fetching models");
    EXPECT_DOUBLE_EQ(both.progress, 0.3);
    ASSERT_TRUE(both.openCurrent);
    EXPECT_EQ(both.openCurrent->title, "Open 1.4.2 now");
    EXPECT_EQ(both.openCurrent->action, Action::openCurrent);
}

// The drive is the path part right after a mount root: "/Volumes", or a root from the
// colon-separated variable, which is set here so that the result does not depend on the machine.
// "/media/me/T7/Ambrelle Models" gives "T7". A path that matches no root, or ends at one, comes
// back whole. Doubled and trailing slashes do not matter.
TEST(ModelsDrive, DriveNameFromSource) {
    ambrelle::test::ScopedEnv roots("AMBRELLE_VOLUME_ROOTS", "/media/me:/run/media/me:/mnt");
    struct Case {
        const char* source;
        const char* drive;
    } cases[] = {{"/Volumes/T7/models", "T7"}, {"/Volumes/T7", "T7"},     {"T7", "T7"},
                 {"/Users/me/models", "/Users/me/models"}, {"/Volumes", "/Volumes"}, {"Volumes/T7", "T7"},
                 {"//Volumes//My Drive/", "My Drive"}, {"", ""}, {"/", "/"},
                 // Where drives mount on this system.
                 {"/media/me/T7/Ambrelle Models", "T7"}, {"/run/media/me/Backup", "Backup"}, {"/mnt/nas/models", "nas"},
                 {"/media/me", "/media/me"}};
    for (const auto& c : cases) EXPECT_EQ(missingDrive(c.source), c.drive) << c.source;
}

// The flag chooses the store's lead and note over the Pinokio ones, while the title names the
// drive in the same way for both.
TEST(ModelsDrive, LinksMissingTextsByWhoseDriveIsGone) {
    auto store = linksMissingScreen("/Volumes/T7/models", true);
    auto pinokio = linksMissingScreen("/Volumes/T7/models", false);
    EXPECT_EQ(store.title, "T7 isn't connected");
    EXPECT_EQ(store.title, pinokio.title);
    EXPECT_EQ(store.lead, Copy::Storage::missingLead("T7"));
    EXPECT_EQ(store.note, Copy::Storage::downloadNote());
    EXPECT_EQ(pinokio.lead, Copy::Pinokio::missingLead("T7"));
    EXPECT_EQ(pinokio.note, Copy::Pinokio::downloadNote());
    EXPECT_EQ(actions(store.buttons), (std::vector<Action>{Action::relink, Action::downloadInstead, Action::openWithout}));
    EXPECT_EQ(store.buttons[0].style, ButtonStyle::glow);
}

// With no move, or a total of zero, the share is 0 and not the result of dividing by zero. With no
// move the title also ends in a blank where the drive name would stand.
TEST(ModelsDrive, MovingProgress) {
    struct Case {
        std::optional<ModelMove> move;
        double share;
        std::string bytes, title;
    } cases[] = {
        {std::nullopt, 0, H(0) + " of " + H(0), "Moving models to "},
        {ModelMove{"T7", 0, 0}, 0, H(0) + " of " + H(0), "Moving models to T7"},
        {ModelMove{"T7", 3'000'000'000, 6'000'000'000}, 0.5, H(3'000'000'000) + " of " + H(6'000'000'000), "Moving models to T7"},
    };
    for (const auto& c : cases) {
        auto s = movingScreen(c.move);
        // The share is set even when there is no move, so the bar can be drawn from the start.
        ASSERT_TRUE(s.share);
        EXPECT_DOUBLE_EQ(*s.share, c.share);
        EXPECT_EQ(s.bytes, c.bytes);
        EXPECT_EQ(s.title, c.title);
        EXPECT_EQ(actions(s.buttons), std::vector<Action>{Action::stopMove});
    }
}
