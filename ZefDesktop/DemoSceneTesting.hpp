#pragma once

#include <string>

#include "Platform/Testing/SceneFiles.hpp"

namespace zef::desktop::testing {

// The demo's desktop scene, found from the example scenes' directory of the platform.
inline std::string demoScenePath() {
    const std::string example = platform::testing::sceneFile("");
    return example.substr(0, example.rfind("/Platform/Sim/Scenes/")) + "/demo/scenes/desktop.json";
}

} // namespace zef::desktop::testing
