// The problem-report sheet over the root view, sending to a report service on 127.0.0.1.
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <atomic>

#include <nlohmann/json.hpp>

#include "app/AppModel.hpp"
#include "platform/Defaults.hpp"
#include "reporting/Reporter.hpp"
#include "reporting/gtk/ReportSheet.hpp"
#include "support/CannedHttp.hpp"
#include "support/Files.hpp"
#include "support/GtkLoop.hpp"
#include "support/TempDir.hpp"
#include "text/Copy.hpp"
#include "ui/RootView.hpp"

using namespace ambrelle;
using ambrelle::test::CannedHttp;
using ambrelle::test::ScopedEnv;
using ambrelle::test::TempDir;
using ambrelle::test::until;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Gives each test a fresh home, log and report server around the shared model. Member order
// matters: the overrides need dir, the server's handler reads status and delay, and the service
// address needs the port of a running server.
struct Sheet : ::testing::Test {
    static void SetUpTestSuite() { test::initGtk(); }
    TempDir dir;
    ScopedEnv home{"AMBRELLE_HOME", (dir / "app").string()};
    ScopedEnv user{"HOME", (dir / "user").string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
    ScopedEnv test{"AMBRELLE_APP_TEST", "1"};
    // Status and delay are read at each request, so a test can change the next answer while the
    // server is up.
    std::atomic<int> status{200};
    std::atomic<double> delay{0};
    CannedHttp server{[this](const std::string&, const std::string&) {
        return CannedHttp::Answer(status.load(), "{}", "", delay.load());
    }};
    ScopedEnv url{"AMBRELLE_REPORTS_URL", "http://127.0.0.1:" + std::to_string(server.port()) + "/api/v1/reports"};
    AppModel& model = AppModel::shared();
    // The model is a singleton that outlives the fixture, so the flag is cleared here as well as
    // in the destructor. The log is written before a sheet opens because the report text is built
    // from it.
    Sheet() {
        platform::Defaults::reloadAllForTesting();
        test::writeFile(dir / "app/logs/setup.log", "step one\nstep two");
        model.showReport.set(false);
    }
    // The body runs before the members are destroyed, so work still pending in the loop is drained
    // while the server and the environment are in place. The defaults are then reloaded for the
    // next test.
    ~Sheet() override {
        model.showReport.set(false);
        test::drain();
        platform::Defaults::reloadAllForTesting();
    }
};

}  // namespace

TEST_F(Sheet, TheRootViewShowsAFreshSheetWhileTheFlagIsSet) {
    RootView root;
    EXPECT_EQ(root.reportSheet(), nullptr);
    // A stale refusal is planted before opening. The sheet must clear it, or it would show the
    // result of a report sent earlier.
    Reporter::shared().lastOutcome.set(ReportOutcome::refused);  // from an earlier opening
    model.showReport.set(true);
    ASSERT_TRUE(until([&] { return root.reportSheet() != nullptr; }));
    auto* sheet = dynamic_cast<ReportSheet*>(root.reportSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->text(), "summary: sent by the user from Help\n\n--- setup.log (last 300 lines)\nstep one\nstep two");
    EXPECT_EQ(Reporter::shared().lastOutcome.get(), std::nullopt);
    EXPECT_EQ(sheet->outcomeLine(), "");

    // Emitting the signal runs the button's handlers without a pointer event. The flag drops at
    // once, but the root view removes the sheet later from the loop, hence the wait.
    g_signal_emit_by_name(sheet->cancelButton().gobj(), "clicked");
    EXPECT_FALSE(model.showReport.get());
    ASSERT_TRUE(until([&] { return root.reportSheet() == nullptr; }));
    EXPECT_TRUE(server.requests().empty()) << "Cancel sends nothing";
    // Cancel must not leave a report on disk either, where it could be sent later.
    EXPECT_FALSE(fs::exists(dir / "app/reports/pending"));

    test::writeFile(dir / "app/logs/setup.log", "step three");
    model.showReport.set(true);
    ASSERT_TRUE(until([&] { return root.reportSheet() != nullptr; }));
    EXPECT_NE(dynamic_cast<ReportSheet*>(root.reportSheet())->text().find("step three"), std::string::npos)
        << "each opening rebuilds the text";
}

