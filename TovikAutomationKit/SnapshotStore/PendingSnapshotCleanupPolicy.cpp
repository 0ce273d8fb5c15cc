#include "TovikAutomationKit/SnapshotStore/PendingSnapshotCleanupPolicy.hpp"

#include <cerrno>

#include "Platform/Core/Error.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"
#include "TovikFoundation/SharedVocabulary/PendingSnapshotFailureDispositionProviding.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

// The transport failures after which the other side may still have done the work.
bool isInterruptedTransport(const platform::Error& error) {
    if (error.domain() != platform::NSPOSIXErrorDomain)
        return false;
    switch (error.code()) {
    case EPIPE:
    case ENETRESET:
    case ECONNABORTED:
    case ECONNRESET:
    case ENOTCONN:
    case ETIMEDOUT:
        return true;
    default:
        return false;
    }
}

bool underlyingPreservesReservation(const std::exception_ptr& underlying) {
    return underlying != nullptr && PendingSnapshotCleanupPolicy::shouldPreserveReservation(underlying);
}

bool captureErrorPreservesReservation(const CaptureError& error) {
    if (const auto* failed = error.as<CaptureError::CaptureCreationFailed>())
        return underlyingPreservesReservation(failed->underlying);
    if (const auto* failed = error.as<CaptureError::WindowCaptureFailed>())
        return underlyingPreservesReservation(failed->underlying);
    if (const auto* failed = error.as<CaptureError::FileWriteError>())
        return underlyingPreservesReservation(failed->underlying);
    return error.is<CaptureError::DetectionTimedOut>();
}

} // namespace

bool PendingSnapshotCleanupPolicy::shouldPreserveReservation(const std::exception_ptr& error) {
    if (error == nullptr)
        return false;
    return platform::visitError(error, [](const platform::Error& failure) {
        if (dynamic_cast<const platform::CancellationError*>(&failure) != nullptr)
            return true;
        if (const auto* provider = dynamic_cast<const PendingSnapshotFailureDispositionProviding*>(&failure);
            provider != nullptr && provider->mayCompleteSnapshotWorkAfterFailure())
            return true;
        if (isInterruptedTransport(failure))
            return true;
        if (const auto* capture = dynamic_cast<const CaptureError*>(&failure);
            capture != nullptr && captureErrorPreservesReservation(*capture))
            return true;
        if (const auto* general = dynamic_cast<const TovikError*>(&failure))
            return general->is<TovikError::Timeout>() || general->is<TovikError::CaptureTimeout>();
        return false;
    });
}

} // namespace tovik::automation
