#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/MockLoggingService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScreenRecordingPermissionEvaluating.hpp"

namespace tovik::automation {
namespace {

// Grants only under the Core Graphics policy, so each default shows which policy it passed on.
class PolicyRecordingEvaluator final : public ScreenRecordingPermissionEvaluating {
public:
    using ScreenRecordingPermissionEvaluating::hasPermission;

    bool hasPermission(const CategoryLogger& logger, ScreenRecordingPermissionProbePolicy policy) override {
        policies.push_back(policy);
        logger.debug("asked");
        return policy == ScreenRecordingPermissionProbePolicy::coreGraphicsOnly;
    }

    std::vector<ScreenRecordingPermissionProbePolicy> policies;
};

TEST(ScreenRecordingPermissionEvaluatingTest, DefaultsAnswerThroughTheRequirementWithTheirPolicy) {
    const auto logs = std::make_shared<MockLoggingService>();
    const CategoryLogger logger = logs->logger("ScreenCapture");
    PolicyRecordingEvaluator evaluator;

    EXPECT_FALSE(evaluator.hasPermission(logger));
    EXPECT_TRUE(evaluator.evaluatePermission(logger, ScreenRecordingPermissionProbePolicy::coreGraphicsOnly));
    EXPECT_FALSE(
        evaluator.evaluatePermission(logger, ScreenRecordingPermissionProbePolicy::allowScreenCaptureKit));
    EXPECT_EQ(evaluator.policies, (std::vector{ScreenRecordingPermissionProbePolicy::allowScreenCaptureKit,
                                               ScreenRecordingPermissionProbePolicy::coreGraphicsOnly,
                                               ScreenRecordingPermissionProbePolicy::allowScreenCaptureKit}));
    EXPECT_EQ(logs->loggedEntries().size(), 3U) << "the logger given reaches the evaluation";
}

} // namespace
} // namespace tovik::automation
