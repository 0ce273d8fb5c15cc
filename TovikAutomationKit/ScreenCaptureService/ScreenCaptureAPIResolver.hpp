#pragma once

#include <map>
#include <string>
#include <vector>

#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureAPI.hpp"

namespace tovik::automation {

// Turns the process environment into the base engine order of a capture service:
// `TOVIK_CAPTURE_ENGINE` (else `TOVIK_USE_MODERN_CAPTURE`) chooses the order and
// `TOVIK_DISABLE_CGWINDOWLIST` removes the window-list engine. Pure; the order is never empty
// and names no engine twice.
class ScreenCaptureAPIResolver {
public:
    ScreenCaptureAPIResolver() = delete;

    static std::vector<ScreenCaptureAPI> resolve(const std::map<std::string, std::string>& environment);

private:
    static std::vector<ScreenCaptureAPI> resolveValue(const std::string& value);
    static std::vector<ScreenCaptureAPI> postProcess(std::vector<ScreenCaptureAPI> apis,
                                                     const std::map<std::string, std::string>& environment);
};

} // namespace tovik::automation
