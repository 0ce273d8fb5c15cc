#pragma once

#include <string>

namespace platform::testing {

// The path of an example scene under Platform/Sim/Scenes, whatever the working directory of the
// test binary.
std::string sceneFile(const std::string& name);
// The demo's scene, demo/scenes/desktop.json.
std::string demoSceneFile();

} // namespace platform::testing
