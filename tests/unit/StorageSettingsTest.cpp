/*
 * Checks the storage and update parts of the settings, from pure functions up to a real store on
 * disk. Facts about where the models are go into rows, which settles texts, buttons and progress.
 * The section takes a chosen target, asks a planner, and then shows a problem, starts the move or
 * waits for an answer; the planner is first a stub and later the real one. The fixture tests need
 * fresh defaults and bootstrapper state around each run, because the settings switches write to
 * the shared defaults. The last tests cover the update offer and its changelog link.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/AppModel.hpp"
#include "platform/Defaults.hpp"
#include "platform/MainLoop.hpp"
#include "setup/Bootstrapper.hpp"
#include "setup/StorageSettings.hpp"
#include "support/StoreHome.hpp"
#include "support/TempDir.hpp"
#include "text/Copy.hpp"

namespace fs = std::filesystem;
using namespace ambrelle;
using namespace ambrelle::StorageSettings;
using ambrelle::test::ScopedEnv;
using ambrelle::test::TempDir;
using Loc = ModelStore::Location;

namespace {

std::vector<std::string> titles(const Rows& r) {
    std::vector<std::string> out;
    for (const auto& b : r.buttons) out.push_back(b.title);
    return out;
}

// The other fields of Facts keep their own defaults, so a test sets only the one it is about.
Facts facts(Loc loc, std::string drive = "", std::int64_t free = 0) {
    Facts f;
    f.location = std::move(loc);
    f.driveName = std::move(drive);
    f.free = free;
    return f;
}

}  // namespace

TEST(StorageRows, LocationRowsAndButtonsByPlace) {
    const std::vector<std::string> toDrive{"Move to another drive\u2026"};
    const std::vector<std::string> both{"Move to another drive\u2026", "Move back to this Mac"};
    // An unset optional means the row is absent. Only a connected drive shows its path and the way
    // back to this Mac. The missing drive is given 999 free bytes, which must not show.
    struct Case {
        Facts f;
        std::optional<std::string> missing, where, path, free;
        std::vector<std::string> buttons;
    } cases[] = {
        {facts(Loc::thisMac(), "", 120000000000), std::nullopt, "Models are kept on this Mac.", std::nullopt,
         ModelStore::human(120000000000) + " free on this Mac.", toDrive},
        {facts(Loc::drive("/media/me/T7/Ambrelle Models"), "T7", 5500000), std::nullopt, "Models are kept on T7.",
         "/media/me/T7/Ambrelle Models", ModelStore::human(5500000) + " free on T7.", both},
        // Not connected: the warning alone, no path, no free space, no way back.
        {facts(Loc::missing("/media/me/Gone/Ambrelle Models"), "Gone", 999),
         "Gone isn't connected. Plug it in to use your models.", std::nullopt, std::nullopt, std::nullopt, toDrive},
    };
    for (const auto& c : cases) {
        const Rows r = rows(c.f, std::nullopt);
        SCOPED_TRACE(c.f.location.description());
        EXPECT_EQ(r.header, "Models");
        EXPECT_EQ(r.missing, c.missing);
        EXPECT_EQ(r.where, c.where);
        EXPECT_EQ(r.path, c.path);
        EXPECT_EQ(r.free, c.free);
        EXPECT_EQ(titles(r), c.buttons);
        EXPECT_TRUE(r.buttonsEnabled);
        EXPECT_FALSE(r.progress);
        EXPECT_EQ(r.help, "Models use the most space. Keep them on an external drive to free up this Mac. Keep the "
                          "drive plugged in whenever Ambrelle runs.");
    }
}

TEST(StorageRows, MoveProgressReplacesButtonsAndBlockedReason) {
    Facts f = facts(Loc::drive("/media/me/T7/Ambrelle Models"), "T7", 1);
    f.blocked = "Wait for the render to finish, then move the models.";
    // A running move outranks the reason it may not start: blocked is set as well, yet the Stop
    // button and the bar show and the reason stays hidden.
    f.move = ModelMove{"this Mac", 0, 0};
    Rows r = rows(f, std::nullopt);
    ASSERT_TRUE(r.progress);
    EXPECT_EQ(*r.progress, (Progress{0, "Moving models to this Mac", ModelStore::human(0) + " of " + ModelStore::human(0)}));  // empty bar at total 0
    EXPECT_EQ(r.buttons, (std::vector<Button>{{"Stop", Action::stop, "storage-stop"}}));
    EXPECT_FALSE(r.blocked);
    EXPECT_EQ(r.where, "Models are kept on T7.");  // the location rows stay

    // The bar's fraction is the bytes done over the total: 1500000000 / 6000000000 = 0.25.
    f.move = ModelMove{"T7", 1500000000, 6000000000};
    EXPECT_EQ(*rows(f, std::nullopt).progress, (Progress{0.25, "Moving models to T7", ModelStore::human(1500000000) + " of " + ModelStore::human(6000000000)}));

    // With the move gone, the same facts show the blocked reason; the buttons stay listed but
    // disabled.
    f.move.reset();
    r = rows(f, std::nullopt);
    EXPECT_FALSE(r.buttonsEnabled);
    EXPECT_EQ(r.blocked, "Wait for the render to finish, then move the models.");
    EXPECT_EQ(titles(r), (std::vector<std::string>{"Move to another drive\u2026", "Move back to this Mac"}));
}

TEST(StorageRows, UnrepairedLinksAndProblem) {
    struct Case {
        int count;
        std::optional<std::string> want;
    } cases[] = {{0, std::nullopt},
                 {1, "1 model file couldn't be found on the drive."},
                 {3, "3 model files couldn't be found on the drive."}};
    for (const auto& c : cases) {
        Facts f = facts(Loc::thisMac());
        f.unrepairedLinks = c.count;
        EXPECT_EQ(rows(f, std::nullopt).unrepaired, c.want) << c.count;
    }
    EXPECT_EQ(rows(facts(Loc::thisMac()), "No room.").problem, "No room.");
}

TEST(StorageSection, DecisionFollowsThePlan) {
    const fs::path t7 = "/media/me/T7";
    // An entry holding nullopt means back to this computer, which differs from an empty vector,
    // where nothing was started.
    std::vector<std::optional<fs::path>> started;
    MovePlan next;
    std::vector<std::optional<fs::path>> asked;
    // The first callback stands for the planner and returns whatever next holds at the time of the
    // call, as next is captured by reference; set it before each decision. The second only records
    // the target that would be moved to.
    StorageSettings::Section s(
        [&](const std::optional<fs::path>& to) {
            asked.push_back(to);
            return next;
        },
        [&](const std::optional<fs::path>& to) { started.push_back(to); });

    next = MovePlan::problem("The drive is read-only.");
    s.decide(t7);
    EXPECT_EQ(s.problem(), "The drive is read-only.");
    EXPECT_FALSE(s.ask());

    // A cancelled chooser keeps the earlier refusal and asks nothing.
    s.picked(std::nullopt);
    EXPECT_EQ(s.problem(), "The drive is read-only.");
    EXPECT_EQ(asked.size(), 1u);

    // A new decision clears the refusal before the planner runs.
    next = MovePlan::now();
    s.picked(t7);
    EXPECT_FALSE(s.problem());
    EXPECT_EQ(started, (std::vector<std::optional<fs::path>>{t7}));
    EXPECT_FALSE(s.ask());

    // Confirm: nothing starts before the yes; back to this computer passes no target.
    started.clear();
    next = MovePlan::confirm("Move models to this Mac?", "Body", 42);
    s.decide(std::nullopt);
    ASSERT_TRUE(s.ask());
    EXPECT_TRUE(started.empty());
    const auto first = s.ask()->id;
    EXPECT_EQ(confirmTexts(*s.ask()), (ConfirmTexts{"Move models to this Mac?", "Body", "Move models", "Cancel"}));
    s.answer(true);
    EXPECT_FALSE(s.ask());
    EXPECT_EQ(started, (std::vector<std::optional<fs::path>>{std::nullopt}));

    // Cancel starts nothing; every ask is new.
    started.clear();
    s.decide(t7);
    ASSERT_TRUE(s.ask());
    EXPECT_NE(s.ask()->id, first);
    EXPECT_EQ(s.ask()->to, t7);
    s.answer(false);
    EXPECT_FALSE(s.ask());
    EXPECT_TRUE(started.empty());
    s.answer(true);  // no ask left: nothing happens
    EXPECT_TRUE(started.empty());
}

namespace {

// The StoreHome base and the manual loop are built before SetUp and destroyed after TearDown, so
// the resets run while both are in place.
struct Store : ::testing::Test, test::StoreHome {
    platform::ScopedManualLoop loop;
    void SetUp() override {
        // Defaults and bootstrapper are reset through static calls, as their state belongs to no
        // single test; without this, what one test leaves could be seen by the next.
        platform::Defaults::reloadAllForTesting();
        Bootstrapper::resetForTesting();
    }
    void TearDown() override {
        Bootstrapper::resetForTesting();
        platform::Defaults::reloadAllForTesting();
    }
};

}  // namespace

TEST_F(Store, ReadsTheStoreAfresh) {
    AppModel m;
    m.phase.set(Phase::running("http://127.0.0.1:8930/"));
    m.unrepairedModelLinks.set(2);
    Facts f = read(m, home);
    EXPECT_EQ(f.location, Loc::thisMac());
    EXPECT_GT(f.free, 0);
    EXPECT_EQ(f.unrepairedLinks, 2);
    EXPECT_FALSE(f.blocked);

    // The models folder gives way to a symlink to the folder on the drive. From that link read
    // must tell that the models live elsewhere, and where.
    fs::remove_all(home / "models");
    fs::create_directories(t7 / "Ambrelle Models");
    fs::create_directory_symlink(t7 / "Ambrelle Models", home / "models");
    f = read(m, home);
    EXPECT_EQ(f.location, Loc::drive(t7 / "Ambrelle Models"));
    EXPECT_EQ(f.driveName, "T7");
    EXPECT_GT(f.free, 0);

    // Removing the drive leaves the link dangling. The place turns to missing and the free space
    // to 0, but the drive's name must survive, since the warning to plug it in uses it.
    fs::remove_all(t7);
    m.activity.set(StudioActivity::busy);
    f = read(m, home);
    EXPECT_EQ(f.location.kind, Loc::Kind::missing);
    EXPECT_EQ(f.driveName, "T7");
    EXPECT_EQ(f.free, 0);
    EXPECT_EQ(f.blocked, "Wait for the render to finish, then move the models.");
}

TEST_F(Store, SectionOnTheRealPlanner) {
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before the planner looks.
    std::ofstream(home / "models" / "w.bin") << "weights";
    AppModel m;
    m.phase.set(Phase::running("http://127.0.0.1:8930/"));
    StorageSettings::Section s(m);
    // No target means this Mac, where the models already are, so the planner refuses.
    s.decide(std::nullopt);
    EXPECT_EQ(s.problem(), "Your models are already in this folder.");
    s.decide(t7);
    EXPECT_FALSE(s.problem());
    ASSERT_TRUE(s.ask());
    EXPECT_EQ(s.ask()->title, "Move models to T7?");
    EXPECT_FALSE(m.move.get());  // asked, not started
}

TEST_F(Store, FormSwitchesStoreWhereTheServicesRead) {
    auto& d = platform::Defaults::standard();
    AppModel m;
    // Reading must not write: the switch comes back as on while its key stays absent.
    auto f = SettingsChoices::read(m);
    EXPECT_TRUE(f.stats);  // never written: on
    EXPECT_FALSE(d.has("analyticsEnabled"));
    SettingsChoices::set(SettingsChoices::Switch::stats, false);
    EXPECT_EQ(d.value("analyticsEnabled"), nlohmann::json(false));
    EXPECT_EQ(m.analyticsChoice(), std::optional<bool>(false));  // the key the central model reads

    // Each row ties a switch to its stored key and, through a pointer to member, to the form field
    // that must read it back.
    struct Case {
        SettingsChoices::Switch sw;
        const char* key;
        bool SettingsChoices::Form::*field;
    } cases[] = {{SettingsChoices::Switch::reports, "sendReports", &SettingsChoices::Form::reports},
                 {SettingsChoices::Switch::automatic, "automaticUpdates", &SettingsChoices::Form::automatic},
                 {SettingsChoices::Switch::beta, "betaUpdates", &SettingsChoices::Form::beta}};
    for (const auto& c : cases) {
        // Both values are tried, so a default that happens to match one of them can't make the row
        // pass.
        for (bool on : {true, false}) {
            SettingsChoices::set(c.sw, on);
            EXPECT_EQ(d.value(c.key), nlohmann::json(on)) << c.key;
            EXPECT_EQ(SettingsChoices::read(m).*c.field, on) << c.key;
        }
    }
}

TEST(SettingsOffer, WaitingVersionFirstThenExactRepairText) {
    using K = SettingsChoices::UpdateOffer::Kind;
    const std::string repair = Copy::Settings::updateRepair();
    // A waiting version wins over the phase, even a failed one. Without it, repair is offered only
    // if the failure text equals the catalogue's exactly; one trailing space already gives none.
    struct Case {
        std::optional<std::string> target;
        Phase phase;
        K want;
    } cases[] = {
        {"2.1.0", Phase::failed(repair), K::available},
        {std::nullopt, Phase::failed(repair), K::repair},
        {std::nullopt, Phase::failed(repair + " "), K::none},
        {std::nullopt, Phase::failed("Something else."), K::none},
        {std::nullopt, Phase::running("http://127.0.0.1:8930/"), K::none},
        {"2.1.0", Phase::running("http://127.0.0.1:8930/"), K::available},
    };
    for (const auto& c : cases) {
        auto o = SettingsChoices::updateOffer(c.target, c.phase);
        EXPECT_EQ(o.kind, c.want) << c.phase.name();
        EXPECT_EQ(o.whatsNew, c.want == K::available);
    }
    EXPECT_EQ(SettingsChoices::updateOffer("2.1.0", Phase::planning()).text, "Update available (2.1.0)");
}

TEST(SettingsOffer, WhatsNewIsTheTaggedChangelog) {
    // The parts are looked for separately, so the test doesn't depend on the origin or the order
    // of the tags.
    const std::string link = SettingsChoices::whatsNewLink();
    EXPECT_NE(link.find("/changelog/?"), std::string::npos) << link;
    EXPECT_NE(link.find("utm_campaign=changelog"), std::string::npos) << link;
    EXPECT_NE(link.find("utm_content=settings"), std::string::npos) << link;
}
