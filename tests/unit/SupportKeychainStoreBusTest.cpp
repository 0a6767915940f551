// Runs inside a private session bus with a throwaway Secret Service (gnome-keyring).
#include <libsecret/secret.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "platform/SecretService.hpp"
#include "support/CannedHttp.hpp"
#include "support/SupportClient.hpp"
#include "support/SupportTokenStores.hpp"
#include "support/SupportWire.hpp"
#include "support/Keyring.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle;
namespace ss = platform::SecretService;

namespace {


// GoogleTest takes ownership of the environment, sets it up before the first test and tears it
// down after the last, so the pointer is not deleted here.
const auto* keyring = ::testing::AddGlobalTestEnvironment(new test::Keyring);

// Raised before it is read, so the first name ends in -1; the process id in front keeps two runs
// apart.
int serial = 0;
// A service name of its own per test, so cases never see each other's items.
std::string freshService() { return "app.ambrelle.test" + std::to_string(::getpid()) + "-" + std::to_string(++serial); }

}  // namespace

TEST(SupportKeychainStore, SavesReplacesLoadsAndClears) {
    KeychainSupportTokenStore store(freshService());
    EXPECT_FALSE(store.load());
    // Clearing while nothing is stored must pass quietly, as an exception here would fail the
    // test.
    store.clear();
    store.save("amb_one");
    store.save("amb_two");
    EXPECT_EQ(store.load(), "amb_two");
    store.clear();
    EXPECT_FALSE(store.load());
}

TEST(SupportKeychainStore, StoredWhiteSpaceIsNoToken) {
    const auto svc = freshService();
    // Goes past the store so that the white space reaches the keyring as written; the three-part
    // key has to be the one that load looks up.
    ASSERT_EQ(ss::write({svc, "install-2", "login"}, "t", " amb_x \n"), ss::ok);
    EXPECT_EQ(KeychainSupportTokenStore(svc).load(), "amb_x");
    ASSERT_EQ(ss::write({svc, "install-2", "login"}, "t", "  \n"), ss::ok);
    EXPECT_FALSE(KeychainSupportTokenStore(svc).load());
}

// Last: the collection stays locked afterwards (unlocking would need the user).
TEST(SupportKeychainStore, ALockedItemIsUnavailableAndNeverReplacedByANewRegistration) {
    const auto svc = freshService();
    auto store = std::make_shared<KeychainSupportTokenStore>(svc);
    store->save("amb_real");

    GError* err = nullptr;
    ::SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &err);
    ASSERT_TRUE(service);
    GList* cols = secret_service_get_collections(service);
    // The call returns how many objects it locked; with none locked, the checks below would run
    // against a readable item.
    ASSERT_GE(secret_service_lock_sync(service, cols, nullptr, nullptr, &err), 1);
    g_list_free_full(cols, g_object_unref);
    g_object_unref(service);

    try {
        store->load();
        ADD_FAILURE() << "a locked item read as no token";
    } catch (const SupportTokenStoreError& e) {
        EXPECT_EQ(e.kind, SupportTokenStoreError::Kind::inaccessible);
        EXPECT_EQ(e.detail, "keychain status -25308");
    }
    // The server would hand out amb_other to a client that took the locked item for a missing one,
    // so the empty request list below shows that no registration was tried.
    test::CannedHttp http([](const test::CannedHttp::Seen&) {
        return test::CannedHttp::Answer(201, R"({"token":"amb_other"})");
    });
    SupportClient client(store, "http://127.0.0.1:" + std::to_string(http.port()) + "/");
    EXPECT_EQ(client.tokenState(), SupportClient::TokenState::unavailable);
    try {
        client.list();
        ADD_FAILURE() << "listed without a token";
    } catch (const SupportError& e) {
        EXPECT_EQ(e, SupportError::of(SupportError::Kind::tokenUnavailable));
    }
    EXPECT_FALSE(client.unread());
    EXPECT_TRUE(http.requests().empty());
    std::string out;
    // Reads past the store to show that the refusal comes from the keyring itself and still stands
    // after the client's attempts.
    EXPECT_EQ(ss::read({svc, "install-2", "login"}, out), ss::interactionNotAllowed);
}
