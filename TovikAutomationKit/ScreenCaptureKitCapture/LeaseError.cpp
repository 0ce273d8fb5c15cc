#include "TovikAutomationKit/ScreenCaptureKitCapture/LeaseError.hpp"

#include "Platform/Core/Text/Describe.hpp"

namespace tovik::automation {

std::optional<std::string> LeaseError::errorDescription() const {
    return visit([](const PreparationTimedOut& c) {
        return "ScreenCaptureKit owner preparation timed out after " + platform::text::describe(c.seconds) + " seconds";
    });
}

} // namespace tovik::automation
