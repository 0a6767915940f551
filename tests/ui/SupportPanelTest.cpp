// The support panel's views in a real window, driving a support center that talks to the stand-in
// support service on 127.0.0.1.
#include <gtest/gtest.h>

#include <gtkmm.h>

#include "app/AppModel.hpp"
#include "platform/Defaults.hpp"
#include "support/GtkLoop.hpp"
#include "support/SupportCenter.hpp"
#include "support/SupportStandIn.hpp"
#include "support/SupportTokenStores.hpp"
#include "support/TempDir.hpp"
#include "support/gtk/SupportPanel.hpp"
#include "support/gtk/SupportReplyBanner.hpp"
#include "support/gtk/SupportSheets.hpp"
#include "support/gtk/SupportThreadView.hpp"
#include "text/Copy.hpp"
#include "ui/Screens.hpp"

using namespace ambrelle;
using namespace ambrelle::supportui;
using ambrelle::test::until;

namespace {

// Emits the signal itself instead of simulating a pointer press. The handlers have run by the time
// this returns, and they run even on an insensitive button, so a test that cares about sensitivity
// has to check it separately.
void click(Gtk::Button& b) { g_signal_emit_by_name(b.gobj(), "clicked"); }

// Fixture whose member order matters. The temporary folder comes first because the environment
// overrides point into it, and the service and token store exist before the center that uses them.
// Destruction runs the other way, so the window goes first and the folder last.
struct Panel : ::testing::Test {
    static void SetUpTestSuite() { test::initGtk(); }
    test::TempDir dir;
    test::ScopedEnv home{"AMBRELLE_HOME", (dir / "app").string()};
    test::ScopedEnv user{"HOME", (dir / "user").string()};
    test::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
    test::ScopedEnv testRun{"AMBRELLE_APP_TEST", "1"};
    test::SupportStandIn service;
    std::shared_ptr<MemorySupportTokenStore> store = std::make_shared<MemorySupportTokenStore>();
    std::unique_ptr<SupportCenter> center;
    Gtk::Window win;

    // Members are initialised before this body runs, so the environment already points into the
    // temporary folder when the defaults are reloaded and the center is built.
    Panel() {
        platform::Defaults::reloadAllForTesting();
        SupportCenter::Hooks h;
        // Captures the fixture, so the center must not outlive it. Each client made here shares
        // the one token store and talks to the local service.
        h.makeClient = [this] { return std::make_shared<SupportClient>(store, service.base()); };
        h.supportWindowVisible = [] { return true; };
        h.windowActive = [] { return true; };
        h.notify = [](const platform::NotificationRequest&) {};
        h.setBadge = [](const std::optional<std::string>&) {};
        h.showMainWindow = [] { return true; };
        h.mainWindow = [] { return 1LL; };
        // Answers before it returns, and with a failure, so a test never waits for a picture of
        // the window.
        h.snapshot = [](const std::string&, std::function<void(bool, std::string)> done) { done(false, "none"); };
        h.resizeMainWindow = [](int, int) {};
        center = std::make_unique<SupportCenter>(std::move(h));
        win.set_default_size(1120, 780);
    }
    // The window lets go of its child while the center is still alive, because the views hold a
    // reference to it. Pending work is then waited out before the center is destroyed. The modal
    // belongs to the shared AppModel and would otherwise carry over into the next test.
    ~Panel() override {
        win.unset_child();
        settle();
        center.reset();
        AppModel::shared().modal.set(std::nullopt);
        platform::Defaults::reloadAllForTesting();
    }
    // Waits up to 30 seconds for the center's pending work to reach zero, then drains the main
    // loop so the widgets catch up. A missing center counts as settled. A timeout records a fatal
    // failure but returns only from this function, so the calling test goes on.
    void settle() {
        ASSERT_TRUE(until([&] { return !center || center->pending() == 0; }, 30));
        test::drain(3);
    }
    // The panel is managed, so the window keeps it alive. The returned reference holds only until
    // the window's child is unset or replaced.
    SupportPanel& show() {
        auto* panel = Gtk::make_managed<SupportPanel>(*center);
        win.set_child(*panel);
        win.present();
        settle();
        return *panel;
    }
};

}  // namespace

