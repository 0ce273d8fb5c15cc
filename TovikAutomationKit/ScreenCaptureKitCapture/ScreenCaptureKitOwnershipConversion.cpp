#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOwnershipConversion.hpp"

#include "TovikAutomationKit/ScreenCaptureKitCapture/LeaseError.hpp"

namespace tovik::automation {

using Diagnostic = ScreenCaptureKitOwnershipDiagnostic;

Diagnostic ScreenCaptureKitOwnershipConversion::capturing(const std::exception_ptr& thrown, Diagnostic::Stage stage,
                                                          const std::optional<std::string>& operation) {
    const auto error = platform::normalizeError(thrown);
    if (const auto* diagnostic = platform::errorAs<Diagnostic>(error))
        return *diagnostic;
    if (const auto* lease = platform::errorAs<LeaseError>(error))
        return lease->visit([&](const LeaseError::PreparationTimedOut& c) {
            return Diagnostic(Diagnostic::Kind::timedOut, stage, lease->errorDescription().value_or(""), operation,
                              std::nullopt, std::nullopt, c.seconds);
        });
    const auto kind = platform::errorAs<platform::CancellationError>(error) ? Diagnostic::Kind::cancelled
                                                                             : Diagnostic::Kind::unknown;
    return Diagnostic(kind, stage, platform::localizedDescriptionOf(error), operation);
}

ScreenCaptureKitReadiness ScreenCaptureKitOwnershipConversion::failed(
    const std::exception_ptr& error, Diagnostic::Stage stage, const std::shared_ptr<const platform::WallClock>& clock) {
    auto diagnostic = capturing(error, stage, std::nullopt);
    auto state = ScreenCaptureKitReadiness::State::unavailable;
    switch (diagnostic.kind()) {
    case Diagnostic::Kind::ownedByAnotherProcess:
    case Diagnostic::Kind::uncoordinatedProcesses:
    case Diagnostic::Kind::uncoordinatedHosts:
        state = ScreenCaptureKitReadiness::State::blocked;
        break;
    case Diagnostic::Kind::fileSystem:
    case Diagnostic::Kind::systemCall:
    case Diagnostic::Kind::unsafeDirectory:
    case Diagnostic::Kind::unsafeLockFile:
    case Diagnostic::Kind::invalidOwnerIdentity:
    case Diagnostic::Kind::invalidOwnerReceipt:
    case Diagnostic::Kind::timedOut:
    case Diagnostic::Kind::cancelled:
    case Diagnostic::Kind::unavailable:
    case Diagnostic::Kind::unknown:
        break;
    }
    return ScreenCaptureKitReadiness{state, clock->now(), std::move(diagnostic)};
}

} // namespace tovik::automation
