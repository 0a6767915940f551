// The process entry: arguments other than ambrelle: links are ignored.
#include "app/gtk/App.hpp"

int main(int argc, char** argv) {
    auto app = ambrelle::AmbrelleApp::create();
    app->run(argc, argv);
    return 0;
}
