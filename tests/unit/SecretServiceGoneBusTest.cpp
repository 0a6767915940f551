// The Secret Service goes away while the application runs (its daemon dies) and comes back later
// with what it kept: nothing stored is replaced meanwhile, and every caller gets a failure it can
// show instead of a silent "nothing stored".
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/SecretService.hpp"
#include "studio/LicenseStore.hpp"
#include "studio/RemoteKey.hpp"
#include "support/CannedHttp.hpp"
#include "support/Keyring.hpp"
#include "support/SupportCenter.hpp"
#include "support/SupportClient.hpp"
#include "support/SupportTokenStores.hpp"
#include "support/SupportWire.hpp"
#include "support/TempDir.hpp"
#include "text/Copy.hpp"

using namespace ambrelle;
namespace ss = platform::SecretService;

namespace {

// A session bus of the test's own that starts no services: a call made while the Secret Service
// is gone would otherwise start another one through bus activation, in the real home folder.
class QuietBus : public ::testing::Environment {
public:
    void SetUp() override {
        std::ofstream(dir_ / "bus.conf") << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                                            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                            "<busconfig><type>session</type><listen>unix:dir="
                                         << dir_.path().string()
                                         << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                            "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                            "<allow own=\"*\"/></policy></busconfig>\n";
        int out[2];
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 3);
        const std::string config = "--config-file=" + (dir_ / "bus.conf").string();
        const char* argv[] = {"dbus-daemon", config.c_str(), "--nofork", "--print-address=3", nullptr};
        ASSERT_EQ(posix_spawnp(&pid_, argv[0], &fa, nullptr, const_cast<char**>(argv), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        std::string address;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') address += c;
        ::close(out[0]);
        ASSERT_FALSE(address.empty()) << "the bus did not start";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

private:
    test::TempDir dir_;
    pid_t pid_ = -1;
};

// In this order: the keyring joins the quiet bus.
const auto* bus = ::testing::AddGlobalTestEnvironment(new QuietBus);
auto* keyring = static_cast<test::Keyring*>(::testing::AddGlobalTestEnvironment(new test::Keyring));

int serial = 0;
std::string freshService() { return "app.ambrelle.gone" + std::to_string(::getpid()) + "-" + std::to_string(++serial); }

// Brings the service back at the end of a test, whatever happened in it.
struct BackAfter {
    ~BackAfter() { keyring->SetUp(); }
};

}  // namespace

TEST(SecretServiceGone, TheRemoteKeyIsKeptAndItsAbsenceSaysWhy) {
    const auto svc = freshService();
    auto store = RemoteKeys::keychain("master-v1", svc);
    const auto key = RemoteKeys::master(*store);
    ASSERT_TRUE(key) << RemoteKeys::lastProblem().value_or("");
    {
        BackAfter back;
        keyring->stop();
        std::string out;
        EXPECT_EQ(ss::read({svc, "master-v1-2", "data-protection"}, out), ss::notAvailable);
        // A studio launched now: the store chosen without the service, and no key made in its place.
        auto chosen = RemoteKeys::keychain("master-v1", svc);
        EXPECT_FALSE(RemoteKeys::master(*chosen));
        EXPECT_FALSE(RemoteKeys::master(*store));
        EXPECT_EQ(RemoteKeys::lastProblem(),
                  "The Keychain would not let Ambrelle read its Remote key (error " + std::to_string(ss::notAvailable) + ").");
        EXPECT_THROW(store->save(std::string(64, 'n')), LicenseStoreError);
        EXPECT_THROW(store->clear(), LicenseStoreError);
    }
    EXPECT_EQ(RemoteKeys::master(*store), key);
    EXPECT_EQ(RemoteKeys::master(*RemoteKeys::keychain("master-v1", svc)), key);
}

TEST(SecretServiceGone, TheSupportTokenIsNeitherLostNorReplaced) {
    const auto svc = freshService();
    test::CannedHttp http([](const test::CannedHttp::Seen& r) {
        if (r.path.ends_with("/register")) return test::CannedHttp::Answer(201, R"({"token":"amb_first"})");
        return test::CannedHttp::Answer(200, R"({"tickets":[],"unread":0})");
    });
    auto store = std::make_shared<KeychainSupportTokenStore>(svc);
    SupportClient client(store, "http://127.0.0.1:" + std::to_string(http.port()) + "/");
    EXPECT_TRUE(client.list().tickets.empty());
    ASSERT_EQ(store->load(), "amb_first");
    {
        BackAfter back;
        keyring->stop();
        EXPECT_EQ(client.tokenState(), SupportClient::TokenState::unavailable);
        try {
            client.list();
            ADD_FAILURE() << "listed without the token";
        } catch (const SupportError& e) {
            EXPECT_EQ(e, SupportError::of(SupportError::Kind::tokenUnavailable));
            EXPECT_EQ(SupportCenter::message(e), Copy::Support::tokenUnavailable());
        }
        EXPECT_FALSE(client.unread());
        EXPECT_THROW(store->clear(), SupportTokenStoreError);
    }
    // One registration only: nothing was registered in place of the token that could not be read.
    EXPECT_EQ(http.requests(), (std::vector<std::string>{"POST /v1/support/register", "GET /v1/support/tickets"}));
    EXPECT_EQ(store->load(), "amb_first");
    EXPECT_TRUE(client.list().tickets.empty());
}
