#include <gtest/gtest.h>

#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SnapshotTargetReceiptPreDispatchError.hpp"
#include "TovikAutomationKit/TypingService/TypeServiceDemoTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using testing::TypeServiceParts;

class PixelFocusTypingTest : public testing::TypeServiceDemoTest {
protected:
    ExactWindowPixelFocusTypeRequest request(platform::Point point,
                                             std::vector<TypeAction> actions = {
                                                 TypeAction::clear(), TypeAction::text("hi")}) const {
        return ExactWindowPixelFocusTypeRequest{point,         std::move(actions), TypingCadence::fixed(0),
                                                kDemoSnapshot, windowIdentity,     windowBounds};
    }
    std::exception_ptr failureOf(const TypeService& typing, const ExactWindowPixelFocusTypeRequest& typed) {
        try {
            platform::MainActor::run([&] {
                typing.typeActionsByFocusingPixel(
                    typed, [](const FocusedElementIdentity&) {}, nullptr, nullptr);
            });
        } catch (...) {
            return std::current_exception();
        }
        ADD_FAILURE() << "typed";
        return nullptr;
    }
    // The lease is free again only when the last one was finished without a fresh observation.
    bool leaseIsFree() const {
        try {
            store->finishSnapshotMutation(store->beginSnapshotMutation(kDemoSnapshot), false);
            return true;
        } catch (...) {
            return false;
        }
    }
    platform::Point greetingCentre() const {
        const auto frame = liveFrame("greeting");
        return platform::Point{frame.midX(), frame.midY()};
    }
};

TEST_F(PixelFocusTypingTest, MalformedRequestsAreRefusedBeforeTheLease) {
    const auto typing = service(UIInputStrategy::actionFirst);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto refusal = [&](const ExactWindowPixelFocusTypeRequest& typed) {
        return platform::localizedDescriptionOf(failureOf(*typing, typed));
    };
    EXPECT_EQ(refusal(request({nan, 10})),
              TovikError::invalidInput("Pixel-focus coordinates must be finite").localizedDescription());
    EXPECT_EQ(refusal(request({10, std::numeric_limits<double>::infinity()})),
              TovikError::invalidInput("Pixel-focus coordinates must be finite").localizedDescription());
    EXPECT_EQ(refusal(request(greetingCentre(), {})),
              TovikError::invalidInput("Pixel-focus typing requires at least one typing action")
                  .localizedDescription());
    EXPECT_EQ(refusal(request(greetingCentre(), {TypeAction::text("")})),
              TovikError::invalidInput("Pixel-focus typing requires at least one keyboard unit")
                  .localizedDescription());
    auto moved = request(greetingCentre());
    moved.windowBounds = moved.windowBounds.offsetBy(1, 0);
    EXPECT_EQ(refusal(moved), TovikError::snapshotStale(
                                  "Exact-window receipt bounds do not match the captured window identity")
                                  .localizedDescription());
    // No lease was ever taken.
    EXPECT_TRUE(leaseIsFree());
    EXPECT_EQ(desktop.text(notes, "greeting"), "Hello world");
}

TEST_F(PixelFocusTypingTest, ASnapshotThatCannotVouchForThePointFinishesTheLeaseWithoutTyping) {
    TypeServiceParts outside;
    outside.pixelFocusReceiptPlanner = [](const std::string&) -> SnapshotTargetReceiptPlan {
        throw SnapshotTargetReceiptPreDispatchError(DesktopTargetIdentityError::coordinateBoundsMismatch());
    };
    const auto typing = service(UIInputStrategy::actionFirst, outside);
    const auto error = failureOf(*typing, request({windowBounds.maxX(), windowBounds.midY()}));
    const auto* receipt = platform::errorAs<SnapshotTargetReceiptPreDispatchError>(error);
    ASSERT_NE(receipt, nullptr);
    EXPECT_EQ(receipt->receiptError(), DesktopTargetIdentityError::coordinateBoundsMismatch());
    EXPECT_TRUE(leaseIsFree());

    TypeServiceParts unreadable;
    unreadable.pixelFocusReceiptPlanner = [](const std::string&) -> SnapshotTargetReceiptPlan {
        throw TovikError::operationError("store offline");
    };
    const auto refusedError =
        failureOf(*service(UIInputStrategy::actionFirst, unreadable), request(greetingCentre()));
    const auto* refused = platform::errorAs<DesktopActionFailure>(refusedError);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->message(), "Pixel-focus typing could not validate its snapshot before dispatch.");
    EXPECT_EQ(refused->outcome().refusalReason(), DesktopActionOutcome::RefusalReason::targetUnavailable);
    EXPECT_TRUE(leaseIsFree());
    EXPECT_EQ(desktop.text(notes, "greeting"), "Hello world");
}

TEST_F(PixelFocusTypingTest, ACancellationInsideThePlanLeavesTheLeasePending) {
    TypeServiceParts cancelled;
    cancelled.pixelFocusPlanEntryHook = [] { throw platform::CancellationError(); };
    const auto error =
        failureOf(*service(UIInputStrategy::actionFirst, cancelled), request(greetingCentre()));
    EXPECT_NE(platform::errorAs<platform::CancellationError>(error), nullptr);
    EXPECT_FALSE(leaseIsFree());
}

