#include "TovikAutomationKit/SnapshotStore/PendingSnapshotCleanupPolicy.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "Platform/Core/Error.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

template <typename E> std::exception_ptr failureOf(E error) {
    return std::make_exception_ptr(std::move(error));
}

DesktopActionFailure refusedBeforeDispatch() {
    return DesktopActionFailure::preDispatchRefusal(DesktopActionOutcome::Route::local,
                                                    DesktopActionOutcome::RefusalReason::targetUnavailable,
                                                    "m", std::nullopt, std::nullopt, std::nullopt);
}

DesktopActionFailure mayHaveDispatched() {
    return DesktopActionFailure::indeterminate(DesktopActionOutcome::Route::bridge, std::nullopt,
                                               DesktopActionOutcome::IndeterminateEvidence::responseLost,
                                               DesktopActionOutcome::DispatchUnitCount::make(2), "m",
                                               std::nullopt, std::nullopt);
}

TEST(PendingSnapshotCleanupPolicy, KeepsTheReservationOnlyWhenThePublishingWorkMayStillComplete) {
    const auto reset = failureOf(platform::PosixError(ECONNRESET, "read"));
    struct Row {
        std::string name;
        std::exception_ptr error;
        bool preserved;
    };
    const Row rows[] = {
        {"cancellation", failureOf(platform::CancellationError()), true},
        {"action that dispatched nothing", failureOf(refusedBeforeDispatch()), false},
        {"action that may have dispatched", failureOf(mayHaveDispatched()), true},
        {"EPIPE", failureOf(platform::PosixError(EPIPE, "write")), true},
        {"ENETRESET", failureOf(platform::PosixError(ENETRESET, "read")), true},
        {"ECONNABORTED", failureOf(platform::PosixError(ECONNABORTED, "read")), true},
        {"ECONNRESET", reset, true},
        {"ENOTCONN", failureOf(platform::PosixError(ENOTCONN, "send")), true},
        {"ETIMEDOUT", failureOf(platform::PosixError(ETIMEDOUT, "connect")), true},
        {"ENOENT", failureOf(platform::PosixError(ENOENT, "open")), false},
        {"window capture wrapping ECONNRESET", failureOf(CaptureError::windowCaptureFailed(reset)), true},
        {"capture creation wrapping ECONNRESET", failureOf(CaptureError::captureCreationFailed(reset)), true},
        {"file write wrapping ECONNRESET", failureOf(CaptureError::fileWriteError("/p", reset)), true},
        {"window capture wrapping a capture wrapping a timeout",
         failureOf(CaptureError::windowCaptureFailed(
             failureOf(CaptureError::captureCreationFailed(failureOf(TovikError::captureTimeout()))))),
         true},
        {"window capture wrapping ENOENT",
         failureOf(CaptureError::windowCaptureFailed(failureOf(platform::PosixError(ENOENT, "open")))),
         false},
        {"window capture without a cause", failureOf(CaptureError::windowCaptureFailed()), false},
        {"detection time-out", failureOf(CaptureError::detectionTimedOut(5)), true},
        {"other capture error", failureOf(CaptureError::windowNotFound()), false},
        {"time-out", failureOf(TovikError::timeout("anything")), true},
        {"capture time-out", failureOf(TovikError::captureTimeout()), true},
        {"invalid input", failureOf(TovikError::invalidInput("x")), false},
        {"foreign exception", std::make_exception_ptr(std::runtime_error("x")), false},
        {"no error", nullptr, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PendingSnapshotCleanupPolicy::shouldPreserveReservation(row.error), row.preserved);
    }
}

} // namespace
} // namespace tovik::automation
