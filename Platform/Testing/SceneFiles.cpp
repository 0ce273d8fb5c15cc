#include "Platform/Testing/SceneFiles.hpp"

namespace platform::testing {

std::string sceneFile(const std::string& name) { return std::string(TOVIK_SOURCE_DIR) + "/Platform/Sim/Scenes/" + name; }

} // namespace platform::testing
