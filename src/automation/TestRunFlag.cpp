/*
 * Compares one environment variable with "1" once and keeps the answer.
 */
#include "platform/Env.hpp"

namespace ambrelle::TestRun {

bool background() {
    static const bool value = platform::Env::is("AMBRELLE_TEST_BACKGROUND", "1");
    return value;
}

}  // namespace ambrelle::TestRun
