// Revealing files: through a file manager on the bus, else by opening the folder.
#include <memory>

#include <gtest/gtest.h>

#include "platform/MainLoop.hpp"
#include "platform/Workspace.hpp"
#include "support/BusStandIn.hpp"

using namespace ambrelle;

namespace {
const char* kFileManagerXml = R"(<node><interface name="org.freedesktop.FileManager1">
  <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
</interface></node>)";
}

TEST(WorkspaceBus, RevealSelectsInTheFileManagerOrOpensTheFolder) {
    std::vector<std::string> opened;
    platform::Workspace::setOpenerForTesting([&](const std::string& uri) {
        opened.push_back(uri);
        return true;
    });
    // Stays empty until the callback runs, so the waits below can tell "no answer yet" from an
    // answer of false.
    std::optional<bool> selected;
    {
        test::BusService fm("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", kFileManagerXml, nullptr);
        ASSERT_TRUE(fm.owned());
        platform::Workspace::reveal({"/srv/out/a b.mp4"}, [&](bool s) { selected = s; });
        ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return selected.has_value(); }, 5));
        EXPECT_TRUE(*selected);
        auto calls = fm.calls();
        ASSERT_EQ(calls.size(), 1u);
        // g_variant_print returns a newly allocated string, hence g_free; FALSE leaves type
        // annotations out of the text compared below.
        std::unique_ptr<gchar, decltype(&g_free)> printed(g_variant_print(calls[0].params.get(), FALSE), g_free);
        EXPECT_STREQ(printed.get(), "(['file:///srv/out/a%20b.mp4'], '')");
        EXPECT_TRUE(opened.empty());
    }
    // Without this reset the old true would satisfy the next wait at once.
    selected.reset();
    platform::Workspace::reveal({"/srv/out/a b.mp4"}, [&](bool s) { selected = s; });
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return selected.has_value(); }, 5));
    EXPECT_FALSE(*selected);
    EXPECT_EQ(opened, (std::vector<std::string>{"file:///srv/out"}));
    platform::Workspace::setOpenerForTesting(nullptr);
}
