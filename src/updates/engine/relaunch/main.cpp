// ambrelle-relaunch: waits for the updated application's old process to exit, then starts it anew.
#include "updates/engine/Relaunch.hpp"

int main(int argc, char** argv) { return ambrelle::engine::Relaunch::helperMain(argc, argv); }
