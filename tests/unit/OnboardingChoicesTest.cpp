/*
 * Checks the decisions and texts behind the first-run setup pages: functions get plain values and
 * their results are compared with literal strings, flags and rows. The builders planWith and
 * library supply plan and library data, and a test then overrides the few fields it is about.
 * Download and disk sizes are decimal here (2'000'000'000 reads as 2.00 GB), while installed
 * memory is counted in units of 2^30. The licence test works in a temporary folder, and its steps
 * build on one another.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "onboarding/OnboardingChoices.hpp"
#include "setup/ModelTerms.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle;
using namespace ambrelle::onboarding;
using ambrelle::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The baseline has 100 GB free against a need of 40 GB, so the figures show no shortage and the
// verdict steers the result. One item is fetched at once ("download") and one afterwards
// ("background"), which gives both download rows of spaceRows something to report.
PlanData planWith(std::string verdict) {
    PlanData p;
    p.verdict = std::move(verdict);
    p.items = {{"code", 2'000'000'000, 0, "download", "Studio"}, {"ltx", 30'000'000'000, 0, "background", "LTX"}};
    p.free = 100'000'000'000;
    p.need = 40'000'000'000;
    p.needCore = 5'000'000'000;
    p.needModels = 30'000'000'000;
    return p;
}

// Three bare ints can be swapped without a compile error, and the welcome text treats them
// differently, so keep to the order folders, loras, creations.
PinokioFound library(int folders, int loras, int creations) {
    PinokioFound pk;
    pk.folders = folders;
    pk.loras = loras;
    pk.creations = creations;
    return pk;
}

}  // namespace

TEST(OnboardingChoices, ReducedMotionOnlyForTheSystemOrExactlyOne) {
    // A system request wins even against "0". Without it the text must be exactly "1": "true" and
    // " 1" both fail, so nothing is trimmed or read as a boolean word.
    struct Case {
        bool system;
        std::optional<std::string> env;
        bool want;
    } cases[] = {{true, std::nullopt, true}, {true, "0", true},      {false, "1", true},  {false, std::nullopt, false},
                 {false, "", false},         {false, "true", false}, {false, "0", false}, {false, " 1", false}};
    // The placeholder keeps the unset case apart from the empty-string case in a failure message.
    for (const auto& c : cases) EXPECT_EQ(motionReduced(c.system, c.env), c.want) << c.env.value_or("<unset>");
}

TEST(OnboardingChoices, StepsFromRawValuesAndDots) {
    EXPECT_EQ(stepFromRaw(0), OnboardingStep::welcome);
    EXPECT_EQ(stepFromRaw(1), OnboardingStep::mac);
    EXPECT_EQ(stepFromRaw(2), OnboardingStep::plan);
    // Outside 0 to 2 the result is an empty optional, not a clamped step.
    EXPECT_FALSE(stepFromRaw(3));
    EXPECT_FALSE(stepFromRaw(-1));

    using D = DotLook;
    // There are four dots for three steps, so 3 is a valid current dot although stepFromRaw(3) is
    // empty. Positions before the current one are passed and later ones are ahead, which also
    // settles values off either end: 7 gives four passed dots, -1 four ahead.
    struct Case {
        int current;
        std::vector<D> want;
    } cases[] = {{0, {D::current, D::ahead, D::ahead, D::ahead}},
                 {3, {D::passed, D::passed, D::passed, D::current}},
                 {7, {D::passed, D::passed, D::passed, D::passed}},
                 {-1, {D::ahead, D::ahead, D::ahead, D::ahead}}};
    for (const auto& c : cases) EXPECT_EQ(stepDots(c.current), c.want) << c.current;
}

TEST(OnboardingChoices, WelcomeUsesReturningTextsOnlyForALibraryWithFoldersOrCreations) {
    auto planPhase = [](std::optional<PinokioFound> pk) {
        PlanData p;
        p.pinokio = std::move(pk);
        return Phase::plan(p);
    };
    // Twelve loras alone do not count as returning; one folder does, and so do two creations
    // without a folder. The planning and failed phases carry no plan and fall back to the
    // first-time texts.
    struct Case {
        Phase phase;
        bool returning;
    } cases[] = {{Phase::planning(), false},
                 {Phase::failed("boom"), false},
                 {planPhase(std::nullopt), false},
                 {planPhase(library(0, 12, 0)), false},
                 {planPhase(library(1, 0, 0)), true},
                 {planPhase(library(0, 3, 2)), true}};
    for (const auto& c : cases) EXPECT_EQ(welcomeTexts(c.phase).returning, c.returning) << c.phase.name();

    const auto first = welcomeTexts(Phase::planning());
    EXPECT_EQ(first.title, "Your AI studio.");
    EXPECT_EQ(first.accent, "On your Mac.");
    const auto back = welcomeTexts(planPhase(library(1, 3, 2)));
    EXPECT_EQ(back.title, "Welcome back.");
    EXPECT_EQ(back.accent, "Your library is here.");
    // The sentence gives the creations, then the loras as "characters and styles"; the folder
    // count is not part of it.
    EXPECT_NE(back.lead.find("Found in Pinokio: 2 creations, 3 characters and styles and your models."), std::string::npos)
        << back.lead;
}

TEST(OnboardingChoices, MemoryDecidesTheFeatures) {
    // 16 × 2^30 is 17'179'869'184, and one byte less already gives 15, because the remainder is
    // dropped. That matters: 15 supports none of the features below.
    EXPECT_EQ(memoryGB(17'179'869'184ull), 16);
    EXPECT_EQ(memoryGB(17'179'869'183ull), 15);

    const auto rows = featureRows(16);
    ASSERT_EQ(rows.size(), 11u);
    // Supported rows come first: at 16 GB rows 0 to 4 are on and 5 to 10 off. The index 5 used
    // further down relies on this order.
    for (int i = 0; i < 11; ++i) EXPECT_EQ(rows[i].supported, i < 5) << i;
    std::vector<std::string> needs;
    // A supported row leaves needs empty, so the six texts belong to the six unsupported rows, in
    // row order.
    for (const auto& r : rows)
        if (r.needs) needs.push_back(*r.needs);
    EXPECT_EQ(needs, (std::vector<std::string>{"Needs 24 GB memory", "Needs 48 GB memory", "Needs 48 GB memory",
                                                "Needs 48 GB memory", "Needs 64 GB memory", "Needs 128 GB memory"}));
    // The limit is inclusive: exactly 24 GB satisfies the row that asks for 24 GB.
    EXPECT_TRUE(featureRows(24)[5].supported);

    struct Case {
        int gb;
        std::string want;
    } cases[] = {{16, "With 16 GB of memory, this Mac supports 5 of 11 listed features."},
                 {15, "With 15 GB of memory, this Mac supports 0 of 11 listed features."},
                 {128, "With 128 GB of memory, this Mac supports all listed features."},
                 {256, "With 256 GB of memory, this Mac supports all listed features."}};
    for (const auto& c : cases) EXPECT_EQ(macSummary(c.gb), c.want);
}

TEST(OnboardingChoices, ProbeTextsAndRevealTimes) {
    EXPECT_EQ(chipName(""), "Apple Silicon");
    // The length is passed because the plain literal constructor would stop at the leading NUL and
    // repeat the empty case above. chipName reads up to the first NUL, finds nothing and uses its
    // fallback name.
    EXPECT_EQ(chipName(std::string("\0junk", 5)), "Apple Silicon");
    EXPECT_EQ(chipName("AMD Ryzen 9 7950X"), "AMD Ryzen 9 7950X");
    // The wanted line is found among others, and the two trailing spaces are dropped from its
    // value.
    EXPECT_EQ(cpuModel("processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Xeon(R) CPU  \nflags\t: x\n"),
              "Intel(R) Xeon(R) CPU");
    // Without a model name line the result is empty, a value for which chipName has its fallback.
    EXPECT_EQ(cpuModel("processor : 0\nBogoMIPS : 48\n"), "");
    EXPECT_FALSE(MacInfo::detect().chip.empty());

    // Row i starts at 0.15 + 0.07 × i seconds: 0.22 for row 1 and 0.85 for row 10. Reduced motion
    // gives 0, so no row waits for those above it.
    EXPECT_DOUBLE_EQ(rowRevealDelay(0, false), 0.15);
    EXPECT_DOUBLE_EQ(rowRevealDelay(1, false), 0.22);
    EXPECT_NEAR(rowRevealDelay(10, false), 0.85, 1e-9);
    EXPECT_DOUBLE_EQ(rowRevealDelay(10, true), 0);

    // The free-space text arrives ready made and lands unchanged in the third card, while the
    // memory text is built from the number 16.
    const auto cards = macCards({"M-chip", 16, ""}, "42.00 GB");
    EXPECT_EQ(cards[1].value, "16 GB");
    EXPECT_EQ(cards[1].label, "MEMORY");
    EXPECT_EQ(cards[2].value, "42.00 GB");
}

TEST(OnboardingChoices, PlanHeadAndContentFollowThePhase) {
    // The library heading needs both a found library and a true second argument. With either one
    // absent, the setup texts are used.
    PlanData withLib = planWith("ok");
    withLib.pinokio = library(2, 0, 0);
    EXPECT_EQ(planHead(Phase::plan(withLib), true).kicker, "YOUR LIBRARY");
    EXPECT_EQ(planHead(Phase::plan(withLib), false).kicker, "SETUP");
    EXPECT_EQ(planHead(Phase::plan(planWith("ok")), true).title, "Let's set up");
    EXPECT_EQ(planHead(Phase::planning(), true).accent, "your studio.");

    EXPECT_EQ(planContent(Phase::plan(withLib)), PlanContent::plan);
    EXPECT_EQ(planContent(Phase::failed("x")), PlanContent::failed);
    EXPECT_EQ(planContent(Phase::planning()), PlanContent::checking);
}

TEST(OnboardingChoices, AmountToFreeOnTheRightDrive) {
    // A modelsFree of zero or less selects the main drive: 40 - 10 = 30. Above zero, the models
    // have a drive of their own and the shortage comes from needModels with 1 GB added: 5 - 2 + 1
    // = 4 GB. The last row gives 1 - 3 + 1 = -1, which is held at 0.
    struct Case {
        std::int64_t need, free, needModels, modelsFree, want;
    } cases[] = {{40, 10, 999, 0, 30},
                 {40, 10, 999, -5, 30},
                 {40, 50, 999, 0, 0},
                 {0, 0, 5'000'000'000, 2'000'000'000, 4'000'000'000},
                 {0, 0, 1'000'000'000, 3'000'000'000, 0}};
    for (const auto& c : cases) {
        PlanData p;
        p.need = c.need;
        p.free = c.free;
        p.needModels = c.needModels;
        p.modelsFree = c.modelsFree;
        EXPECT_EQ(amountToFree(p), c.want) << c.need << " " << c.modelsFree;
    }
}

TEST(OnboardingChoices, SpaceRowsByVerdict) {
    // The 2.00 GB are the "download" item alone; the 30 GB "background" item belongs to the second
    // row.
    auto ok = spaceRows(planWith("ok"), "this Mac");
    ASSERT_EQ(ok.size(), 3u);
    EXPECT_EQ(ok[0].text, "Download now: 2.00 GB. Allow about 2–5 minutes for setup.");
    EXPECT_EQ(ok[1].symbol, "sparkles");
    EXPECT_EQ(ok[1].text, "Next, choose what you want to make and which models to download.");
    EXPECT_FALSE(ok[1].warn);
    EXPECT_EQ(ok[2].text, "100.00 GB free on this Mac.\nAmbrelle is free to use.");
    EXPECT_FALSE(ok[2].warn);

    PlanData none = planWith("ok");
    // The last item is ltx, the one video model in the plan. With it gone nothing is left for
    // later, and the row changes its symbol as well as its text.
    none.items.pop_back();
    EXPECT_EQ(spaceRows(none, "this Mac")[1].text, "Download later: 0 GB. Your video models are already here.");
    EXPECT_EQ(spaceRows(none, "this Mac")[1].symbol, "checkmark.circle");

    PlanData shortModels = planWith("short_models");
    // 30 GB against 20 GB free is 10 short, and the same extra 1 GB as in the amountToFree cases
    // makes the 11 shown. The warning sits on the models row; the free-space row names both drives
    // without warning.
    shortModels.modelsFree = 20'000'000'000;
    auto rows = spaceRows(shortModels, "T7");
    EXPECT_TRUE(rows[1].warn);
    EXPECT_EQ(rows[1].text, "Download later: video model, 30.00 GB. Free up 11 GB first.\n"
                            "Allow about 10–60 minutes, depending on your connection.");
    EXPECT_EQ(rows[2].text, "100.00 GB free on this Mac. 20.00 GB free on T7 for models.\nAmbrelle is free to use.");
    EXPECT_FALSE(rows[2].warn);

    // The verdict decides, not the figures: "short" warns although 100 GB are free. An unknown
    // verdict gives no warning here, yet startSection treats it as too little space.
    EXPECT_TRUE(spaceRows(planWith("short"), "this Mac")[2].warn);
    EXPECT_FALSE(spaceRows(planWith("weird"), "this Mac")[2].warn);
}

TEST(OnboardingChoices, TermsAndStartSections) {
    // Two conditions must hold together: a mode of later or background, and a verdict of ok or
    // short_models. "choose" fails the first, "short" and "weird" the second.
    struct TermsCase {
        std::string mode, verdict;
        bool asked;
    } terms[] = {{"later", "ok", true},        {"background", "short_models", true}, {"choose", "ok", false},
                 {"later", "short", false},    {"later", "weird", false}};
    for (const auto& c : terms) EXPECT_EQ(termsAsked(c.mode, c.verdict), c.asked) << c.mode << " " << c.verdict;
    // The second flag counts only when the first is set, so missing acceptance cannot hold up a
    // start for which no terms were asked.
    EXPECT_TRUE(mayStart(false, false));
    EXPECT_FALSE(mayStart(true, false));
    EXPECT_TRUE(mayStart(true, true));

    using K = StartSection::Kind;
    auto ok = startSection(planWith("ok"), false);
    EXPECT_EQ(ok.kind, K::start);
    EXPECT_EQ(ok.startTitle, "Continue with free install");
    EXPECT_FALSE(ok.modelsLater);
    EXPECT_EQ(startSection(planWith("ok"), true).startTitle, "Continue with free install");
    // Too little space for the models alone still allows a start, with a check offered beside it.
    auto later = startSection(planWith("short_models"), false);
    EXPECT_EQ(later.kind, K::startOrCheck);
    EXPECT_TRUE(later.modelsLater);

    PlanData tight = planWith("short");
    // The shortage is needCore - free, 7.5 - 2.5 = 5 GB. The total need of 40 GB is still in the
    // plan and would give 37.5 if it were used instead.
    tight.needCore = 7'500'000'000;
    tight.free = 2'500'000'000;
    auto no = startSection(tight, false);
    EXPECT_EQ(no.kind, K::tooShort);
    EXPECT_EQ(no.warning, "There's not enough space for the studio. Free up 5 GB, then choose Check again.");
    // An unknown verdict with room to spare never asks to free a negative amount.
    EXPECT_EQ(startSection(planWith("weird"), false).warning,
              "There's not enough space for the studio. Free up 0 MB, then choose Check again.");
}

TEST(OnboardingChoices, DisclosuresAndDetails) {
    auto closed = disclosures(true, {});
    ASSERT_EQ(closed.size(), 2u);
    EXPECT_EQ(closed[0].title, "Choose what to copy");
    EXPECT_EQ(closed[1].title, "What gets installed");
    // The set holds the ids of the open sections, and an id in it switches that section to its
    // "Hide" title.
    auto open = disclosures(true, {"choices", "details"});
    EXPECT_EQ(open[0].title, "Hide choices");
    EXPECT_EQ(open[1].title, "Hide details");
    // The copy section depends on a library, so having its id in the open set does not bring it
    // back.
    auto noLib = disclosures(false, {"choices"});
    ASSERT_EQ(noLib.size(), 1u);
    EXPECT_EQ(noLib[0].id, "details");

    // Sizes appear for what is downloaded now or later; the other two rows get a dash, so their 5
    // and 9 bytes are not shown. An unrecognised status keeps its raw text and a plain circle
    // instead of losing its row.
    auto rows = detailRows({{"ltx", 1'500'000'000, 0, "download", "LTX"},
                            {"zz", 5, 0, "mystery", "Something"},
                            {"later-one", 2'000'000, 0, "later", "L"},
                            {"have-one", 9, 0, "have", "H"}});
    EXPECT_EQ(rows[0].symbol, "arrow.down.circle");
    EXPECT_TRUE(rows[0].accent);
    EXPECT_EQ(rows[0].size, "1.5 GB");
    EXPECT_EQ(rows[1].symbol, "circle");
    EXPECT_EQ(rows[1].status, "mystery");
    EXPECT_EQ(rows[1].name, "Something");
    EXPECT_EQ(rows[1].size, "—");
    EXPECT_EQ(rows[2].status, "Download later in the studio");
    EXPECT_EQ(rows[2].size, "2 MB");
    EXPECT_FALSE(rows[2].accent);
    EXPECT_EQ(rows[3].size, "—");

    // The cards do not follow the argument order of library: creations come first, and the third
    // card holds the folder count.
    auto stats = libraryStats(library(3, 1200, 7));
    EXPECT_EQ(stats[0].label, "CREATIONS");
    EXPECT_EQ(stats[2].value, "3");
}

TEST(OnboardingChoices, RecordingTheTerms) {
    TempDir tmp;
    // The folder is named but not created, so the check after a refusal can tell whether the disk
    // was touched.
    const fs::path dir = tmp / "state";

    EXPECT_EQ(recordLicence(false, dir, "1.0"), (LicenceOutcome{false, false}));
    EXPECT_FALSE(fs::exists(dir));

    EXPECT_EQ(recordLicence(true, dir, "1.0"), (LicenceOutcome{true, false}));
    // ASSERT stops the test if nothing was recorded, since the lines below open and parse the
    // store.
    ASSERT_TRUE(LTXLicence::isAccepted(dir));
    std::ifstream in(LTXLicence::storeURL(dir));
    const auto store = nlohmann::json::parse(in);
    EXPECT_EQ(store["ltx"]["app_version"], "1.0 (Mac app setup)");

    // Already recorded: nothing is written again.
    const auto before = fs::last_write_time(LTXLicence::storeURL(dir));
    const auto marker = fs::last_write_time(LTXLicence::markerURL(dir));
    // A rewrite would store "2.0" and touch the files; unchanged times on the store and the marker
    // show that neither was written.
    EXPECT_EQ(recordLicence(true, dir, "2.0"), (LicenceOutcome{true, false}));
    EXPECT_EQ(fs::last_write_time(LTXLicence::storeURL(dir)), before);
    EXPECT_EQ(fs::last_write_time(LTXLicence::markerURL(dir)), marker);

    // A folder that cannot be made: setup goes ahead and the box says so.
    std::ofstream(tmp / "file") << "x";
    // Nothing can be created below a regular file, which makes the failure repeatable without
    // changing permissions.
    EXPECT_EQ(recordLicence(true, tmp / "file" / "state", "1.0"), (LicenceOutcome{true, true}));
}

TEST(OnboardingChoices, StorageChoicesAndMoveAnswers) {
    EXPECT_EQ(storageChoice(ModelStore::Location::thisMac(), "this Mac"), (StorageChoice{"Models go on this Mac.", false}));
    EXPECT_TRUE(storageChoice(ModelStore::Location::drive("/media/u/T7/x"), "T7").offersThisMac);
    EXPECT_TRUE(storageChoice(ModelStore::Location::missing("/media/u/T7/x"), "T7").offersThisMac);

    const fs::path picked = "/media/u/T7";
    // The three kinds of MovePlan map to three separate answers: a problem text, a question to
    // ask, or an immediate start.
    auto problem = decideMove(MovePlan::problem("Nope."), picked);
    EXPECT_EQ(problem.problem, "Nope.");
    EXPECT_FALSE(problem.ask);
    EXPECT_FALSE(problem.startNow);
    auto ask = decideMove(MovePlan::confirm("Move models to T7?", "Body", 12), picked);
    ASSERT_TRUE(ask.ask);
    EXPECT_EQ(ask.ask->to, picked);
    EXPECT_EQ(ask.ask->title, "Move models to T7?");
    EXPECT_EQ(ask.ask->body, "Body");
    // The same question asked again is a new question.
    EXPECT_NE(decideMove(MovePlan::confirm("Move models to T7?", "Body", 12), picked).ask, ask.ask);
    // An immediate start needs no picked folder, so nullopt is accepted.
    auto now = decideMove(MovePlan::now(), std::nullopt);
    EXPECT_TRUE(now.startNow);
    EXPECT_FALSE(now.problem);
}

TEST(OnboardingChoices, ProgressPageTexts) {
    // Halves round up: 42.5 gives 43 and 0.5 gives 1, where rounding to even would give 42 and 0.
    struct Pct {
        double v;
        std::string want;
    } pct[] = {{0.425, "43%"}, {0, "0%"}, {1, "100%"}, {0.004, "0%"}, {0.005, "1%"}};
    for (const auto& c : pct) EXPECT_EQ(percentText(c.v), c.want) << c.v;

    using K = Phase::Kind;
    // The line needs the settingUp phase, a known total and bytes still to come. 0 of 0 has no
    // total, 100 of 100 is finished, and the starting phase hides even 10 of 100. A last field of
    // 0 does not hide it.
    struct Bytes {
        K phase;
        ByteProgress b;
        bool shown;
    } bytes[] = {{K::settingUp, {"x", 10, 100, 0}, true},
                 {K::settingUp, {"x", 0, 0, 0}, false},
                 {K::settingUp, {"x", 100, 100, 5}, false},
                 {K::starting, {"x", 10, 100, 5}, false}};
    for (const auto& c : bytes) EXPECT_EQ(byteLineShown(c.phase, c.b), c.shown);

    // A running step does appear in the next block, so uv is left out because of its id and not
    // its status.
    auto rows = progressRows({{"preflight", "ok", "m1"}, {"uv", "running", "m2"}, {"ffmpeg", "fail", "no encoder"}});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (ProgressRow{"ffmpeg", "fail", "Video encoder", "no encoder"}));

    // A skipped python step turns into ok with fixed text in place of "cached", while models keeps
    // its skip status and its own message. An id with no known title gets one from its words.
    auto more = progressRows({{"python", "skip", "cached"}, {"models", "skip", "own text"}, {"new thing", "running", "busy"}});
    EXPECT_EQ(more[0], (ProgressRow{"python", "ok", "Setup tools", "Already here"}));
    EXPECT_EQ(more[1], (ProgressRow{"models", "skip", "Models", "own text"}));
    EXPECT_EQ(more[2], (ProgressRow{"new thing", "running", "New Thing", "busy"}));

}

TEST(OnboardingChoices, StepsCardKeepsAGoneRowWhereItStood) {
    using V = std::vector<std::string>;
    using R = std::vector<CardRow>;
    // The flag in CardRow marks a row that is no longer in next. Remaining rows take the order of
    // next, as the swap of a and b shows. A gone row stays behind the neighbour it followed: from
    // a, b, c to a, d, the rows b and c stay after a, and d goes last. With nothing before it, a
    // gone row stays on top.
    struct Case {
        V shown, next;
        R want;
    } cases[] = {
        {{}, {"a", "b"}, {{"a"}, {"b"}}},
        {{"a", "b", "c"}, {"a", "c"}, {{"a"}, {"b", true}, {"c"}}},
        {{"a", "b"}, {"b"}, {{"a", true}, {"b"}}},
        {{"a", "b"}, {"a"}, {{"a"}, {"b", true}}},
        {{"a", "b", "c"}, {"a", "d"}, {{"a"}, {"b", true}, {"c", true}, {"d"}}},
        {{"a", "b"}, {}, {{"a", true}, {"b", true}}},
        {{"a", "b"}, {"b", "a"}, {{"b"}, {"a"}}},
        {{"x", "a"}, {"a", "b"}, {{"x", true}, {"a"}, {"b"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(stepsCardOrder(c.shown, c.next), c.want) << c.shown.size() << c.next.size();
}

TEST(OnboardingChoices, ReadyLead) {
    using S = ModelsManager::State;
    // With no models_missing entry, or "none", setup counts as complete. With "ltx" the text is
    // the same whether the lane is hidden, downloading or paused, and whatever the library and
    // deferred flags say.
    struct Case {
        std::map<std::string, std::string> results;
        bool library, deferred;
        S lane;
        std::string want;
    } cases[] = {{{}, false, false, S::hidden(), "Setup is complete. Loading the studio…"},
                 {{{"models_missing", "none"}}, true, false, S::hidden(), "Your Pinokio models are ready. Loading the studio…"},
                 {{{"models_missing", "ltx"}}, false, false, S::downloading(),
                  "Next, choose what you want to make and which models to download."},
                 {{{"models_missing", "ltx"}}, true, true, S::hidden(),
                  "Next, choose what you want to make and which models to download."},
                 {{{"models_missing", "ltx"}}, false, false, S::paused(),
                  "Next, choose what you want to make and which models to download."}};
    for (const auto& c : cases) EXPECT_EQ(readyLead(c.results, c.library, c.deferred, c.lane), c.want);
}
