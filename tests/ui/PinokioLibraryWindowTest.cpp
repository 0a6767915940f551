/*
 * Checks the library window's list and the cards that follow the model, with files placed in a
 * temporary home. The view test writes a journal and reads rows, search and selection straight
 * from the view, without showing a window. The card test changes the model or a card and runs the
 * loop before it checks the other side.
 */
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/Defaults.hpp"
#include "setup/gtk/PinokioLibraryWindow.hpp"
#include "support/GtkLoop.hpp"
#include "support/TempDir.hpp"
#include "ui/cards/BackgroundCard.hpp"
#include "ui/cards/PinokioCard.hpp"

using namespace ambrelle;
using ambrelle::test::ScopedEnv;
using ambrelle::test::TempDir;
namespace fs = std::filesystem;

namespace {

struct Gui : ::testing::Test {
    static void SetUpTestSuite() {
        test::initGtk();
    }
    TempDir home;
    // Creates the parent folders first, since opening a stream does not. The stream closes with
    // the statement, so the file is complete when put returns.
    void put(const std::string& rel, const std::string& text = "x") {
        fs::create_directories((home / rel).parent_path());
        std::ofstream(home / rel) << text;
    }
    void spin() { test::drain(); }
};

}  // namespace

TEST_F(Gui, LibraryViewSearchKeepsTheSelectedRowInThePane) {
    put("outputs/clip 2.mp4");
    put("outputs/rain.mp4");
    // The view's two rows come from these journal entries, each pointing at one of the files just
    // written.
    put("migration/journal.json", nlohmann::json{{"a", {{"dest", (home / "outputs/clip 2.mp4").string()}}},
                                                 {"b", {{"dest", (home / "outputs/rain.mp4").string()}}}}
                                      .dump());
    PinokioLibraryView view(home.path());
    int retries = 0;
    view.retry = [&] { ++retries; };
    ASSERT_EQ(view.rows().size(), 2u);
    EXPECT_TRUE(view.error().empty());
    view.select((home / "outputs/rain.mp4").string());
    // Upper case on purpose: the search has to match "clip 2.mp4" regardless of case. The selected
    // row is filtered out of the list but must stay selected.
    view.setQuery("CLIP");
    ASSERT_EQ(view.shownRows().size(), 1u);
    EXPECT_EQ(view.shownRows()[0].title, "clip 2.mp4");
    EXPECT_EQ(view.selected(), (home / "outputs/rain.mp4").string());

    view.setHistory(true);  // a reload: empty list, cleared selection, the hint
    EXPECT_TRUE(view.rows().empty());
    EXPECT_FALSE(view.selected());
    EXPECT_EQ(view.error(), PinokioLibrary::emptyText);
    EXPECT_FALSE(view.summary().unfinished);
}

TEST_F(Gui, CardsFollowTheModel) {
    TempDir config;
    ScopedEnv xdg("XDG_CONFIG_HOME", config.path().string());
    ScopedEnv amb("AMBRELLE_HOME", home.path().string());
    platform::Defaults::reloadAllForTesting();
    AppModel model;
    cards::BackgroundCard card(model);
    EXPECT_FALSE(card.get_visible());
    model.models.evaluate("ltx gemma", "later");
    // The card shows itself through the loop, not inside evaluate, so the check needs this spin.
    spin();
    EXPECT_TRUE(card.get_visible());
    card.setCollapsed(true);
    spin();
    EXPECT_TRUE(card.collapsed());

    PinokioFound found;
    found.items = {{"models", 1, "Models"}, {"outputs", 1, "outputs"}};
    cards::PinokioCard pk(model, found);
    pk.setItem("outputs", false);
    pk.setUse(false);
    spin();
    EXPECT_EQ(model.pinokioItems().count("outputs"), 0u);
    EXPECT_FALSE(model.usePinokio());
    platform::Defaults::reloadAllForTesting();
}
