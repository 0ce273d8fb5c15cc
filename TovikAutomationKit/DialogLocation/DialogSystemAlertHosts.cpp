#include "TovikAutomationKit/DialogLocation/DialogSystemAlertHosts.hpp"

#include <cstdint>
#include <string_view>

namespace tovik::automation {

namespace {

// The path without its last component, as a file path without a trailing slash.
std::string_view deletingLastPathComponent(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

} // namespace

const std::map<std::string, std::string>& DialogSystemAlertHosts::executables() {
    static const auto* const hosts = new std::map<std::string, std::string>{
        {"com.apple.UserNotificationCenter",
         "/System/Library/CoreServices/UserNotificationCenter.app/Contents/MacOS/UserNotificationCenter"},
        {"com.apple.SecurityAgent", "/System/Library/Frameworks/Security.framework/Versions/A/MachServices/"
                                    "SecurityAgent.bundle/Contents/MacOS/SecurityAgent"},
    };
    return *hosts;
}

bool DialogSystemAlertHosts::contains(const ServiceApplicationInfo& application) {
    if (!application.bundleIdentifier)
        return false;
    const auto listed = executables().find(*application.bundleIdentifier);
    if (listed == executables().end())
        return false;
    if (!application.executablePath || *application.executablePath != listed->second)
        return false;
    // Executable inside "<bundle>/Contents/MacOS/".
    std::string_view bundlePath = listed->second;
    for (std::int64_t component = 0; component < 3; ++component)
        bundlePath = deletingLastPathComponent(bundlePath);
    return application.bundlePath && *application.bundlePath == bundlePath;
}

} // namespace tovik::automation
