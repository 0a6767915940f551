// Runs one model move the way the application does, for tests and benchmarks that kill it.
//   store_move_tool <home> <picked folder>   move to a drive folder
//   store_move_tool <home> --mac             move back to this computer
//   store_move_tool <home> --recover         only finish or undo an interrupted switch
#include <cstdio>
#include <string>

#include "setup/ModelStoreMove.hpp"

namespace fs = std::filesystem;
using namespace ambrelle::ModelStore;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <home> <folder|--mac|--recover>\n", argv[0]);
        return 2;
    }
    const fs::path home = argv[1];
    const std::string target = argv[2];
    recover(home);
    if (target == "--recover") return 0;
    const bool toMac = target == "--mac";
    const Location loc = location(home);
    const fs::path dest = toMac ? incoming(home) : destination(target);
    if ((toMac && loc.kind == Location::Kind::thisMac) ||
        (!toMac && loc.kind == Location::Kind::drive && canonicalPath(loc.url) == canonicalPath(dest))) {
        std::puts("already there");
        return 0;
    }
    try {
        const fs::path src = source(home);
        copyAll(src, dest, {}, {});
        auto left = finish(dest, src, home);
        std::printf("moved%s\n", left ? (" leftover " + *left).c_str() : "");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "move failed: %s\n", describe(e).c_str());
        return 1;
    }
}
