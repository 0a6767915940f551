// Settings backups before a studio version switch: named by versions and time, pruned by time.
#include <gtest/gtest.h>

#include "support/Files.hpp"
#include "support/TempDir.hpp"
#include "updates/SettingsBackup.hpp"

namespace fs = std::filesystem;
using namespace ambrelle;

TEST(SettingsBackup, KeepsTheNewestByTimeAndNeverTheFileJustWritten) {
    test::TempDir home;
    test::writeFile(home / "state" / "panel_settings.json", "{\"a\":1}");
    // Twenty older backups whose names sort after the new one ("9.x" > "0.4").
    for (int i = 0; i < 20; ++i)
        test::writeFile(home / "backups" / ("settings-9.0.0-to-9.1.0-" + std::to_string(1000 + i) + ".json"), "{}");
    auto written = SettingsBackup::backUp(home.path(), "v0.4/../1", "v0.3\u00e9", 5000);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->filename(), "settings-v0.4..1-to-v0.3\u00e9-5000.json");
    EXPECT_EQ(test::readAll(*written), "{\"a\":1}");
    EXPECT_FALSE(fs::exists(home / "backups" / "settings-9.0.0-to-9.1.0-1000.json"));  // the oldest went
    EXPECT_TRUE(fs::exists(home / "backups" / "settings-9.0.0-to-9.1.0-1001.json"));
    // A clock set back: the file just written is kept even though its stamp is the oldest.
    auto back = SettingsBackup::backUp(home.path(), "a", "b", 10);
    ASSERT_TRUE(back);
    EXPECT_TRUE(fs::exists(*back));
    EXPECT_FALSE(fs::exists(home / "backups" / "settings-9.0.0-to-9.1.0-1001.json"));
    // Nothing to copy: nothing written.
    fs::remove(home / "state" / "panel_settings.json");
    EXPECT_FALSE(SettingsBackup::backUp(home.path(), "a", "b", 6000));
}
