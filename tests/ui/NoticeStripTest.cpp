// The model's notice strip over the running studio: one line while the text fits, never wider
// than 560, wrapping after that, just below the top bar.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <functional>

#include "app/AppModel.hpp"
#include "support/GtkLoop.hpp"
#include "support/TempDir.hpp"
#include "ui/RootView.hpp"

using namespace ambrelle;
using ambrelle::test::ScopedEnv;
using ambrelle::test::TempDir;
using ambrelle::test::until;

namespace {

// Searches depth first, starting with root itself, and returns the first widget of that name or
// null. The result belongs to the tree, so it is valid as long as the tree keeps it.
Gtk::Widget* named(Gtk::Widget& root, const std::string& name) {
    if (root.get_name().raw() == name) return &root;
    for (auto* c = root.get_first_child(); c; c = c->get_next_sibling())
        if (auto* found = named(*c, name)) return found;
    return nullptr;
}

// The same walk, by type: the first label in tree order.
Gtk::Label* firstLabel(Gtk::Widget& root) {
    if (auto* l = dynamic_cast<Gtk::Label*>(&root)) return l;
    for (auto* c = root.get_first_child(); c; c = c->get_next_sibling())
        if (auto* found = firstLabel(*c)) return found;
    return nullptr;
}

TEST(NoticeStrip, OneLineWhileItFitsAndNeverWiderThan560) {
    test::initGtk();
    TempDir dir;
    ScopedEnv home{"AMBRELLE_HOME", (dir / "app").string()};
    // Both variables are in place before this test asks for the shared model.
    ScopedEnv test{"AMBRELLE_APP_TEST", "1"};
    auto& model = AppModel::shared();
    struct Case {
        std::string text;
        bool oneLine;
    } cases[] = {
        {"Your models are now on T7.", true},
        // This wrapped onto two lines in a strip that had room for it.
        {"The models folder was moved back to this computer today.", true},
        {"Setup finished, but some of the files it fetched could not be checked. Choose Resume setup "
         "from the Help menu to fetch them again before your next render.",
         false},
    };
    for (const auto& c : cases) {
        Gtk::Window win;
        // Far wider than 560, so the limit being measured comes from the strip and not from the
        // window.
        win.set_default_size(1440, 900);
        auto* root = Gtk::make_managed<RootView>();
        win.set_child(*root);
        // The strip lies over the running studio, so the phase is set along with the notice.
        model.phase.set(Phase::running("http://127.0.0.1:1/"));
        model.notice.set(c.text);
        win.present();
        Gtk::Widget* strip = nullptr;
        ASSERT_TRUE(until([&] {
            // Looked up again on every turn, since the strip may not be there at first. The null
            // check must come before the calls on it.
            strip = named(*root, "notice-strip");
            return strip && strip->get_mapped() && strip->get_width() > 0;
        })) << c.text;
        test::drain(3);
        auto* label = firstLabel(*strip);
        ASSERT_NE(label, nullptr);
        // Counts the lines after wrapping at the label's real width, which is why the layout has
        // to be settled first.
        const int lines = label->get_layout()->get_line_count();
        graphene_rect_t box;
        // Bounds are relative to the root view, so origin.y below is the distance from its top
        // edge.
        ASSERT_TRUE(gtk_widget_compute_bounds(strip->gobj(), GTK_WIDGET(root->gobj()), &box));
        EXPECT_LE(box.size.width, 560) << c.text;
        EXPECT_EQ(box.origin.y, 54) << "just below the top bar";
        EXPECT_EQ(lines == 1, c.oneLine) << c.text << ": " << lines << " lines, strip " << box.size.width;
        if (!c.oneLine) {
            // A text that wraps must first have used up the full 560; with the label at 420 or
            // more, at most 140 are left for everything beside it.
            EXPECT_EQ(box.size.width, 560) << "a long notice takes the whole strip";
            EXPECT_GE(label->get_width(), 420) << "the text, not the strip, gives way";
        }
        // The model is shared, so notice and phase are reset for the next case. Draining while the
        // window still exists lets its views take the change in.
        model.notice.set(std::nullopt);
        model.phase.set(Phase::planning());
        test::drain();
    }
}

}  // namespace
