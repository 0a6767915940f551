#pragma once
// The Remote Control master key: 64 random bytes kept in a secret-record store, handed to the
// studio through an inherited pipe (never the environment, a command line or a file it reads).
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "studio/LicenseStore.hpp"

namespace ambrelle::RemoteKeys {

// $AMBRELLE_LICENSE_STORE when set; else "file" in test runs (AMBRELLE_APP_TEST=1); else the keychain.
// The file store exists in test runs only; any other run uses the keychain.
std::unique_ptr<LicenseStore> store();
// The test runs' key file: beside the home folder, never in a folder the studio is given.
std::filesystem::path fileStorePath();
std::unique_ptr<LicenseStore> keychain(const std::string& account, const std::string& service = "app.ambrelle.remote");
// The key (64 bytes), made and stored on first use; none with lastProblem() set.
std::optional<std::string> master(LicenseStore& store);
std::optional<std::string> master();
// The text of the last failure of master(); none after a success.
std::optional<std::string> lastProblem();
// base64url without padding, then a newline: what the studio reads.
std::string textForm(const std::string& key);
// The read end (numbered 10 or higher, close-on-exec) of a pipe already holding the bytes.
std::optional<int> pipe(const std::string& bytes);
std::optional<int> pipeHolding(const std::string& key);

}  // namespace ambrelle::RemoteKeys