// The form reference is taken once and used through each later change of kind, so this test also
// relies on the panel keeping the same form while the draft changes.
TEST_F(Panel, TheFormFollowsTheDraftTheDoorsAndTheOutsideActions) {
    auto& panel = show();
    ASSERT_NE(panel.form(), nullptr) << "nothing selected: the form";
    EXPECT_EQ(panel.thread(), nullptr);
    EXPECT_EQ(panel.sidebar().status(), "empty");
    auto& form = *panel.form();
    EXPECT_FALSE(form.cancelButton().get_visible()) << "a first request has nothing to go back to";
    EXPECT_TRUE(form.categoryPicker().get_visible());

    center->openNew(SupportKind::question);
    settle();
    EXPECT_TRUE(form.categoryPicker().get_visible());
    EXPECT_EQ(form.categoryPicker().get_model()->get_n_items(), 4u);
    center->openNew(SupportKind::feature);
    settle();
    EXPECT_FALSE(form.categoryPicker().get_visible()) << "a feature request has no categories";
    // The category is still set in the draft although its picker is hidden.
    EXPECT_EQ(center->draft.get().category, "feature");

    // The body is filled in as well, so the subject alone keeps Send off: two letters are refused
    // here, and three are accepted further down.
    form.subjectField().set_text("ab");
    form.bodyArea().view().get_buffer()->set_text("It stops.");
    settle();
    EXPECT_EQ(center->draft.get().subject, "ab");
    EXPECT_EQ(center->draft.get().body, "It stops.");
    EXPECT_FALSE(form.sendButton().get_sensitive());
    center->uiActions.emit("Send");
    settle();
    EXPECT_FALSE(form.error()) << "the actions are matched exactly";
    // An outside action reaches the form although its Send button is insensitive, so the form has
    // to check the draft itself. It shows the message, and nothing arrives at the service.
    center->uiActions.emit("send");
    settle();
    EXPECT_EQ(form.error(), Copy::Support::missing());
    EXPECT_TRUE(service.tickets().empty());

    form.subjectField().set_text("abc");
    settle();
    EXPECT_TRUE(form.sendButton().get_sensitive());
    EXPECT_EQ(form.sendButton().get_label().raw(), Copy::Support::send());

    // Going off first makes the later switch to on a real change, since setting a switch to the
    // state it already has notifies nobody.
    form.diagnosticsSwitch().set_active(false);
    settle();
    EXPECT_FALSE(center->draft.get().frozenDiagnostics) << "switch off: no snapshot";
    form.diagnosticsSwitch().set_active(true);
    settle();
    EXPECT_TRUE(center->draft.get().frozenDiagnostics) << "switch on: a fresh snapshot";

    center->uiActions.emit("close");
    settle();
    EXPECT_FALSE(center->showNew.get());
}

