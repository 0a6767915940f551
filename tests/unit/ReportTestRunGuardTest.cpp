// The report service itself is a stand-in here: the bundle's site origin points at 127.0.0.1, so a
// report that would reach the real service is seen arriving.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/Defaults.hpp"
#include "platform/MainLoop.hpp"
#include "reporting/Reporter.hpp"
#include "support/CannedHttp.hpp"
#include "support/Files.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle;
using ambrelle::test::CannedHttp;
using ambrelle::test::ScopedEnv;
using ambrelle::test::TempDir;
using ambrelle::test::writeFile;
namespace fs = std::filesystem;

namespace {

// One server for the whole process, created on the first call, so its port stays the one written
// into the bundle's properties. Its request list also grows across tests, which is why they
// compare counts with an earlier one.
CannedHttp& service() {
    static CannedHttp s([](const std::string&, const std::string&) { return CannedHttp::Answer(200, "{}"); });
    return s;
}

// Before anything reads the bundle: its properties are read once per process.
const bool bundled = [] {
    // Static, because the folder must outlive this initializer: the properties are read from it
    // later.
    static TempDir resources;
    std::ifstream in(std::string(AMBRELLE_SOURCE_RESOURCES) + "/app.json");
    auto props = nlohmann::json::parse(in);
    props["siteOrigin"] = "http://127.0.0.1:" + std::to_string(service().port());
    // The unnamed stream closes at the end of the statement, so the file is complete before the
    // variable points to it.
    std::ofstream(resources / "app.json") << props.dump();
    ::setenv("AMBRELLE_RESOURCES", resources.path().c_str(), 1);
    return true;
}();

// Members are built in order: the folder first, since the variables take their paths from it. The
// constructor body then reloads the defaults with those paths in force.
struct Rig {
    TempDir dir;
    ScopedEnv home{"AMBRELLE_HOME", (dir / "app").string()};
    ScopedEnv user{"HOME", (dir / "user").string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
    platform::ScopedManualLoop manual;
    Rig() { platform::Defaults::reloadAllForTesting(); }
    ~Rig() { platform::Defaults::reloadAllForTesting(); }
    size_t pending() const {
        std::error_code ec;
        size_t n = 0;
        // A folder that does not exist sets the error code, and the count stays 0.
        for (fs::directory_iterator it(dir / "app/reports/pending", ec), end; !ec && it != end; it.increment(ec)) ++n;
        return n;
    }
};

}  // namespace

TEST(ReportTestRunGuard, ATestRunWithoutAUsableAddressSendsNothingByAnyRoad) {
    ASSERT_TRUE(bundled);
    // The cast gives both list elements one type; a bare nullptr next to a string literal would
    // not compile here.
    for (const char* url : {static_cast<const char*>(nullptr), "not a url"}) {
        Rig rig;
        ScopedEnv test("AMBRELLE_APP_TEST", "1");
        ScopedEnv address("AMBRELLE_REPORTS_URL", url);
        size_t before = service().requests().size();
        Reporter r;
        EXPECT_EQ(r.destination(), std::nullopt);
        r.setEnabled(true);

        std::optional<ReportOutcome> got;
        r.submitManual("by hand", "", [&](ReportOutcome o) { got = o; });
        // The outcome is delivered while the loop runs, so the test has to turn it until the
        // callback has been called.
        ASSERT_TRUE(rig.manual.loop.runUntil([&] { return got.has_value(); }, 20));
        EXPECT_EQ(*got, ReportOutcome::queued) << "kept for a later run that may send it";

        r.autoReport("crash", "boom", false);
        // The one file is the manual report from above; a kept automatic report would make it two.
        EXPECT_EQ(rig.pending(), 1u) << "no automatic report without an address";

        // A second waiting file gives flush something to send besides the manual report. It must
        // finish, yet leave both files in place.
        writeFile(rig.dir / "app/reports/pending/left-over.json", "{}");
        bool done = false;
        r.flush([&](bool) { done = true; });
        ASSERT_TRUE(rig.manual.loop.runUntil([&] { return done; }, 20));
        // Work still queued on the loop runs before the counts are taken, so a late request would
        // show.
        rig.manual.loop.drain();
        EXPECT_EQ(rig.pending(), 2u);
        EXPECT_EQ(service().requests().size(), before) << (url ? url : "unset");
    }
}

TEST(ReportTestRunGuard, OutsideATestRunTheServiceReceivesTheReport) {
    ASSERT_TRUE(bundled);
    Rig rig;
    ScopedEnv test("AMBRELLE_APP_TEST", nullptr);
    ScopedEnv address("AMBRELLE_REPORTS_URL", nullptr);
    size_t before = service().requests().size();
    Reporter r;
    EXPECT_EQ(r.destination(), "http://127.0.0.1:" + std::to_string(service().port()) + "/api/v1/reports");
    std::optional<ReportOutcome> got;
    r.submitManual("by hand", "", [&](ReportOutcome o) { got = o; });
    ASSERT_TRUE(rig.manual.loop.runUntil([&] { return got.has_value(); }, 20));
    EXPECT_EQ(*got, ReportOutcome::sent);
    EXPECT_EQ(service().requests().size(), before + 1);
}
