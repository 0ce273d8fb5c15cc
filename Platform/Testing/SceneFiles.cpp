/*
 * Builds absolute or relative scene paths from whatever TOVIK_SOURCE_DIR was at compile time,
 * without checking that the files exist.
 */
#include "Platform/Testing/SceneFiles.hpp"

namespace platform::testing {

std::string sceneFile(const std::string& name) { return std::string(TOVIK_SOURCE_DIR) + "/Platform/Sim/Scenes/" + name; }

std::string demoSceneFile() { return std::string(TOVIK_SOURCE_DIR) + "/demo/scenes/desktop.json"; }

} // namespace platform::testing