// Follows one request from draft to preview, ticket and thread, then back to a new form and out
// again with Cancel.
TEST_F(Panel, ThePreviewShowsWhatIsSentAndItsSendCreatesTheTicket) {
    auto& panel = show();
    center->openNew(SupportKind::bug);
    settle();
    auto& form = *panel.form();
    form.subjectField().set_text("Render stalls");
    form.bodyArea().view().get_buffer()->set_text("At 40% every time.");
    settle();

    center->uiActions.emit("preview");
    ASSERT_TRUE(until([&] { return form.showPreview(); }));
    // The panel's count of sheets and the center's flag have to move together: 1 and true while
    // the preview is up, 0 and false after it closes.
    EXPECT_EQ(panel.sheets(), 1);
    EXPECT_TRUE(center->sheetOpen);
    auto* sheet = form.previewSheet();
    ASSERT_NE(sheet, nullptr);
    // Searches the JSON as text, so the space after the colon is part of what must match.
    EXPECT_NE(sheet->bodyText().find("\"subject\": \"Render stalls\""), std::string::npos) << sheet->bodyText();
    EXPECT_EQ(sheet->cells(), 0u) << "no screenshots, no thumbnails";
    EXPECT_TRUE(sheet->sendButton().get_sensitive());
    center->uiActions.emit("close_preview");
    settle();
    EXPECT_FALSE(form.showPreview());
    EXPECT_EQ(panel.sheets(), 0);
    EXPECT_FALSE(center->sheetOpen);

    center->uiActions.emit("preview");
    ASSERT_TRUE(until([&] { return form.showPreview(); }));
    // No main loop turn lies between this click and the next check, so the handler itself must
    // take the sheet down.
    click(form.previewSheet()->sendButton());
    EXPECT_FALSE(form.showPreview()) << "the sheet goes before the send";
    ASSERT_TRUE(until([&] { return panel.thread() != nullptr; }, 20)) << "a sent request shows its thread";
    settle();
    ASSERT_EQ(service.tickets().size(), 1u);
    EXPECT_EQ(panel.sidebar().rows(), 1);
    // The thread view can be there before its ticket has loaded, hence a second wait for what it
    // shows.
    ASSERT_TRUE(until([&] { return panel.thread()->shows() == "thread"; }, 20));
    EXPECT_EQ(panel.thread()->subject(), "Render stalls");
    EXPECT_EQ(panel.thread()->bubbles(), 1);
    EXPECT_FALSE(panel.thread()->sendButton().get_sensitive()) << "nothing typed in the reply";

    center->showNew.set(true);
    settle();
    // The form is fetched again because the thread took its place in between; the earlier
    // reference must not be used here.
    ASSERT_NE(panel.form(), nullptr);
    EXPECT_TRUE(panel.form()->cancelButton().get_visible()) << "a ticket to go back to";
    EXPECT_EQ(center->draft.get().subject, "") << "a later request starts from an empty draft";
    click(panel.form()->cancelButton());
    settle();
    EXPECT_NE(panel.thread(), nullptr);
}

TEST_F(Panel, TheCodeSheetSendsUnderAValidCodeOnly) {
    auto& panel = show();
    // Opened without a code, so the field starts empty: Send is off and the preview has no code
    // entry.
    center->openCode(std::nullopt);
    settle();
    auto* sheet = panel.codeSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(center->sheetOpen);
    EXPECT_FALSE(sheet->sendButton().get_sensitive());
    EXPECT_EQ(sheet->previewText().find("\"code\""), std::string::npos);
    // Typed in lower case on purpose: the code counts as valid and appears in the preview in
    // capitals.
    sheet->field().set_text("s-abcd2345");
    test::drain();
    EXPECT_TRUE(sheet->sendButton().get_sensitive());
    EXPECT_NE(sheet->previewText().find("\"code\": \"S-ABCD2345\""), std::string::npos);
    click(sheet->sendButton());
    // Checked before the main loop runs again, so the label must change within the click handler.
    EXPECT_EQ(sheet->sendButton().get_label().raw(), Copy::Support::sending());
    // Waiting for either outcome lets a refused send end the wait at once and print its error
    // below, instead of running into the timeout.
    ASSERT_TRUE(until([&] { return sheet->sent() || sheet->error(); }, 20));
    EXPECT_TRUE(sheet->sent()) << sheet->error().value_or("");
    EXPECT_FALSE(sheet->sendButton().get_visible()) << "no second send";
    ASSERT_EQ(service.diagnostics().size(), 1u);
    click(sheet->closeButton());
    settle();
    EXPECT_FALSE(center->codeSheet.get());
    // Asked of the panel again, since the sheet pointer from above may no longer be used once the
    // sheet has closed.
    EXPECT_EQ(panel.codeSheet(), nullptr);
    EXPECT_EQ(panel.sheets(), 0);
}

