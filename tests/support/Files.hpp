#pragma once
// Small file helpers for tests that build folders of real files.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace ambrelle::test {

inline void writeFile(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace ambrelle::test
