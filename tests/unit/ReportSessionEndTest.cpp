/*
 * Checks how the end of the previous session is explained at the next launch. The first test feeds
 * the pure rule with plain values, the second searches a folder for crash reports, and the third
 * runs both through a Defaults record. There arm opens the session, quitAsked and cleanExit change
 * it, and last reads back the cause. Crash files get chosen modification times because the search
 * compares those with the session start.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "platform/Defaults.hpp"
#include "reporting/Telemetry.hpp"
#include "setup/AppInfo.hpp"
#include "support/Files.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle;
namespace SessionEnd = Telemetry::SessionEnd;
using ambrelle::test::TempDir;
using ambrelle::test::writeFile;
namespace fs = std::filesystem;

namespace {
// A file whose modification time is `at` whole seconds since 1970.
void crashFile(const fs::path& p, long long at) {
    writeFile(p, "report");
    // The file clock may count from another epoch than the system clock, so the time is converted
    // and not passed on as a bare count.
    auto sys = std::chrono::system_clock::time_point(std::chrono::seconds(at));
    fs::last_write_time(p, fs::file_time_type::clock::from_sys(sys));
}
}  // namespace

TEST(ReportSessionEnd, DecisionRule) {
    // The two numbers are boot times: 100 to 105 still counts as the same boot, 100 to 105.5 does
    // not, in either direction. A zero on either side means unknown and gives "killed", never
    // "restart".
    struct Case {
        bool open, quit;
        double then, now;
        bool crash;
        std::optional<std::string> want;
    } cases[] = {
        {false, false, 100, 900, true, std::nullopt},
        {true, true, 100, 100, true, "crash_report"},
        {true, true, 100, 900, false, std::nullopt},
        {true, false, 100, 105, false, "killed"},
        {true, false, 100, 105.5, false, "restart"},
        {true, false, 105.5, 100, false, "restart"},
        {true, false, 0, 900, false, "killed"},
        {true, false, 100, 0, false, "killed"},
    };
    for (auto& c : cases)
        EXPECT_EQ(SessionEnd::cause(c.open, c.quit, c.then, c.now, c.crash), c.want)
            << c.open << c.quit << " " << c.then << "->" << c.now << " crash " << c.crash;
}

TEST(ReportSessionEnd, CrashReportsOfThisAppAtOrAfterTheStart) {
    TempDir dir;
    const long long start = 1'700'000'000;
    EXPECT_FALSE(SessionEnd::crashReport(start, dir.path()));
    // Four near misses: one second too early, a wrong last extension, a lower-case name and
    // another app's name.
    crashFile(dir / "Ambrelle-early.ips", start - 1);
    crashFile(dir / "Ambrelle-late.ips.txt", start + 10);
    crashFile(dir / "ambrelle-late.ips", start + 10);
    crashFile(dir / "Other-late.crash", start + 10);
    EXPECT_FALSE(SessionEnd::crashReport(start, dir.path()));
    crashFile(dir / "Ambrelle-exact.crash", start);
    EXPECT_TRUE(SessionEnd::crashReport(start, dir.path()));
    EXPECT_FALSE(SessionEnd::crashReport(0, dir.path())) << "no start, no search";
    EXPECT_FALSE(SessionEnd::crashReport(start, dir / "missing"));
}

TEST(ReportSessionEnd, ArmQuitAndExitThroughTheRecord) {
    TempDir dir;
    platform::Defaults d(dir / "defaults.json");
    EXPECT_EQ(SessionEnd::last(d, dir / "crashes").cause, std::nullopt) << "first launch";

    SessionEnd::arm(d);
    EXPECT_TRUE(d.boolValue("sessionOpen"));
    EXPECT_FALSE(d.boolValue("sessionQuitAsked", true));
    EXPECT_NEAR(d.doubleValue("sessionBootTime"), SessionEnd::bootTime(), 1);
    EXPECT_GT(SessionEnd::bootTime(), 0);
    auto last = SessionEnd::last(d, dir / "crashes");
    EXPECT_EQ(last.cause, "killed");
    EXPECT_EQ(last.version, AppInfo::version());

    SessionEnd::quitAsked(d);
    EXPECT_EQ(SessionEnd::last(d, dir / "crashes").cause, std::nullopt) << "a quit that did not reach the end";
    // The cast drops any fraction of the start, so without the added second the file could date
    // from before it.
    crashFile(dir / "crashes/Ambrelle-x.ips", static_cast<long long>(d.doubleValue("sessionStarted")) + 1);
    EXPECT_EQ(SessionEnd::last(d, dir / "crashes").cause, "crash_report");
    SessionEnd::cleanExit(d);
    EXPECT_EQ(SessionEnd::last(d, dir / "crashes").cause, std::nullopt);

    d.set("sessionOpen", true);
    d.set("sessionQuitAsked", false);
    // Sixty seconds apart would mean a restart, but a crash report is considered first.
    d.set("sessionBootTime", SessionEnd::bootTime() - 60);
    EXPECT_EQ(SessionEnd::last(d, dir / "crashes").cause, "crash_report") << "the crash report still counts";
    // Without a start time no crash report is looked for, so the differing boot times decide.
    d.remove("sessionStarted");
    EXPECT_EQ(SessionEnd::last(d, dir / "crashes").cause, "restart");
}
