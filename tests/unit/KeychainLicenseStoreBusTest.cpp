// Runs inside a private session bus with a throwaway Secret Service (gnome-keyring, unlocked with
// a throwaway password in a throwaway data folder).
#include <libsecret/secret.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "platform/SecretService.hpp"
#include "studio/LicenseStore.hpp"
#include "studio/RemoteKey.hpp"
#include "support/Keyring.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle;
namespace ss = platform::SecretService;

namespace {


// Registered while globals are initialised, so the keyring is set up before the first test runs.
// GoogleTest takes ownership of the object, which is why nothing deletes it here.
const auto* keyring = ::testing::AddGlobalTestEnvironment(new test::Keyring);

// Tells services apart within this process; the process id in the name does so between runs.
int serial = 0;
// A service name of its own per test, so cases never see each other's items.
std::string freshService() { return "app.ambrelle.test" + std::to_string(::getpid()) + "-" + std::to_string(++serial); }

// Sorted, so that comparisons do not depend on the order in which the service lists its items.
std::vector<std::string> accounts(const std::string& service, const std::string& vault = "login") {
    std::vector<ss::ItemInfo> items;
    ss::list(service, vault, items);
    std::vector<std::string> out;
    for (auto& i : items) out.push_back(i.account);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(KeychainLicenseStore, SavesLoadsAndClearsTheCurrentItem) {
    const auto svc = freshService();
    // The third argument picks the vault, false giving the label "keychain" and true
    // "keychain-dp". The last one turns on the single-record mode.
    KeychainLicenseStore s(svc, "acct", false, "Label", false);
    EXPECT_EQ(s.label(), "keychain");
    EXPECT_FALSE(s.load());
    EXPECT_NO_THROW(s.clear());  // nothing there is no error
    // The length is given because the data starts with a zero byte; it shows that values are
    // stored as bytes and not as C strings.
    const std::string bytes("\0\xff binary", 9);
    s.save(bytes);
    EXPECT_EQ(s.load(), bytes);
    // The current item lives under the account name with "-2" added; the plain name is that of the
    // older item.
    EXPECT_EQ(accounts(svc), std::vector<std::string>{"acct-2"});
    s.save("second");
    EXPECT_EQ(s.load(), "second");
    EXPECT_EQ(accounts(svc), std::vector<std::string>{"acct-2"});
    s.clear();
    EXPECT_FALSE(s.load());
    EXPECT_TRUE(accounts(svc).empty());
}

TEST(KeychainLicenseStore, OlderItemIsMovedAndAnEmptyCurrentItemStopsIt) {
    const auto svc = freshService();
    KeychainLicenseStore s(svc, "acct", false, "Label", false);
    // Written past the store to leave an item under the older name. The first load has to return
    // it and move it to "acct-2", and the second load then reads it from there.
    ASSERT_EQ(ss::write({svc, "acct", "login"}, "old", "older-bytes"), ss::ok);
    EXPECT_EQ(s.load(), "older-bytes");
    EXPECT_EQ(accounts(svc), std::vector<std::string>{"acct-2"});
    EXPECT_EQ(s.load(), "older-bytes");

    const auto svc2 = freshService();
    KeychainLicenseStore t(svc2, "acct", false, "Label", false);
    ASSERT_EQ(ss::write({svc2, "acct", "login"}, "old", "older-bytes"), ss::ok);
    // An empty current item still counts as present: load returns nothing and must not fall back
    // to the older value.
    ASSERT_EQ(ss::write({svc2, "acct-2", "login"}, "cur", ""), ss::ok);
    EXPECT_FALSE(t.load());
    EXPECT_EQ(accounts(svc2), (std::vector<std::string>{"acct", "acct-2"}));  // the older one is not consulted
}

TEST(KeychainLicenseStore, SingleRecordKeepsTheNewestOnly) {
    const auto svc = freshService();
    ASSERT_EQ(ss::write({svc, "other", "login"}, "x", "first"), ss::ok);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // modification times have whole seconds
    ASSERT_EQ(ss::write({svc, "newer", "login"}, "x", "newest"), ss::ok);
    // In this mode items under other account names of the service count too. The newest becomes
    // "acct-2" and the rest are removed.
    KeychainLicenseStore s(svc, "acct", false, "Label", true);
    EXPECT_EQ(s.load(), "newest");
    EXPECT_EQ(accounts(svc), std::vector<std::string>{"acct-2"});
}

TEST(KeychainLicenseStore, RoundTripLeavesNoProbeAndChoosesTheStore) {
    const auto svc = freshService();
    KeychainLicenseStore dp(svc, "master-v1", true, "Ambrelle Remote key", false);
    EXPECT_EQ(dp.label(), "keychain-dp");
    // The check writes to the vault and reads back, so the vault has to be empty again afterwards.
    EXPECT_TRUE(dp.roundTrips());
    EXPECT_TRUE(accounts(svc, "data-protection").empty());

    // An empty keychain gets the data-protection store; a key in the older store keeps that one.
    EXPECT_EQ(RemoteKeys::keychain("master-v1", svc)->label(), "keychain-dp");
    const auto svc2 = freshService();
    // Puts a key into the login vault under its current name; choosing the other vault now would
    // leave this key unused.
    ASSERT_EQ(ss::write({svc2, "master-v1-2", "login"}, "k", std::string(64, 'k')), ss::ok);
    EXPECT_EQ(RemoteKeys::keychain("master-v1", svc2)->label(), "keychain");

    auto store = RemoteKeys::keychain("master-v1", freshService());
    // The store is empty, so this call has to create the key and save it. The second call must
    // return the same key, not a new one.
    auto key = RemoteKeys::master(*store);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 64u);
    EXPECT_EQ(RemoteKeys::master(*store), key);
}

// Last: the collection stays locked afterwards (unlocking would need the user).
TEST(KeychainLicenseStore, ALockedCollectionIsInaccessibleAndNeverUnlocked) {
    const auto svc = freshService();
    KeychainLicenseStore s(svc, "acct", false, "Label", false);
    // Saved before the lock, so that the load below meets an item it may not read and not just an
    // empty store.
    s.save(std::string(64, 'z'));

    GError* err = nullptr;
    // The flag is needed because the collection list can be null when the collections were not
    // loaded.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &err);
    ASSERT_TRUE(service);
    GList* cols = secret_service_get_collections(service);
    // Returns how many collections were locked; with none locked the checks below would prove
    // nothing.
    ASSERT_GE(secret_service_lock_sync(service, cols, nullptr, nullptr, &err), 1);
    // The list holds a reference to each collection, so both the list and the references are
    // released.
    g_list_free_full(cols, g_object_unref);
    g_object_unref(service);

    try {
        s.load();
        ADD_FAILURE() << "a locked item was read";
    } catch (const LicenseStoreError& e) {
        EXPECT_TRUE(e.isInaccessible());
        EXPECT_STREQ(e.what(), "Keychain error -25308");
    }
    // An unreadable key must not be treated as a missing one: no new key is handed out, and the
    // reason is kept in lastProblem.
    EXPECT_FALSE(RemoteKeys::master(s));
    EXPECT_EQ(RemoteKeys::lastProblem(), "The Keychain would not let Ambrelle read its Remote key (error -25308).");
    try {
        s.save("x");
        ADD_FAILURE() << "a locked collection was written";
    } catch (const LicenseStoreError& e) {
        EXPECT_TRUE(e.isInaccessible());
    }
    // Still locked: nothing unlocked it behind the user's back.
    std::string out;
    // Reads past the store to see the lock itself; if an earlier call had unlocked the collection,
    // this would succeed.
    EXPECT_EQ(ss::read({svc, "acct-2", "login"}, out), ss::interactionNotAllowed);
}
