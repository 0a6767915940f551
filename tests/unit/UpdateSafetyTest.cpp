#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "updates/UpdateSafety.hpp"

using namespace ambrelle;
using nlohmann::json;

TEST(UpdateSafety, StatusReadings) {
    struct Case {
        const char* status;
        bool rendering, busy, busyIgnoringQueue, deferred;
    };
    const Case cases[] = {
        {R"({})", false, false, false, false},
        {R"({"current":null})", false, false, false, false},
        {R"({"current":{}})", true, true, true, false},
        {R"({"current":false})", true, true, true, false},
        {R"({"gpu":{"busy":true}})", true, true, true, false},
        {R"({"gpu":true})", false, false, false, false},
        {R"({"restart_busy":true,"restart_busy_reason":"queue"})", false, true, false, false},
        {R"({"restart_busy":true,"restart_busy_reason":"Queue"})", false, true, true, false},
        {R"({"restart_busy":true})", false, true, true, false},
        {R"({"restart_busy":"yes"})", false, false, false, false},
        {R"({"download":{"state":"running"}})", false, true, true, false},
        {R"({"download":{"state":"Running"}})", false, false, false, false},
        {R"({"download":"running"})", false, false, false, false},
        {R"({"download":{"jobs":[{"state":"running"}]}})", false, false, false, false},
        {R"({"engine_env":{"a":{"b":{"prep_state":"repairing"}}}})", false, true, true, false},
        {R"({"music_install":{"x":{"installing":true}}})", false, true, true, false},
        {R"({"h3":{"external_build":{"state":"running"}}})", false, false, false, false},
        {R"({"h3":{"other":{"state":"running"}}})", false, true, true, false},
        {R"({"h3_env":{"external_build":{"state":"running"}}})", false, true, true, false},
        {R"({"app_models":{"active":true}})", false, true, true, false},
        {R"({"app_models":{"state":"running"}})", false, false, false, false},
        {R"({"deferred_downloads":{"state":"downloading"}})", false, true, true, true},
        {R"({"deferred_downloads":{"state":"building"}})", false, false, false, false},
        {R"({"unknown_lane":{"active":true}})", false, false, false, false},
    };
    for (const auto& c : cases) {
        json s = json::parse(c.status);
        EXPECT_EQ(UpdateSafety::rendering(s), c.rendering) << c.status;
        EXPECT_EQ(UpdateSafety::busy(s), c.busy) << c.status;
        EXPECT_EQ(UpdateSafety::busy(s, true), c.busyIgnoringQueue) << c.status;
        EXPECT_EQ(UpdateSafety::deferredDownloading(s), c.deferred) << c.status;
    }
}
