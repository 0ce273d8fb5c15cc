#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationService.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/ObservationActionTesting.hpp"

namespace tovik::automation {
namespace {

using namespace testing;
using Target = DesktopObservationTargetRequest;

TEST(DesktopObservationService, MutationDeliveryFollowsFocusPopoverAndWebFocus) {
    struct Case {
        std::string name;
        DesktopObservationRequest request;
        std::optional<Delivery> delivery;
    };
    const auto none = DetectionMode::none;
    const auto ax = DetectionMode::accessibility;
    const std::vector<Case> cases = {
        {"read-only background observation", observationRequest(CaptureFocus::background, ax, false),
         std::nullopt},
        {"web focus allowed but no detection", observationRequest(CaptureFocus::background, none, true),
         std::nullopt},
        {"background detection with web focus", observationRequest(CaptureFocus::background, ax, true),
         kBackgroundCapture},
        {"web focus with text recognition too",
         observationRequest(CaptureFocus::background, DetectionMode::accessibilityAndOCR, true),
         kBackgroundCapture},
        {"popover that may be clicked open",
         observationRequest(CaptureFocus::background, none, false, popoverTarget(true)), kBackgroundCapture},
        {"popover that is only looked at",
         observationRequest(CaptureFocus::background, ax, false, popoverTarget(false)), std::nullopt},
        {"automatic focus", observationRequest(CaptureFocus::auto_, none, false, Target::windowID(9)),
         kForegroundCapture},
        {"foreground focus wins over everything",
         observationRequest(CaptureFocus::foreground, ax, true, popoverTarget(true)), kForegroundCapture},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DesktopObservationService::observationMutationDelivery(c.request), c.delivery);
    }
}

} // namespace
} // namespace tovik::automation
