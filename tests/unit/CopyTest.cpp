/*
 * Compares the app's display texts, word for word, with what a user should read. The cases cover
 * filled-in arguments, singular and plural, lookups by id or status with their misses, and the
 * effect of an installed translation table. That table is shared by the whole process, so the
 * fixture clears it around each test and the English wording is what the comparisons see. Only the
 * last test installs one, to show which texts follow it and which keep their first wording.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "text/Copy.hpp"
#include "text/StringTable.hpp"

using namespace ambrelle;
using text::StringTable;

// Clears the table before and after each test: before, so that a table left by other code cannot
// translate the expected texts, and after, so that the one installed by the last test does not
// leak.
struct CopyTest : ::testing::Test {
    CopyTest() { StringTable::install(nullptr); }
    ~CopyTest() override { StringTable::install(nullptr); }
};

TEST_F(CopyTest, TextsWithArgumentsFillTheirPlaces) {
    // Numbers go in without separators, as in 1234. Equal counts switch the wording: 11 of 11
    // becomes all. Counts of zero drop out of the welcome text, so (0, 5) names no creations and
    // (0, 0) only the models. Some rows compare two texts with each other: a background step of
    // 27.5 GB gets the download note and one of 1 MB the ready text, while exit codes -9 and 0
    // read the same.
    struct Case {
        std::string got, want;
    } cases[] = {
        {Copy::Storage::confirmToDrive("40 GB", "Archive", "this Mac"),
         "Ambrelle copies 40 GB of models to Archive, checks every file, then removes them from this Mac. The studio "
         "closes while they move and opens again when they are done. Keep Archive plugged in whenever Ambrelle runs."},
        {Copy::Storage::noRoom("30 GB", "12 GB", "Archive"),
         "Archive has 12 GB free. The models need 30 GB. Free up space there or choose another drive."},
        {Copy::Models::pill(42), "Models 42%"},
        {Copy::Models::pausedLead(1234), "1234 downloads left. Resume continues where you stopped."},
        {Copy::Setup::eta("1 GB", "2 GB", "5 MB/s", "3 min"), "1 GB of 2 GB · 5 MB/s · 3 min left"},
        {Copy::YourMac::summary(32, 6, 11), "With 32 GB of memory, this Mac supports 6 of 11 listed features."},
        {Copy::YourMac::summary(128, 11, 11), "With 128 GB of memory, this Mac supports all listed features."},
        {Copy::YourMac::needs(48), "Needs 48 GB memory"},
        {Copy::PlanStep::background("27.5 GB"), Copy::Pinokio::downloadNote()},
        {Copy::PlanStep::background("1 MB"), Copy::Ready::lead()},
        {Copy::Studio::stopped(-9), Copy::Studio::stopped(0)},
        {Copy::Welcome::backLead(0, 0),
         "Found in Pinokio: your models.\nNext, review what to copy into this app.\nPinokio stays unchanged and keeps working."},
        {Copy::Welcome::backLead(0, 5),
         "Found in Pinokio: 5 characters and styles and your models.\nNext, review what to copy into this app.\nPinokio "
         "stays unchanged and keeps working."},
        {Copy::Welcome::backLead(1200, 3),
         "Found in Pinokio: 1200 creations, 3 characters and styles and your models.\nNext, review what to copy into "
         "this app.\nPinokio stays unchanged and keeps working."},
    };
    for (auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST_F(CopyTest, CountTextsPickSingularOnlyForOne) {
    // Only exactly 1 takes the singular. 0 and -1 both take the plural, so a test for less than
    // two would be wrong.
    struct Case {
        long long n;
        std::string got, want;
    } cases[] = {
        {1, Copy::TopBar::supportUnread(1), "1 new reply from support"},
        {3, Copy::TopBar::supportUnread(3), "3 new replies from support"},
        {1, Copy::Storage::unrepairedLinks(1), "1 model file couldn't be found on the drive."},
        {0, Copy::Storage::unrepairedLinks(0), "0 model files couldn't be found on the drive."},
        {2, Copy::Storage::unrepairedLinks(2), "2 model files couldn't be found on the drive."},
        {1, Copy::Pinokio::offerBody(1),
         "Pinokio has 1 model this app has not brought over yet. Pinokio stays unchanged and keeps working."},
        {-1, Copy::Pinokio::offerBody(-1),
         "Pinokio has -1 models this app has not brought over yet. Pinokio stays unchanged and keeps working."},
    };
    for (auto& c : cases) EXPECT_EQ(c.got, c.want) << c.n;
}

TEST_F(CopyTest, LookupTablesAndTheirMisses) {
    EXPECT_EQ(Copy::Plan::status("stub"), "Dry run");
    // An unknown status comes back as it was given, so the user sees the raw word and not an empty
    // field.
    EXPECT_EQ(Copy::Plan::status("unknown"), "unknown");
    EXPECT_EQ(Copy::Setup::titles().count("nope"), 0u);
    EXPECT_EQ(Copy::Setup::titles().at("ffmpeg"), "Video encoder");

    // The text depends on the id and the status together: skip gives a text for code but none for
    // models, and running gives one for python but none for uv. No value means that there is no
    // friendly text for that pair.
    struct Case {
        const char *id, *status;
        std::optional<std::string> want;
    } cases[] = {
        {"models", "skip", std::nullopt},
        {"models", "fail", std::nullopt},
        {"models", "ok", "Ready"},
        {"uv", "running", std::nullopt},
        {"code", "fail", "Downloaded and checked"},
        {"code", "skip", "Already here"},
        {"import", "ok", "Your Pinokio models are ready. Pinokio is unchanged."},
        {"python", "running", "Preparing setup tools"},
        {"engine", "done", "Ready"},
    };
    for (auto& c : cases) EXPECT_EQ(Copy::SetupFlow::friendly(c.id, c.status), c.want) << c.id << " " << c.status;
}

TEST_F(CopyTest, PlainTextsAreLookedUpOnceWhileFormatsFollowTheTable) {
    // Fetched before the table is installed, which fixes the wording of this plain text for the
    // rest of the process.
    const std::string before = Copy::Reports::send();
    EXPECT_EQ(Copy::Models::pill(7), "Models 7%");
    auto table = std::make_shared<StringTable>();
    table->add("Send", "Senden");
    // The key is the whole English format, placeholders included. In the translation %@ takes the
    // number and %% becomes one percent sign, so 7 gives "Modelle 7 %" with the translation's own
    // space.
    table->add("Models %@%%", "Modelle %@ %%");
    StringTable::install(table);
    // The table has an entry for Send, yet the text stays as first looked up, while the pill,
    // already used once in English, changes with the table.
    EXPECT_EQ(Copy::Reports::send(), before);
    EXPECT_EQ(Copy::Models::pill(7), "Modelle 7 %");
}