TEST_F(Sheet, TheSheetKeepsItsWidthInAWideWindowWhateverTheTextHolds) {
    // The second text holds two unbroken runs of 3000 characters, whose natural width is far
    // beyond the window. A sheet sized by its content would pass the first round and fail this
    // one.
    for (std::string log : {std::string("short"), std::string(3000, 'w') + " " + std::string(3000, 'v')}) {
        test::writeFile(dir / "app/logs/setup.log", log);
        Gtk::Window win;
        win.set_default_size(1400, 900);
        auto* root = Gtk::make_managed<RootView>();
        win.set_child(*root);
        win.present();
        model.showReport.set(true);
        Gtk::Widget* card = nullptr;
        ASSERT_TRUE(until([&] {
            // The card is found by name among the sheet's direct children. A width above zero
            // shows that layout has run; before that the bounds would be empty.
            if (auto* sheet = root->reportSheet())
                for (auto* c = sheet->get_first_child(); c; c = c->get_next_sibling())
                    if (c->get_name().raw() == "report-sheet" && c->get_width() > 0) card = c;
            return card != nullptr;
        }));
        graphene_rect_t box;
        ASSERT_TRUE(gtk_widget_compute_bounds(card->gobj(), GTK_WIDGET(root->gobj()), &box));
        EXPECT_EQ(box.size.width, 620) << "border included; text of " << log.size();
        auto* sheet = dynamic_cast<ReportSheet*>(root->reportSheet());
        EXPECT_TRUE(until([&] { return win.get_focus() == &sheet->noteView(); })) << "typing goes to the note";
        model.showReport.set(false);
        // The sheet is taken down while its window still exists, so the next round starts with no
        // sheet and a new text.
        test::drain();
    }
}

TEST_F(Sheet, SendShowsTheOutcomeAndClosesOnlyWhenSettled) {
    // Sent and queued both settle the report, so the sheet closes. A refused one stays open,
    // leaving the user's note in place to change or send again.
    struct Case {
        int status;
        ReportOutcome want;
        bool closes;
    } cases[] = {
        {200, ReportOutcome::sent, true},
        {503, ReportOutcome::queued, true},
        {413, ReportOutcome::refused, false},
    };
    for (auto& c : cases) {
        status = c.status;
        // Holds the answer back for 0.4 seconds, so the checks after the click see the sheet while
        // it is still sending.
        delay = 0.4;
        model.showReport.set(true);
        // A reporter of its own for each case, so the wait below cannot be met by the outcome of
        // the case before.
        Reporter reporter;
        ReportSheet sheet(model, reporter);
        // Spaces and a line break surround the note so that trimming shows: the posted body must
        // hold just "it froze".
        sheet.noteView().get_buffer()->set_text("  it froze\n");
        // The server keeps the bodies of earlier cases, so the posts are counted from here. The
        // second send() below must add none.
        size_t before = server.bodies().size();
        g_signal_emit_by_name(sheet.sendButton().gobj(), "clicked");
        EXPECT_TRUE(sheet.sending());
        EXPECT_FALSE(sheet.sendButton().get_sensitive());
        EXPECT_EQ(sheet.sendButton().get_label().raw(), ReportCopy::sending());
        sheet.send();  // pressed again while sending
        ASSERT_TRUE(until([&] { return reporter.lastOutcome.get().has_value(); }));
        EXPECT_EQ(reporter.lastOutcome.get(), c.want) << c.status;
        EXPECT_EQ(sheet.outcomeLine(), message(c.want));
        ASSERT_EQ(server.bodies().size(), before + 1) << "one post for one press";
        auto body = json::parse(server.bodies().back());
        EXPECT_EQ(body["text"], sheet.text());
        EXPECT_EQ(body["note"], "it froze");
        EXPECT_EQ(body["kind"], "log");

        if (c.closes) {
            EXPECT_TRUE(model.showReport.get()) << "the outcome stays a moment";
            EXPECT_TRUE(until([&] { return !model.showReport.get(); }, 10)) << c.status;
        } else {
            // Runs the loop for a while to show that no delayed close follows a refusal and that
            // the button is usable again.
            test::spin(1.8);
            EXPECT_TRUE(model.showReport.get());
            EXPECT_FALSE(sheet.sending());
            EXPECT_TRUE(sheet.sendButton().get_sensitive());
            EXPECT_EQ(sheet.sendButton().get_label().raw(), Copy::Reports::send());
        }
        model.showReport.set(false);
    }
}

TEST_F(Sheet, CancelClosesWhileASendIsUnderWay) {
    delay = 0.5;
    model.showReport.set(true);
    // Declared outside the block because the reporter must outlive the sheet: the request goes on
    // after Cancel and its outcome is still recorded.
    Reporter reporter;
    {
        ReportSheet sheet(model, reporter);
        sheet.send();
        EXPECT_TRUE(sheet.cancelButton().get_sensitive());
        g_signal_emit_by_name(sheet.cancelButton().gobj(), "clicked");
        EXPECT_FALSE(model.showReport.get());
    }
    // The answer arrives after the sheet is gone.
    ASSERT_TRUE(until([&] { return reporter.lastOutcome.get().has_value(); }));
    EXPECT_EQ(reporter.lastOutcome.get(), ReportOutcome::sent);
    // Keeps the loop running after the answer, so anything the destroyed sheet left behind would
    // get its turn. The flag must stay down.
    test::spin(1.8);
    EXPECT_FALSE(model.showReport.get());
}
