#include <gtest/gtest.h>

#include <vector>

#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetEvidenceAdapter.hpp"
#include "TovikAutomationKit/DialogPreparedActions/DialogTestFixtures.hpp"

namespace tovik::automation {
namespace {

using namespace testing;
using DesktopTargetPlanning::DesktopTargetEvidenceAdapter::fragments;
using Evidence = DesktopTargetIdentity::Evidence;

TEST(DesktopTargetEvidenceAdapterDialogTest, ResultFragmentsFollowTheFixedOrder) {
    DialogActionResult result(true, DialogActionType::clickButton, {});
    EXPECT_TRUE(fragments(result).empty());

    result.targetWindowBounds = platform::Rect(1, 2, 3, 4);
    EXPECT_EQ(fragments(result), (std::vector{Evidence(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                       platform::Rect(1, 2, 3, 4), std::nullopt)}));

    // All three sources, in order; the pinned window keeps the reported bounds, not its captured ones.
    result.resolvedTarget = dialogEvidence();
    result.targetWindowIdentity = windowIdentity();
    result.focusedElement = focusedField();
    result.targetReceipt = DesktopActionTargetReceipt{kPid, kStart, kWindowID};
    const std::vector<Evidence> all = fragments(result);
    ASSERT_EQ(all.size(), 3U);
    EXPECT_EQ(all[0], Evidence(DesktopTargetIdentity(exactWindow(focusedField()))));
    EXPECT_EQ(all[1], Evidence(kPid, ApplicationProcessIdentity{kPid, kStart}, kWindowID, windowIdentity(),
                               platform::Rect(1, 2, 3, 4), focusedField()));
    EXPECT_EQ(all[2], Evidence(kPid, ApplicationProcessIdentity{kPid, kStart}, kWindowID, std::nullopt,
                               std::nullopt, std::nullopt));

    result.targetWindowBounds.reset();
    EXPECT_FALSE(fragments(result)[1].windowBounds.has_value());
}

} // namespace
} // namespace tovik::automation
