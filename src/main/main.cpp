// The process entry: arguments other than ambrelle: links are ignored.
#include "main/App.hpp"

int main(int argc, char** argv) {
    auto app = ambrelle::AmbrelleApp::create();
    app->run(argc, argv);
    return 0;
}
