/*
 * Turns the build's TOVIK_TEST_PROGRAM definition into one shared string.
 */
#include "Platform/Testing/TestProgram.hpp"

namespace platform::testing {

const std::string& testProgramPath() {
    // Built on first call, so TestPlaces.cpp's initializer can use it before main.
    static const std::string path = TOVIK_TEST_PROGRAM;
    return path;
}

} // namespace platform::testing
