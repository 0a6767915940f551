#include <gtest/gtest.h>

#include "support/SupportDiagnostics.hpp"
#include "support/SupportSystem.hpp"

using namespace ambrelle;
using nlohmann::json;
namespace D = SupportDiagnostics;

namespace {

const std::string home = "/home/ana";
const std::string user = "ana";

json build(const SupportSystem& s, std::optional<std::string> log = {}, std::optional<json> job = {},
           std::optional<std::string> screen = {}, std::optional<json> studio = {}) {
    return D::build(s, log, job, home, user, screen, studio);
}

}  // namespace

TEST(SupportDocument, AlwaysPresentKeysAndModelsPlace) {
    SupportSystem s;
    s.modelsOn = "mac";
    s.modelsFreeGB = 120;
    json doc = build(s);
    for (const char* key : {"schema", "app_version", "edition", "distribution", "os", "arch", "mac_model", "chip",
                            "ram_gb", "include_prompt", "screen"})
        EXPECT_TRUE(doc.contains(key)) << key;
    EXPECT_EQ(doc["schema"], "support-diag/1");
    EXPECT_EQ(doc["include_prompt"], false);
    EXPECT_EQ(doc["screen"], "unknown");
    EXPECT_FALSE(doc.contains("models_on"));
    EXPECT_FALSE(doc.contains("models_free_gb"));
    EXPECT_FALSE(doc.contains("panel_version"));

    s.modelsOn = "drive_missing";
    doc = build(s);
    EXPECT_EQ(doc["models_on"], "drive_missing");
    EXPECT_FALSE(doc.contains("models_free_gb"));
    s.modelsOn = "drive";
    EXPECT_EQ(build(s)["models_free_gb"], 120);
}

TEST(SupportDocument, ScreenNames) {
    EXPECT_EQ(D::screen(std::string("Video ")), "video");
    EXPECT_EQ(D::screen(std::string(" Settings")), "settings");
    EXPECT_EQ(D::screen(std::string("Gallery")), "unknown");
    EXPECT_EQ(D::screen(std::string("")), "unknown");
    EXPECT_EQ(D::screen(std::nullopt), "unknown");
}

TEST(SupportDocument, StudioMergeTakesOnlyCheckedValues) {
    json studio{{"install_id", "123e4567-e89b-42d3-a456-426614174000"},
                {"panel_version", "0.9.1 from /home/ana/studio"},
                {"memory_refusals", 25},
                {"secret", "leak"},
                {"recent_errors", json::array()}};
    json models = json::array();
    for (int i = 0; i < 50; ++i)
        models.push_back(i % 10 == 0 ? json{{"gb", 1}} : json{{"name", "m" + std::to_string(i)}, {"gb", 0.1}, {"partial", true}});
    studio["models"] = models;

    SupportSystem s;
    s.panelVersion = "0.8";
    json doc = build(s, std::string("Error: it failed\n"), std::nullopt, std::string("video"), studio);
    EXPECT_EQ(doc["install_id"], studio["install_id"]);
    EXPECT_EQ(doc["panel_version"], "0.9.1 from ~/<path>");
    EXPECT_EQ(doc["memory_refusals"], 10);
    EXPECT_FALSE(doc.contains("secret"));
    EXPECT_EQ(doc["recent_errors"], json::array());  // the studio's empty list wins over the log
    ASSERT_EQ(doc["models"].size(), 36u);             // first 40, minus the four without a name
    EXPECT_EQ(doc["models"][0], (json{{"name", "m1"}, {"gb", 0.1}, {"partial", true}}));

    // Wrapped and unwrapped answers give the same document.
    EXPECT_EQ(build(s, {}, {}, {}, json{{"diagnostics", studio}}), build(s, {}, {}, {}, studio));

    for (const char* bad : {"123E4567-E89B-42D3-A456-426614174000", "123e4567-e89b-12d3-a456-426614174000"})
        EXPECT_FALSE(build(s, {}, {}, {}, json{{"install_id", bad}}).contains("install_id")) << bad;
    EXPECT_FALSE(build(s, {}, {}, {}, json{{"memory_refusals", true}}).contains("memory_refusals"));
    EXPECT_EQ(build(s, {}, {}, {}, json{{"memory_refusals", -3}})["memory_refusals"], 0);
    EXPECT_FALSE(build(s, {}, {}, {}, json{{"models", {json{{"name", "a"}}, 3}}}).contains("models"));

    json errors = json::array();
    for (int i = 1; i <= 45; ++i) errors.push_back("e" + std::to_string(i) + " mail ana@example.org");
    json lines = build(s, {}, {}, {}, json{{"recent_errors", errors}})["recent_errors"];
    ASSERT_EQ(lines.size(), 30u);
    EXPECT_EQ(lines.front(), "e16 mail <email>");
}