// The snapshot with pixels: its capture names Notes' window and was taken from its bounds, so
// its coordinates have authority over that window.
class PixelFocusThroughASnapshotTest : public PixelFocusTypingTest {
protected:
    void SetUp() override {
        PixelFocusTypingTest::SetUp();
        store = storeWithWindowPixels();
        desktop.activate(viewer);
        desktop.clearCallLog();
    }
};

TEST_F(PixelFocusThroughASnapshotTest, AClickOnTheFieldThenTypingIsComposedConfirmedAndEndsTheLease) {
    // Notes' note holds the focus until the click moves it to the greeting field.
    desktop.setFocusedElement(*desktop.element(notes, "note"), std::nullopt);
    const auto typing = service(UIInputStrategy::actionFirst);
    std::vector<FocusedElementIdentity> proven;
    const ExactWindowPixelFocusTypeRequest onTheGreeting = request(greetingCentre());
    const auto typed = platform::MainActor::run([&] {
        return typing->typeActionsByFocusingPixel(
            onTheGreeting, [&](const FocusedElementIdentity& identity) { proven.push_back(identity); },
            nullptr,
            [this] {
                // What the facade's focus proof retains: the element the click focused.
                return std::optional<ulmark::Element>(ulmark::Element(*desktop.element(notes, "greeting")));
            });
    });
    EXPECT_EQ(desktop.text(notes, "greeting"), "hi");
    EXPECT_EQ(typed.payload, (TypeResult{2, 0, 0}));
    // The click focused the greeting field, and every keyboard unit was proven against it.
    ASSERT_FALSE(proven.empty());
    for (const auto& identity : proven) {
        EXPECT_EQ(identity.processIdentifier, notes);
        EXPECT_EQ(identity.windowID, windowID);
        EXPECT_EQ(identity.frame, liveFrame("greeting"));
    }
    ASSERT_TRUE(typed.outcome);
    const DesktopActionOutcome& outcome = *typed.outcome;
    // One click and three accessibility edits (the clear and two characters).
    EXPECT_EQ(outcome.dispatchState().unitCount(), DesktopActionOutcome::DispatchUnitCount::make(4));
    EXPECT_EQ(typed.targetIdentity, DesktopTargetIdentity(UIAutomationTarget::ExactWindow(
                                        windowIdentity, windowBounds, std::nullopt)));
    // Typed in the background: Notes was never activated.
    EXPECT_EQ(desktop.frontmostPid(), viewer);
    EXPECT_EQ(finalized, 1);
    // The field read back "hi": the composed outcome is a confirmed change, which needs no fresh
    // observation, so the lease was finished without one and the snapshot may lease again.
    EXPECT_EQ(outcome.state(), DesktopActionOutcome::State::confirmedChange);
    EXPECT_FALSE(outcome.projection().requiresFreshObservation());
    EXPECT_TRUE(leaseIsFree());
}

TEST_F(PixelFocusThroughASnapshotTest, APointOnTheWindowsRightEdgeIsOutsideTheCapturesAuthority) {
    const auto typing = service(UIInputStrategy::actionFirst);
    const auto error = failureOf(*typing, request({windowBounds.maxX(), liveFrame("greeting").midY()}));
    const auto* receipt = platform::errorAs<SnapshotTargetReceiptPreDispatchError>(error);
    ASSERT_NE(receipt, nullptr);
    EXPECT_EQ(receipt->receiptError(), DesktopTargetIdentityError::coordinateBoundsMismatch());
    // Finished without a fresh observation, nothing clicked or typed.
    EXPECT_TRUE(leaseIsFree());
    EXPECT_TRUE(desktop.postedEvents().empty());
    EXPECT_EQ(desktop.text(notes, "greeting"), "Hello world");
}

// The focus click of a pixel-focus run is made on the window's application's lane: with that
// application hung, the run made on the main actor leaves it free and ends when the lane's
// time-out passes, before the focus and any key, and the lease is left free.
TEST_F(PixelFocusThroughASnapshotTest, AHungApplicationsFocusEndsRetrySafeWhileTheMainActorStaysFree) {
    const auto typing = service(UIInputStrategy::actionFirst);
    const ExactWindowPixelFocusTypeRequest onTheGreeting = request(greetingCentre());
    desktop.setHangScope(notes, platform::sim::HangScope::accessibility);
    desktop.setHung(notes, true);
    const platform::ScopeExit release([&] { desktop.setHung(notes, false); });
    const std::exception_ptr error =
        testing::failureOfARequestIntoAHungApplication(desktop, notes, *detachedReads.clock(), [typing, onTheGreeting] {
            (void)typing->typeActionsByFocusingPixel(
                onTheGreeting, [](const FocusedElementIdentity&) {}, nullptr, nullptr);
        });
    testing::expectTypingTimedOutBeforeAnyKey(error, notes);
    desktop.setHung(notes, false);
    detachedReads.drain();
    EXPECT_EQ(desktop.text(notes, "greeting"), "Hello world");
    EXPECT_TRUE(keyPostings().empty());
    EXPECT_TRUE(leaseIsFree());
}

} // namespace
} // namespace tovik::automation
