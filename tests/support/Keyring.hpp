#pragma once
// A throwaway Secret Service for bus tests: gnome-keyring on the test's private session bus,
// unlocked with a throwaway password in a throwaway data folder. Register it once per test program:
//     const auto* keyring = ::testing::AddGlobalTestEnvironment(new ambrelle::test::Keyring);
// stop() takes the service off the bus as a crash would; SetUp() brings it back with what it kept.
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/SecretService.hpp"
#include "support/TempDir.hpp"

namespace ambrelle::test {

class Keyring : public ::testing::Environment {
public:
    void SetUp() override {
        const std::string home = (dir_ / "home").string(), data = (dir_ / "data").string(), run = (dir_ / "run").string();
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(data);
        std::filesystem::create_directories(run);
        ::chmod(run.c_str(), 0700);
        std::vector<std::string> env{"HOME=" + home, "XDG_DATA_HOME=" + data, "XDG_RUNTIME_DIR=" + run};
        if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS")) env.push_back(std::string("DBUS_SESSION_BUS_ADDRESS=") + bus);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        int in[2];
        ASSERT_EQ(::pipe(in), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_addclose(&fa, in[1]);
        const char* argv[] = {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets", nullptr};
        ASSERT_EQ(posix_spawnp(&pid_, argv[0], &fa, nullptr, const_cast<char**>(argv), envp.data()), 0);
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        const char pw[] = "throwaway-password";
        ASSERT_EQ(::write(in[1], pw, sizeof pw - 1), ssize_t(sizeof pw - 1));
        ::close(in[1]);
        // Ask the bus, not the service: a call to the service before the daemon owns its name would
        // start another daemon through bus activation, one with a locked keyring.
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        ASSERT_TRUE(bus);
        bool owned = false;
        for (int i = 0; i < 300 && !owned; ++i) {
            owned = hasOwner(bus);
            if (!owned) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        g_object_unref(bus);
        ASSERT_TRUE(owned) << "the Secret Service did not take its bus name";
        // Ready once the default collection exists and is unlocked.
        for (int i = 0; i < 300; ++i) {
            std::string out;
            if (platform::SecretService::write({"app.ambrelle.probe", "ready", "login"}, "probe", "x") == platform::SecretService::ok) {
                platform::SecretService::remove({"app.ambrelle.probe", "ready", "login"});
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        FAIL() << "the Secret Service did not come up";
    }
    void TearDown() override { stop(SIGTERM); }
    // Ends the daemon and waits until its name has left the bus.
    void stop(int signal = SIGKILL) {
        if (pid_ <= 0) return;
        ::kill(pid_, signal);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        for (int i = 0; bus && i < 300 && hasOwner(bus); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (bus) g_object_unref(bus);
    }

private:
    static bool hasOwner(GDBusConnection* bus) {
        GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr);
        if (!r) return false;
        gboolean has = FALSE;
        g_variant_get(r, "(b)", &has);
        g_variant_unref(r);
        return has;
    }

    TempDir dir_;
    pid_t pid_ = -1;
};

}  // namespace ambrelle::test
