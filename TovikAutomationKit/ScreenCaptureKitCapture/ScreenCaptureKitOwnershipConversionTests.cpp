#include <gtest/gtest.h>

#include <stdexcept>

#include "TovikAutomationKit/ScreenCaptureKitCapture/LeaseError.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOwnerLease.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOwnershipConversion.hpp"

namespace tovik::automation {
namespace {

using Diagnostic = ScreenCaptureKitOwnershipDiagnostic;
using Conversion = ScreenCaptureKitOwnershipConversion;

TEST(ScreenCaptureKitOwnershipConversionTests, EachErrorBecomesItsDiagnostic) {
    EXPECT_EQ(LeaseError::preparationTimedOut(8).localizedDescription(),
              "ScreenCaptureKit owner preparation timed out after 8.0 seconds");

    const auto timedOut = Conversion::capturing(std::make_exception_ptr(LeaseError::preparationTimedOut(9)),
                                                Diagnostic::Stage::preparation, "prepare");
    EXPECT_EQ(timedOut, Diagnostic(Diagnostic::Kind::timedOut, Diagnostic::Stage::preparation,
                                   "ScreenCaptureKit owner preparation timed out after 9.0 seconds", "prepare",
                                   std::nullopt, std::nullopt, 9.0));

    const Diagnostic own(Diagnostic::Kind::ownedByAnotherProcess, Diagnostic::Stage::admission, "held");
    EXPECT_EQ(Conversion::capturing(std::make_exception_ptr(own), Diagnostic::Stage::registration, "other"), own)
        << "a diagnostic keeps its own stage and operation";

    const auto cancelled = Conversion::capturing(std::make_exception_ptr(platform::CancellationError()),
                                                 Diagnostic::Stage::entry, std::nullopt);
    EXPECT_EQ(cancelled.kind(), Diagnostic::Kind::cancelled);
    EXPECT_EQ(cancelled.message(), platform::CancellationError().localizedDescription());

    const auto other = Conversion::capturing(std::make_exception_ptr(std::runtime_error("disk")),
                                             Diagnostic::Stage::registration, "register");
    EXPECT_EQ(other.kind(), Diagnostic::Kind::unknown);
    EXPECT_EQ(other.operation(), "register");
    EXPECT_EQ(other.timeoutSeconds(), std::nullopt);
}

TEST(ScreenCaptureKitOwnershipConversionTests, ReadinessIsBlockedOnlyWhenAnotherProcessMayHoldCapture) {
    const auto clock = std::make_shared<platform::FixedWallClock>(platform::Date::fromSecondsSince1970(1000));
    const Diagnostic held(Diagnostic::Kind::ownedByAnotherProcess, Diagnostic::Stage::admission, "held");
    const auto blocked = Conversion::failed(std::make_exception_ptr(held), Diagnostic::Stage::preparation, clock);
    EXPECT_EQ(blocked.state, ScreenCaptureKitReadiness::State::blocked);
    EXPECT_EQ(blocked.observedAt, clock->now());
    EXPECT_EQ(blocked.failure, held);
    for (const auto& error : {std::make_exception_ptr(LeaseError::preparationTimedOut(1)),
                              std::make_exception_ptr(platform::CancellationError()),
                              std::make_exception_ptr(std::runtime_error("x"))})
        EXPECT_EQ(Conversion::failed(error, Diagnostic::Stage::preparation, clock).state,
                  ScreenCaptureKitReadiness::State::unavailable);
}

TEST(ScreenCaptureKitOwnershipConversionTests, PreparationFailsClosedUntilOwnershipIsCoordinated) {
    EXPECT_NO_THROW(ScreenCaptureKitOwnerLease::registerCurrentProcessCapability());
    try {
        ScreenCaptureKitOwnerLease::awaitCurrentProcessCapabilityPreparation();
        ADD_FAILURE() << "preparation reported ownership";
    } catch (const TovikError& error) {
        EXPECT_TRUE(error.is<TovikError::NotImplemented>());
        const auto readiness = ScreenCaptureKitOwnershipConversion::failed(std::current_exception(),
                                                                           Diagnostic::Stage::preparation);
        EXPECT_EQ(readiness.state, ScreenCaptureKitReadiness::State::unavailable);
        EXPECT_FALSE(readiness.permitsAttempt());
    }
}

} // namespace
} // namespace tovik::automation
