// Runs inside a private session bus with a throwaway Secret Service (gnome-keyring).
#include <libsecret/secret.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "platform/SecretService.hpp"
#include "support/SupportTokenStores.hpp"
#include "support/SupportWire.hpp"
#include "support/Keyring.hpp"
#include "support/TempDir.hpp"

using namespace ambrelle;
namespace ss = platform::SecretService;

namespace {


const auto* keyring = ::testing::AddGlobalTestEnvironment(new test::Keyring);

int serial = 0;
// A service name of its own per test, so cases never see each other's items.
std::string freshService() { return "app.ambrelle.test" + std::to_string(::getpid()) + "-" + std::to_string(++serial); }

}  // namespace

TEST(SupportKeychainStore, SavesReplacesLoadsAndClears) {
    KeychainSupportTokenStore store(freshService());
    EXPECT_FALSE(store.load());
    store.clear();
    store.save("amb_one");
    store.save("amb_two");
    EXPECT_EQ(store.load(), "amb_two");
    store.clear();
    EXPECT_FALSE(store.load());
}

TEST(SupportKeychainStore, StoredWhiteSpaceIsNoToken) {
    const auto svc = freshService();
    ASSERT_EQ(ss::write({svc, "install-2", "login"}, "t", " amb_x \n"), ss::ok);
    EXPECT_EQ(KeychainSupportTokenStore(svc).load(), "amb_x");
    ASSERT_EQ(ss::write({svc, "install-2", "login"}, "t", "  \n"), ss::ok);
    EXPECT_FALSE(KeychainSupportTokenStore(svc).load());
}
