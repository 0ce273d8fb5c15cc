#pragma once

#include <string>

namespace platform::testing {

// The absolute path of the test program built with the tests (Platform/Testing/TestProgram/):
// a child that runs its arguments as verbs ("pid", "wait", "stderr N", "ignore-term", "fds",
// "connect PATH", "exit N", …; the program's source lists them all).
const std::string& testProgramPath();

} // namespace platform::testing
