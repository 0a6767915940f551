/*
 * Ties a scratch folder and environment changes to object lifetimes, so both are undone when a
 * scope ends. Members are destroyed in reverse order: a ScopedEnv declared after its TempDir
 * restores the variable before the folder goes.
 */
#pragma once
// A private temporary folder removed when the test ends.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace ambrelle::test {

class TempDir {
public:
    TempDir() {
        // mkdtemp writes the chosen name over the X characters, so it needs a writable string.
        std::string tmpl = (std::filesystem::temp_directory_path() / "ambrelle-test-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        // The error_code overload reports failure without throwing, as a destructor must not
        // throw.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& s) const { return path_ / s; }

private:
    std::filesystem::path path_;
};

// Sets an environment variable for the scope, restoring the old value after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The flag tells an unset variable from one set to an empty string, which must be restored
        // as empty.
        if (const char* o = std::getenv(name)) old_ = o, had_ = true;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
    ~ScopedEnv() {
        if (had_) ::setenv(name_.c_str(), old_.c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_, old_;
    bool had_ = false;
};

}  // namespace ambrelle::test
