#pragma once
// A fresh home with an empty models folder and one external drive, T7, under private volume roots.
#include <filesystem>
#include <string>

#include "setup/Bootstrapper.hpp"
#include "support/Files.hpp"
#include "support/TempDir.hpp"

namespace ambrelle::test {

struct StoreHome {
    TempDir tmp;
    ScopedEnv homeEnv{"AMBRELLE_HOME", (tmp / "home").string()};
    ScopedEnv roots{"AMBRELLE_VOLUME_ROOTS", (tmp / "vols").string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (tmp / "config").string()};
    std::filesystem::path home = tmp / "home";
    std::filesystem::path t7 = tmp / "vols" / "T7";

    StoreHome() {
        std::filesystem::create_directories(t7);
        std::filesystem::create_directories(home / "models");
    }

    // The setup run that follows a move is a script that ends at once.
    void quickSetupRun() {
        writeFile(tmp / "bootstrap.sh", "#!/bin/sh\nexit 0\n");
        std::filesystem::permissions(tmp / "bootstrap.sh", std::filesystem::perms::owner_all);
        Bootstrapper::resetForTesting();
        Bootstrapper::scriptURL() = tmp / "bootstrap.sh";
    }
};

}  // namespace ambrelle::test