// Puts a ticket straight into the center instead of fetching one, then changes the center's values
// and checks that the view follows.
TEST_F(Panel, TheThreadShowsItsStateAndTheComposerItsDraft) {
    SupportTicket t;
    t.id = "T1";
    t.subject = "Stalls";
    t.category = "render";
    t.status = "fixed";
    t.state = "fixed";
    t.fixed_in = "1.5.0";
    t.fix_text = "The stall at 40% is gone.";
    t.messages = std::vector<SupportMessage>{{1, "2026-03-04T17:05:00Z", "user", "app", "It stalls.", std::nullopt},
                                             {2, "2026-03-04T18:05:00Z", "support", "mail", "Fixed.",
                                              std::vector<std::string>{"u1-22-log.png"}}};
    center->selectedID.set("T1");
    center->thread.set(t);
    // A local object rather than a managed one: it must leave the window before this scope ends,
    // which the last line of the test sees to.
    SupportThreadView view(*center);
    win.set_child(view);
    win.present();
    settle();
    EXPECT_EQ(view.shows(), "thread");
    EXPECT_EQ(view.bubbles(), 2);
    EXPECT_TRUE(view.reopenNoteShown());
    EXPECT_TRUE(view.fixBannerShown());
    EXPECT_TRUE(view.updateOffered()) << "an unknown running version counts as older";
    EXPECT_FALSE(view.expectationShown());

    view.replyArea().view().get_buffer()->set_text("thanks");
    settle();
    // Reply drafts are kept by ticket id, so the text lands under the selected T1.
    EXPECT_EQ(center->replies.get().get("T1").text, "thanks");
    EXPECT_TRUE(view.sendButton().get_sensitive());

    // The state and fixed_in fields keep their old values, so neither is enough to hold the note
    // or the fix banner up.
    t.status = "open";
    t.fix_text.reset();
    center->thread.set(t);
    center->lastExpect.set("within a day");
    settle();
    EXPECT_FALSE(view.reopenNoteShown());
    EXPECT_FALSE(view.fixBannerShown());
    EXPECT_TRUE(view.expectationShown());

    // With no ticket and an error set, the view turns to its error page.
    center->thread.set(std::nullopt);
    center->threadError.set(Copy::Support::failed());
    settle();
    EXPECT_EQ(view.shows(), "error");
    win.unset_child();
}

// The banner is driven only by the center's banner value, so draining the loop is enough and no
// service work has to be awaited.
TEST_F(Panel, TheReplyBannerShowsWhileTheCenterHoldsATicket) {
    EXPECT_TRUE(Screens::has("SupportReplyBanner"));
    SupportReplyBanner banner(*center);
    win.set_child(banner);
    win.present();
    test::drain(3);
    EXPECT_FALSE(banner.get_reveal_child());
    EXPECT_FALSE(banner.laterButton().get_sensitive()) << "nothing to press while hidden";
    SupportTicket t;
    t.id = "T9";
    t.subject = "Not in the list";
    center->banner.set(t);
    test::drain(3);
    EXPECT_TRUE(banner.get_reveal_child());
    EXPECT_EQ(banner.subject(), "Not in the list");
    click(banner.laterButton());
    // Read straight after the click, with no drain, so Later must clear the value and hide the
    // banner within its handler.
    EXPECT_FALSE(center->banner.get());
    EXPECT_FALSE(banner.get_reveal_child());
    EXPECT_FALSE(AppModel::shared().modal.get()) << "Later opens nothing";

    // No drain before the click either: Open has to work with the ticket as soon as it is set. It
    // then clears the banner, asks for the support modal and selects T9.
    center->banner.set(t);
    click(banner.openButton());
    EXPECT_FALSE(center->banner.get()) << "Open clears the banner first";
    EXPECT_EQ(AppModel::shared().modal.get(), AppModal::support);
    EXPECT_EQ(center->selectedID.get(), "T9");
    win.unset_child();
}
