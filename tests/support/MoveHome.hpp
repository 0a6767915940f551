#pragma once
// A home whose models folder holds a small store (a weights file of the given size, a config and a
// hub blob), private volume roots, and the move a user makes: copy and check, then switch and
// remove the old copy.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "setup/ModelStoreMove.hpp"
#include "support/Files.hpp"
#include "support/TempDir.hpp"

namespace ambrelle::test {

struct MoveHome : ::testing::Test {
    explicit MoveHome(std::size_t weightBytes) : weightBytes(weightBytes) {}

    TempDir tmp;
    std::filesystem::path home = tmp / "home";
    std::filesystem::path vols = tmp / "vols";
    ScopedEnv roots{"AMBRELLE_VOLUME_ROOTS", (tmp / "vols").string()};
    std::filesystem::path models = tmp / "home" / "models";
    std::size_t weightBytes;

    void SetUp() override {
        writeFile(models / "ltx" / "model.safetensors", std::string(weightBytes, 'm'));
        writeFile(models / "ltx" / "config.json", "{\"a\":1}");
        writeFile(models / "hub" / "blobs" / "abc", "blob bytes");
        std::filesystem::create_directories(vols);
    }

    std::optional<std::string> moveTo(const std::filesystem::path& dest) {
        const auto src = ModelStore::source(home);
        ModelStore::copyAll(src, dest, {}, {});
        return ModelStore::finish(dest, src, home);
    }
};

}  // namespace ambrelle::test
