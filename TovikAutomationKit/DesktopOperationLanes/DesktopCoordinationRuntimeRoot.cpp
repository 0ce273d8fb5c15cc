#include "TovikAutomationKit/DesktopOperationLanes/DesktopCoordinationRuntimeRoot.hpp"

#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"

namespace tovik::automation {

std::string DesktopCoordinationRuntimeRoot::physicalHomeDirectoryURL() {
    return platform::fs::physicalHomeDirectory();
}

std::string DesktopCoordinationRuntimeRoot::defaultCoordinationRootURL() {
    return coordinationRootURL(physicalHomeDirectoryURL());
}

std::string DesktopCoordinationRuntimeRoot::coordinationRootURL(const std::string& home) {
    return platform::fs::standardizedPath(platform::fs::join(home, ".tovik"));
}

} // namespace tovik::automation
