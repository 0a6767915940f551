/*
 * Checks the parts that gather facts for a support request from disk, from the machine and from
 * links. Log files are read from the end within a byte limit, then reduced to a number of lines,
 * and a summary of recent image runs is appended. The analytics setting or an environment variable
 * turns that reading off. Support codes come in typed or inside a link, and both ways end in the
 * same normal form.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/LogTail.hpp"
#include "support/SupportCodes.hpp"
#include "support/SupportDiagnostics.hpp"
#include "support/SupportSystem.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle;
using nlohmann::json;
using test::ScopedEnv;
using test::TempDir;

namespace {

// Creates missing folders and replaces an earlier file. The stream is a temporary, so it is
// flushed and closed before the function returns and the next read sees all the bytes.
void write(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// The last line ends in a line feed too, so splitting the text gives n + 1 pieces, the last one
// empty.
std::string numberedLines(int n, const std::string& word = "line") {
    std::string s;
    for (int i = 1; i <= n; ++i) s += word + " " + std::to_string(i) + "\n";
    return s;
}

}  // namespace

TEST(SupportReaders, TailStartsAtALineBoundaryInsideTheFile) {
    TempDir dir;
    std::string big;
    while (big.size() < 1000000) big += "row " + std::to_string(big.size()) + " of the log\n";
    // Cuts the last row short to get an exact size, which makes the window start at a known byte.
    big.resize(1000000);
    write(dir / "big.log", big);
    auto tail = LogTail::read(dir / "big.log", 262144);
    ASSERT_TRUE(tail);
    const std::string window = big.substr(big.size() - 262144);
    // The window opens somewhere inside a row; that broken row goes, up to and including its line
    // feed.
    EXPECT_EQ(*tail, window.substr(window.find('\n') + 1));

    std::string exact(262144, 'x');
    // The file is exactly as long as the limit, so nothing is cut off and the first line must
    // stay, although there is a line feed to cut at.
    exact[100] = '\n';
    write(dir / "exact.log", exact);
    EXPECT_EQ(LogTail::read(dir / "exact.log", 262144), exact);

    // No line feed at all: the last bytes whole; a character cut at the start shows as U+FFFD.
    write(dir / "flat.log", "\xc3\xa9\xc3\xa9\xc3\xa9");
    // The file has six bytes, two per character. The last five start with the second half of the
    // first character, and the first three end with the first half of the second.
    EXPECT_EQ(LogTail::read(dir / "flat.log", 5), "\uFFFD\u00e9\u00e9");
    EXPECT_EQ(LogTail::head(dir / "flat.log", 3), "\u00e9\uFFFD");

    // No file and a limit of zero or less give no value, whereas an empty file gives an empty
    // text.
    EXPECT_FALSE(LogTail::read(dir / "missing.log", 10));
    EXPECT_FALSE(LogTail::read(dir / "exact.log", 0));
    EXPECT_FALSE(LogTail::head(dir / "exact.log", -1));
    write(dir / "empty.log", "");
    EXPECT_EQ(LogTail::head(dir / "empty.log", 10), "");
}

TEST(SupportReaders, LastLinesKeepsEmptyPieces) {
    // The pieces are "a", "", "b" and ""; the last two joined again are "b" and a line feed.
    EXPECT_EQ(LogTail::lastLines("a\n\nb\n", 2), "b\n");
    EXPECT_EQ(LogTail::lastLines("a\nb", 5), "a\nb");
}

TEST(SupportReaders, LogTextPrefersThePanelLogAndAppendsTheImageContext) {
    // The variable must not reach the test from outside, because a set one makes readLog return
    // nothing.
    ScopedEnv analytics("AMBRELLE_ANALYTICS_DISABLED", nullptr);
    TempDir home;
    const auto logs = home / "logs";
    write(logs / "setup.log", "setup says hi\n");
    // With no panel log yet, the setup log is used.
    EXPECT_EQ(SupportDiagnostics::readLog(logs), "setup says hi\n");
    write(logs / "panel.log", numberedLines(300));

    json runs = json::array();
    for (int i = 0; i < 20; ++i) runs.push_back(json{{"model", "qwen"}, {"steps", i + 1}});
    write(home / "state" / "image-diagnostics.json", runs.dump());
    auto text = SupportDiagnostics::readLog(logs);
    ASSERT_TRUE(text);
    // 184 log pieces and 16 image runs make 200 pieces, with 199 line feeds between them.
    EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 199);
    EXPECT_EQ(text->substr(0, text->find('\n')), "line 118");  // 184 pieces: 118..300 and the empty one after the last line feed
    EXPECT_NE(text->find("\n[image-diagnostics] "), std::string::npos);
    EXPECT_NE(text->find("\"steps\":20"), std::string::npos);
    EXPECT_EQ(text->find("\"steps\":4,"), std::string::npos);  // only the last 16 runs

    std::filesystem::remove(logs / "panel.log");
    std::filesystem::remove(logs / "setup.log");
    write(home / "state" / "image-diagnostics.json", json::array({json::object(), json::object(), json::object()}).dump());
    auto only = SupportDiagnostics::readLog(logs);
    ASSERT_TRUE(only);
    // With both logs gone the three runs still make a text of three lines.
    EXPECT_EQ(std::count(only->begin(), only->end(), '\n'), 2);

    // Just the boolean false turns reading off; the string "no" does not.
    write(home / "state" / "panel_settings.json", R"({"analytics_enabled":"no"})");
    EXPECT_TRUE(SupportDiagnostics::readLog(logs));
    write(home / "state" / "panel_settings.json", R"({"analytics_enabled":false})");
    EXPECT_FALSE(SupportDiagnostics::readLog(logs));
    // Takes the setting out again, so that the environment variable alone is the reason for the
    // empty result below.
    write(home / "state" / "panel_settings.json", R"({})");
    ScopedEnv off("AMBRELLE_ANALYTICS_DISABLED", "Yes");
    EXPECT_FALSE(SupportDiagnostics::readLog(logs));
}

TEST(SupportReaders, ImageContextKeepsOnlyKnownValues) {
    // One run with good and bad values mixed: zero steps and a boolean height become null, an
    // unlisted preset becomes "unknown", and the prompt and the unlisted excerpt line must not get
    // through.
    json run{{"model", "Qwen/Qwen-Image-Edit-2511"}, {"preset", "mine"},      {"steps", 0},
             {"width", 1024},                        {"height", true},        {"exit_status", -255},
             {"prompt", "a cat"},                    {"native_excerpt", {"SIGABRT", "my secret", "Abort trap"}}};
    auto lines = SupportDiagnostics::imageContext(json::array({run}).dump());
    ASSERT_EQ(lines.size(), 1u);
    const std::string prefix = "[image-diagnostics] ";
    ASSERT_EQ(lines[0].rfind(prefix, 0), 0u);
    std::string body = lines[0].substr(prefix.size());
    EXPECT_NE(body.find(R"("model":"Qwen\/Qwen-Image-Edit-2511")"), std::string::npos);
    std::string plain;
    // Drops the backslash of each escaped slash and keeps everything else.
    for (size_t i = 0; i < body.size(); ++i)
        if (!(body[i] == '\\' && i + 1 < body.size() && body[i + 1] == '/')) plain += body[i];
    json parsed = json::parse(plain);
    // The number of fields is fixed: those the run did not have are filled in, as outcome is with
    // "unknown".
    EXPECT_EQ(parsed.size(), 14u);
    EXPECT_EQ(parsed["preset"], "unknown");
    EXPECT_EQ(parsed["outcome"], "unknown");
    EXPECT_TRUE(parsed["steps"].is_null());
    EXPECT_TRUE(parsed["height"].is_null());
    EXPECT_EQ(parsed["width"], 1024);
    EXPECT_EQ(parsed["exit_status"], -255);
    EXPECT_EQ(parsed["native_excerpt"], json({"SIGABRT", "Abort trap"}));
    EXPECT_FALSE(parsed.contains("prompt"));

    // Valid JSON with one run in it, refused for its length alone.
    std::string huge = "[" + std::string(40000, ' ') + "{}]";
    EXPECT_TRUE(SupportDiagnostics::imageContext(huge).empty());
    EXPECT_TRUE(SupportDiagnostics::imageContext("[1]").empty());
    EXPECT_TRUE(SupportDiagnostics::imageContext("{").empty());
}

TEST(SupportReaders, CodesNormalise) {
    // Spaces go and letters become capitals. Dashes are accepted after the S and between the two
    // groups of four, but "SABCD-EFGH", with the second dash alone, is refused. Eight characters
    // must follow the S, and 0 and O are not among those allowed.
    struct Case {
        const char* in;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"  s-abcd efgh ", "S-ABCDEFGH"}, {"SABCDEFGH", "S-ABCDEFGH"}, {"S-ABCD-EFGH", "S-ABCDEFGH"},
        {"SABCD-EFGH", std::nullopt},     {"ABCDEFGH", std::nullopt},   {"S-ABCDEFG0", std::nullopt},
        {"S-ABCDEFGO", std::nullopt},     {"S-ABCDEFG", std::nullopt},  {"S-23456789", "S-23456789"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(SupportCodes::normalize(c.in), c.want) << c.in;
}

TEST(SupportReaders, CodesFromLinks) {
    // Scheme, host and path ignore case and extra slashes, but the parameter name must be "code"
    // exactly. The first such parameter decides, so a bare "code" hides the one after it. Escapes
    // are decoded before the code is normalised, which is how %20 disappears.
    struct Case {
        const char* in;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"AMBRELLE://SUPPORT//Diagnostics/?code=s-abcdefgh", "S-ABCDEFGH"},
        {"ambrelle://support/diagnostics?Code=s-abcdefgh", std::nullopt},
        {"ambrelle://support/diagnostics?code&code=s-abcdefgh", std::nullopt},
        {"ambrelle://support/diagnostics?x=1&code=S-ABCD%20EFGH", "S-ABCDEFGH"},
        {"ambrelle://support/other?code=s-abcdefgh", std::nullopt},
        {"https://support/diagnostics?code=s-abcdefgh", std::nullopt},
        {"not a link", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(SupportCodes::code(c.in), c.want) << c.in;
}

TEST(SupportReaders, SystemFactsOfThisMachine) {
    TempDir dir;
    std::filesystem::create_directories(dir / "Ambrelle");
    auto s = SupportDiagnostics::currentSystem("1.0.0 (100)", "0.9", std::nullopt, "pro", dir / "Ambrelle/", "drive", 12);
    EXPECT_EQ(s.appVersion, "1.0.0 (100)");
    EXPECT_EQ(s.edition, "pro");
    EXPECT_EQ(s.modelsFreeGB, 12);
    // Chip and memory differ between machines, so the test asks just for some value.
    EXPECT_FALSE(s.chip.empty());
    EXPECT_GT(s.ramGB, 0);
    EXPECT_TRUE(s.diskFreeGB);
    // Where the folder does not exist the free space is left out and not reported as zero.
    EXPECT_FALSE(SupportDiagnostics::currentSystem("1", {}, {}, "free", "/nonexistent/a/b").diskFreeGB);
}
