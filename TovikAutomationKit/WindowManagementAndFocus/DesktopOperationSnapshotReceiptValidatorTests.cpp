#include <gtest/gtest.h>

#include "TovikAutomationKit/WindowManagementAndFocus/DesktopOperationSnapshotReceiptValidator.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SnapshotTargetReceiptPreDispatchError.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/TargetTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace {

using Validator = DesktopOperationSnapshotReceiptValidator;
using platform::Rect;
using testing::kPid;
using testing::kStart;
using testing::kWindowBounds;
using testing::kWindowID;
using testing::thrown;

// Every refusal here sends the agent back to the one command that makes a snapshot.
const std::string kHint = "Inspect the window again with desktop_inspect and retry with its new snapshot ID.";

WindowContext windowContext(bool withIdentity = true, Rect bounds = kWindowBounds) {
    WindowContext context;
    context.applicationProcessId = kPid;
    context.applicationProcessStartIdentity = kStart;
    context.windowID = kWindowID;
    context.windowBounds = bounds;
    if (withIdentity)
        context.windowMutationIdentity = testing::windowIdentity();
    return context;
}

ElementDetectionResult detection(std::string id, std::optional<WindowContext> context) {
    return ElementDetectionResult{std::move(id), "", DetectedElements{},
                                  DetectionMetadata(0, 0, "Ulmark", {}, std::move(context), false)};
}

struct Live {
    std::optional<std::uint64_t> start = kStart;
    bool windowValid = true;
    Validator::ProcessStartIdentityProvider provider() const {
        return [start = start](std::int32_t) { return start; };
    }
    Validator::ExactWindowIdentityValidator validator() const {
        return [valid = windowValid](const WindowMutationIdentity&, const Rect&) { return valid; };
    }
};

void expectRefusal(const std::optional<DesktopActionFailure>& failure, const std::string& message,
                   const std::string& hint, std::optional<std::string> cause = std::nullopt) {
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), message);
    EXPECT_EQ(failure->hint(), hint);
    EXPECT_EQ(failure->causeDescription(), cause);
    EXPECT_EQ(failure->standardErrorCode(), StandardErrorCode::snapshotStale);
    EXPECT_EQ(failure->outcome().refusalReason(), DesktopActionOutcome::RefusalReason::targetUnavailable);
}

TEST(DesktopOperationSnapshotReceiptValidatorCapture, RefusesInOrderBeforeAnyDispatch) {
    struct Case {
        std::optional<ElementDetectionResult> detection;
        bool requireExactWindow;
        Live live;
        std::string message;
        std::string hint;
        std::optional<std::string> cause;
    };
    const Case cases[] = {
        {std::nullopt,
         true,
         {},
         "Background mutation requires a fresh exact-window snapshot.",
         kHint,
         std::nullopt},
        {std::nullopt,
         false,
         {},
         "Background mutation requires a fresh process-targeted snapshot.",
         kHint,
         std::nullopt},
        {detection("ps1_other", windowContext()),
         true,
         {std::nullopt, false},
         "Snapshot identity changed before desktop mutation planning.",
         kHint,
         std::nullopt},
        {detection("ps1_a", windowContext(false)),
         true,
         {},
         SnapshotTargetReceiptPreDispatchError(DesktopTargetIdentityError::incompleteExactWindow())
             .localizedDescription(),
         kHint,
         DesktopTargetIdentityError::incompleteExactWindow().localizedDescription()},
        {detection("ps1_a", windowContext()),
         true,
         {kStart + 1, true},
         "Target process generation changed before desktop mutation.",
         kHint,
         std::nullopt},
        {detection("ps1_a", windowContext()),
         true,
         {kStart, false},
         "Target window owner, process generation, or bounds changed before desktop mutation.",
         kHint,
         std::nullopt},
    };
    for (const auto& c : cases) {
        expectRefusal(thrown<DesktopActionFailure>([&] {
                          Validator::captureReceipt("ps1_a", c.detection, c.requireExactWindow, c.live.provider(),
                                                    c.live.validator());
                      }),
                      c.message, c.hint, c.cause);
    }
    // Without an exact window required and without a window identity, the process is enough.
    const auto receipt = Validator::captureReceipt("ps1_a", detection("ps1_a", windowContext(false)), false,
                                                   Live{}.provider(), Live{}.validator());
    EXPECT_EQ(receipt.target.processIdentity(), (ApplicationProcessIdentity{kPid, kStart}));
    EXPECT_FALSE(receipt.target.exactWindow());
    EXPECT_EQ(receipt.snapshotID, "ps1_a");
    const auto exact = Validator::captureReceipt("ps1_a", detection("ps1_a", windowContext()), true, Live{}.provider(),
                                                 Live{}.validator());
    EXPECT_TRUE(exact.target.exactWindow());
}

TEST(DesktopOperationSnapshotReceiptValidatorCheck, RefusesAStaleSnapshotProcessOrWindowInThatOrder) {
    const auto receipt = Validator::captureReceipt("ps1_a", detection("ps1_a", windowContext()), true, Live{}.provider(),
                                                   Live{}.validator());
    const std::string window = "Target window owner, process generation, or bounds changed before desktop mutation dispatch.";
    auto otherProcess = windowContext();
    otherProcess.applicationProcessStartIdentity = kStart + 1;
    struct Case {
        std::optional<ElementDetectionResult> detection;
        Live live;
        std::string message;
    };
    const Case cases[] = {
        // A stale snapshot is reported as such even when the process is gone too.
        {detection("ps1_b", windowContext()), {std::nullopt, false}, "Target snapshot changed before desktop mutation dispatch."},
        {std::nullopt, {}, "Target snapshot changed before desktop mutation dispatch."},
        {detection("ps1_a", otherProcess), {}, "Target process generation changed before desktop mutation dispatch."},
        {detection("ps1_a", windowContext(true, Rect(100, 200, 800, 601))), {}, window},
        {detection("ps1_a", windowContext(false)), {}, window},
        {detection("ps1_a", windowContext()), {kStart + 1, true}, window},
        {detection("ps1_a", windowContext()), {kStart, false}, window},
    };
    for (const auto& c : cases)
        expectRefusal(thrown<DesktopActionFailure>([&] {
                          Validator::validate(c.detection, receipt, c.live.provider(), c.live.validator());
                      }),
                      c.message, kHint);
    EXPECT_NO_THROW(Validator::validate(detection("ps1_a", windowContext()), receipt, Live{}.provider(), Live{}.validator()));

    const DesktopOperationPlan::CaptureReceipt foreground(std::nullopt, std::nullopt, UIAutomationTarget::foreground(),
                                                          std::nullopt);
    EXPECT_NO_THROW(Validator::validate(std::nullopt, foreground, Live{std::nullopt, false}.provider(),
                                        Live{std::nullopt, false}.validator()));
}

} // namespace
} // namespace tovik::automation
