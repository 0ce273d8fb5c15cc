#pragma once

#include <string>

namespace platform::testing {

// The path of an example scene under Platform/Sim/Scenes, whatever the working directory of the
// test binary.
std::string sceneFile(const std::string& name);

} // namespace platform::testing