TEST(SupportDocument, LogErrorsAreScrubbedAndCut) {
    SupportSystem s;
    std::string words;
    for (int i = 0; i < 200; ++i) words += "z ";
    std::string log = "ok\nError: prompt too long\nopen /home/bob/x failed " + words + "\n";
    json doc = build(s, log);
    ASSERT_EQ(doc["recent_errors"].size(), 2u);
    EXPECT_EQ(doc["recent_errors"][0], "[a line mentioning a prompt was removed]");
    std::string second = doc["recent_errors"][1];
    EXPECT_EQ(second.rfind("open ~/<path> failed ", 0), 0u);
    EXPECT_EQ(second.size(), 299u + 3u);  // 299 characters and the three bytes of the ellipsis
    EXPECT_FALSE(build(s, std::string("all fine\n")).contains("recent_errors"));
}

TEST(SupportDocument, JobsLoseTheirPromptsAndSuppressTheLastJob) {
    json job{{"Prompt", "a cat"},
             {"NEGATIVE_PROMPT", "dogs"},
             {"tags", {"x", "y"}},
             {"seed", nullptr},
             {"params", {{"steps", 30}, {"enhanced_prompt", "a fluffy cat"}}}};
    SupportSystem s;
    json doc = build(s, {}, job);
    EXPECT_EQ(doc["job"], (json{{"params", {{"steps", 30}}}}));

    json withJobs = build(s, {}, job, {}, json{{"jobs", json::array()}});
    EXPECT_FALSE(withJobs.contains("job"));
    EXPECT_EQ(withJobs["jobs"], json::array());

    EXPECT_EQ(D::scrubJob(json{{"note", "sent from /home/ana/a"}, {"t", 0.1}, {"ok", true}}, home, user),
              (json{{"note", "sent from ~/<path>"}, {"t", 0.1}, {"ok", true}}));
}

TEST(SupportDocument, LastJobPrefersTheFirstFailedEntry) {
    json status{{"history", {json{{"id", "a"}, {"status", "done"}}, json{{"id", "b"}, {"state", "Failed"}}}}};
    EXPECT_EQ((*D::lastJob(status))["id"], "b");
    json fine{{"history", {json{{"id", "a"}, {"status", "done"}}, json{{"id", "b"}, {"status", "done"}}}}};
    EXPECT_EQ((*D::lastJob(fine))["id"], "a");
    json errored{{"history", {json{{"id", "a"}}, json{{"id", "b"}, {"error", "boom"}}}}};
    EXPECT_EQ((*D::lastJob(errored))["id"], "b");

    json rich{{"history",
               {json{{"id", std::string(700, 'i')},
                     {"prompt", "a cat"},
                     {"width", 512},
                     {"tags", {"a"}},
                     {"params", {{"steps", 4}, {"loras", {"x"}}}}}}}};
    json out = *D::lastJob(rich);
    EXPECT_EQ(out["id"].get<std::string>().size(), 600u);
    EXPECT_FALSE(out.contains("prompt"));
    EXPECT_FALSE(out.contains("tags"));
    EXPECT_EQ(out["params"], (json{{"steps", 4}}));

    EXPECT_FALSE(D::lastJob(json{{"history", json::array()}}));
    EXPECT_FALSE(D::lastJob(json{{"history", {json{{"prompt", "x"}}}}}));
    EXPECT_FALSE(D::lastJob(json{{"busy", true}}));
}
