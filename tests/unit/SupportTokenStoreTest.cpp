/*
 * Checks that a token survives being saved and loaded, from a file and from memory, and that
 * trouble with the file surfaces as SupportTokenStoreError. Loading treats a missing or blank file
 * as no token, while saving must either replace the file completely or throw. Every file test
 * works in its own TempDir, so what is counted there was left by the store.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/SupportTokenStores.hpp"
#include "support/SupportWire.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle;
using test::TempDir;

namespace {

// The stream is a temporary: it closes at the end of the statement, so the bytes are in the file
// before the next load.
void write(const std::filesystem::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

}  // namespace

TEST(SupportTokenStore, FileLoadTable) {
    TempDir dir;
    struct Case {
        const char* content;
        std::optional<std::string> want;
    };
    // Whitespace is trimmed at both ends, so a file edited by hand with a final newline still
    // works, and one with only whitespace holds no token.
    const Case cases[] = {{"amb_123\n", "amb_123"}, {" \n\t ", std::nullopt}, {"", std::nullopt}, {" amb_x ", "amb_x"}};
    for (const auto& c : cases) {
        write(dir / "support-token", c.content);
        EXPECT_EQ(FileSupportTokenStore(dir / "support-token").load(), c.want) << c.content;
    }
    EXPECT_FALSE(FileSupportTokenStore(dir / "missing").load());
    EXPECT_FALSE(FileSupportTokenStore(dir / "no" / "folder" / "support-token").load());
}

TEST(SupportTokenStore, FileSaveIsPrivateAtomicAndLeavesNoTemporaryFile) {
    TempDir dir;
    // The folder "home" does not exist yet; the first save has to create it.
    FileSupportTokenStore store(dir / "home" / "support-token");
    store.save("amb_first");
    store.save("amb_second");
    EXPECT_EQ(store.load(), "amb_second");
    struct stat st{};
    ASSERT_EQ(::stat((dir / "home" / "support-token").c_str(), &st), 0);
    // The mask keeps the permission bits: read and write for the owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir / "home")) entries += e.is_regular_file();
    EXPECT_EQ(entries, 1);
    store.clear();
    EXPECT_FALSE(store.load());
    store.clear();  // nothing there: still fine
}

TEST(SupportTokenStore, FileFailuresAreStoreErrors) {
    TempDir dir;
    std::filesystem::create_directories(dir / "token-is-a-folder");
    FileSupportTokenStore folder(dir / "token-is-a-folder");
    try {
        // A file cannot be renamed over a folder, so the save fails at its last step, when the
        // temporary file already exists.
        folder.save("amb_x");
        FAIL() << "saved over a folder";
    } catch (const SupportTokenStoreError& e) {
        EXPECT_EQ(e.kind, SupportTokenStoreError::Kind::notSaved);
        EXPECT_EQ(e.detail.rfind("rename: ", 0), 0u) << e.detail;
    }
    write(dir / "plain", "x");
    FileSupportTokenStore underFile(dir / "plain" / "support-token");
    // "plain" is a file, so no folder can be made at that path.
    EXPECT_THROW(underFile.save("amb_x"), SupportTokenStoreError);
    int leftovers = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) leftovers += e.path().extension() == ".tmp";
    // Both failed saves must have removed their temporary files.
    EXPECT_EQ(leftovers, 0);

    MemorySupportTokenStore memory;
    memory.save("amb_m");
    EXPECT_EQ(memory.load(), "amb_m");
    memory.clear();
    EXPECT_FALSE(memory.load());
}
