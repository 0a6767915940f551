/*
 * Checks the automation operations and the text they reply with. The text helpers and path rules
 * are called directly; the operations run through an Automation object registered against a real
 * AppModel and a host made of small callbacks. A command goes in as JSON, changes or reads the
 * model, and its reply is compared with the model's state. Time is moved by hand through the
 * manual loop, which the delayed quit depends on.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/AppModel.hpp"
#include "automation/AutomationOps.hpp"
#include "automation/AutomationText.hpp"

using namespace ambrelle;
using nlohmann::json;

TEST(AutomationText, ReplyTexts) {
    PlanData plan;
    plan.verdict = "ok";
    // The download figure adds only the "download" items, 600 + 400 = 1000; the 99 bytes marked
    // "later" stay out.
    plan.items = {{"a", 600, 0, "download", ""}, {"b", 400, 0, "download", ""}, {"c", 99, 0, "later", ""}};
    plan.need = 2000;
    plan.free = 3000;
    struct Case {
        Phase phase;
        std::string text;
    } cases[] = {
        {Phase::plan(plan), "plan ok download=1000 need=2000 free=3000"},
        {Phase::running("http://127.0.0.1:8930/"), "running http://127.0.0.1:8930/"},
        {Phase::settingUp(), "settingUp"},
        {Phase::failed("disk full"), "failed(disk full)"},
        {Phase::linksMissing("Drive"), "linksMissing(Drive)"},
    };
    for (const auto& c : cases) EXPECT_EQ(AutomationText::phase(c.phase), c.text);

    // The rate is cut to a whole number, not rounded: 12.9 becomes 12.
    EXPECT_EQ(AutomationText::bytes({"models", 5, 10, 12.9}), "models 5/10 rate=12");
    EXPECT_EQ(AutomationText::step({"python", "done", "Python ready"}), "python done Python ready");
    EXPECT_EQ(AutomationText::window(3, "Ambrelle"), "3 Ambrelle");
    // Each entry is quoted and escaped as in JSON, so a menu title containing quotes can still be
    // read back.
    EXPECT_EQ(AutomationText::list({"File", "Say \"hi\""}), R"(["File", "Say \"hi\""])");
    EXPECT_EQ(AutomationText::list({}), "[]");
    // The flags come in the order ctrl, alt, shift, cmd, which is also the order in the text. A
    // carriage return is written as "enter".
    EXPECT_EQ(AutomationText::keys(true, false, true, false, "q"), "ctrl+shift+q");
    EXPECT_EQ(AutomationText::keys(true, true, true, true, "\r"), "ctrl+alt+shift+cmd+enter");
    EXPECT_EQ(AutomationText::filmFrameName(1700000000123, 42), "1700000000123-42.png");
}

TEST(AutomationPaths, FilmIntervalHasAFloor) {
    // A missing interval means 0.5. Given values below 0.05, zero and negative ones included, are
    // raised to 0.05, so a film cannot ask for frames without a pause.
    struct Case {
        std::optional<double> every;
        double interval;
    } cases[] = {{std::nullopt, 0.5}, {2.0, 2.0}, {0.05, 0.05}, {0.0, 0.05}, {-1.0, 0.05}, {1e-9, 0.05}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(AutomationPaths::filmInterval(c.every), c.interval);
}

TEST(AutomationPaths, DefaultCapturesGoToAPrivateFolder) {
    auto dir = AutomationPaths::privateFolder();
    ASSERT_FALSE(dir.empty());
    struct stat st {};
    // lstat does not follow links, so a symbolic link in the folder's place would fail the
    // directory check.
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(AutomationPaths::privateFolder(), dir);  // one per process
}

namespace {

// The terminate callback captures this, so a rig must stay where it was built and not be copied.
struct OpsRig {
    platform::ScopedManualLoop loop;
    AppModel model;
    Automation a;
    std::shared_ptr<AutomationHost> host = std::make_shared<AutomationHost>();
    int terminated = 0;

    OpsRig() {
        host->mainWindowNumber = [] { return -1; };
        host->windowTexts = [] { return std::vector<std::string>{"1 Ambrelle", "2 About Ambrelle"}; };
        host->terminate = [this] { ++terminated; };
        AutomationOps::registerModelOps(a, model, host);
    }
    // Works only for operations that reply before handle returns, because the callback writes to a
    // local variable. An operation that has not replied by then yields a null value.
    json run(json cmd) {
        json out;
        a.handle(cmd, [&](json r) { out = std::move(r); });
        return out;
    }
};

}  // namespace

TEST(AutomationOps, StateReportsTheModel) {
    OpsRig r;
    r.model.phase.set(Phase::running("http://127.0.0.1:8930/"));
    r.model.port.set(8930);
    r.model.runningEdition.set("pro");
    r.model.bytes.set({"models", 1, 4, 2.5});
    r.model.results.set({{"ltx_expected", "0.9"}});
    r.model.steps.set({{"python", "done", "ok"}, {"models", "run", "Fetching"}});
    auto s = r.run({{"op", "state"}});
    EXPECT_EQ(s["phase"], "running http://127.0.0.1:8930/");
    EXPECT_EQ(s["port"], 8930);
    EXPECT_EQ(s["section"], "Studio");
    // The number comes straight from the host callback, which answers -1 in this rig.
    EXPECT_EQ(s["window_id"], -1);
    EXPECT_EQ(s["windows"], json({"1 Ambrelle", "2 About Ambrelle"}));
    EXPECT_EQ(s["edition"], "pro");
    EXPECT_EQ(s["bytes"], "models 1/4 rate=2");
    // A list of pairs becomes a JSON object here, while the plain strings in the step check become
    // an array.
    EXPECT_EQ(s["results"], json({{"ltx_expected", "0.9"}}));
    EXPECT_EQ(s["steps"], json({"python done ok", "models run Fetching"}));
    EXPECT_TRUE(s["open_instead"].is_string());
}

TEST(AutomationOps, SectionShowsModalsAndSections) {
    OpsRig r;
    struct Case {
        const char* value;
        const char* shown;
        bool modalUp;
    } cases[] = {
        {"Support", "Support", true},
        {"Setup", "Setup", false},   // a section closes the panel
        {"Support", "Support", true},
        {"nonsense", "Support", true},  // unknown values change nothing
        {"Studio", "Studio", false},
    };
    // The rows share one model, so each starts where the last one ended. "nonsense" still shows
    // Support only because the row before it opened that panel.
    for (const auto& c : cases) {
        auto out = r.run({{"op", "section"}, {"value", c.value}});
        EXPECT_EQ(out["section"], c.shown) << c.value;
        EXPECT_EQ(r.model.modal.get().has_value(), c.modalUp) << c.value;
        EXPECT_EQ(r.run({{"op", "state"}})["section"], c.shown) << c.value;
    }
    r.model.section.set(Section::setup);
    EXPECT_EQ(r.run({{"op", "section"}, {"value", 5}})["section"], "Setup");  // wrong kind: absent
}

TEST(AutomationOps, RevealTogglesAndListsSorted) {
    OpsRig r;
    r.run({{"op", "reveal"}, {"value", "models"}});
    auto out = r.run({{"op", "reveal"}, {"value", "engine"}});
    // The list is sorted by name and not by the order of reveal: models was opened first but comes
    // second.
    EXPECT_EQ(out["open"], json({"engine", "models"}));
    out = r.run({{"op", "reveal"}, {"value", "models"}});
    EXPECT_EQ(out["open"], json({"engine"}));
}

TEST(AutomationOps, AboutGoesThroughTheOpenWindowAction) {
    OpsRig r;
    // With no window action set, "about" reports failure while "about_window" still answers true.
    // Once the action is set, both pass it the id "about".
    EXPECT_EQ(r.run({{"op", "about"}})["ok"], false);
    EXPECT_EQ(r.run({{"op", "about_window"}})["ok"], true);
    std::vector<std::string> opened;
    r.model.openWindowAction = [&](const std::string& id) { opened.push_back(id); };
    EXPECT_EQ(r.run({{"op", "about"}})["ok"], true);
    r.run({{"op", "about_window"}});
    EXPECT_EQ(opened, (std::vector<std::string>{"about", "about"}));
}

TEST(AutomationOps, QuitRepliesBeforeTheApplicationEnds) {
    OpsRig r;
    EXPECT_EQ(r.run({{"op", "quit"}})["ok"], true);
    EXPECT_EQ(r.terminated, 0);
    // The two steps bracket the delay: nothing has happened at 0.29, and the application ends by
    // 0.31. The gap leaves time for the reply to go out first.
    r.loop.loop.advance(0.29);
    EXPECT_EQ(r.terminated, 0);
    r.loop.loop.advance(0.02);
    EXPECT_EQ(r.terminated, 1);
}
