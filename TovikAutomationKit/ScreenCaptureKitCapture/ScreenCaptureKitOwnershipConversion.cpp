#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOwnershipConversion.hpp"

#include "TovikAutomationKit/ScreenCaptureKitCapture/LeaseError.hpp"

namespace tovik::automation {

using Diagnostic = ScreenCaptureKitOwnershipDiagnostic;
namespace {

using OwnershipEvidence = ScreenCaptureKitOwnershipDiagnostic::ProcessEvidence;

// A lease error keeps its own facts; the operation given is kept unless the error names its own.
Diagnostic fromLeaseError(const LeaseError& lease, Diagnostic::Stage stage, const std::optional<std::string>& operation) {
    const std::string message = lease.errorDescription().value_or("");
    const auto diagnostic = [&](Diagnostic::Kind kind, std::optional<std::string> path = std::nullopt,
                                std::vector<OwnershipEvidence> blockers = {}) {
        return Diagnostic(kind, stage, message, operation, std::move(path), std::nullopt, std::nullopt,
                          std::move(blockers));
    };
    return lease.visit(platform::Overloaded{
        [&](const LeaseError::FileSystem& c) {
            return Diagnostic(Diagnostic::Kind::fileSystem, stage, message, c.operation, c.path);
        },
        [&](const LeaseError::SystemCall& c) {
            return Diagnostic(Diagnostic::Kind::systemCall, stage, message, c.operation, c.path, c.code);
        },
        [&](const LeaseError::UnsafeDirectory& c) { return diagnostic(Diagnostic::Kind::unsafeDirectory, c.path); },
        [&](const LeaseError::UnsafeLockFile& c) { return diagnostic(Diagnostic::Kind::unsafeLockFile, c.path); },
        [&](const LeaseError::InvalidOwnerIdentity&) { return diagnostic(Diagnostic::Kind::invalidOwnerIdentity); },
        [&](const LeaseError::InvalidOwnerReceipt& c) { return diagnostic(Diagnostic::Kind::invalidOwnerReceipt, c.path); },
        [&](const LeaseError::OwnedByAnotherProcess& c) {
            OwnershipEvidence owner;
            owner.processIdentifier = c.receipt.processIdentifier;
            owner.processStartIdentity = c.receipt.processStartIdentity;
            owner.buildIdentity = c.receipt.buildIdentity;
            owner.codeSignatureHash = c.receipt.codeSignatureHash;
            return diagnostic(Diagnostic::Kind::ownedByAnotherProcess, c.path, {owner});
        },
        [&](const LeaseError::UncoordinatedProcesses& c) {
            std::vector<OwnershipEvidence> blockers;
            for (const auto& process : c.processes) {
                OwnershipEvidence evidence;
                evidence.processIdentifier = process.processIdentifier;
                evidence.processStartIdentity = process.processStartIdentity;
                evidence.executablePath = process.executablePath;
                blockers.push_back(std::move(evidence));
            }
            return diagnostic(Diagnostic::Kind::uncoordinatedProcesses, std::nullopt, std::move(blockers));
        },
        [&](const LeaseError::UncoordinatedHosts& c) {
            std::vector<OwnershipEvidence> blockers;
            for (const auto& host : c.hosts) {
                OwnershipEvidence evidence;
                evidence.processIdentifier = host.processIdentifier;
                evidence.processStartIdentity = host.processStartIdentity;
                evidence.socketPath = host.socketPath;
                evidence.buildIdentity = host.buildIdentity;
                blockers.push_back(std::move(evidence));
            }
            return diagnostic(Diagnostic::Kind::uncoordinatedHosts, std::nullopt, std::move(blockers));
        },
        [&](const LeaseError::PreparationTimedOut& c) {
            return Diagnostic(Diagnostic::Kind::timedOut, stage, message, operation, std::nullopt, std::nullopt,
                              c.seconds);
        }});
}

} // namespace

Diagnostic ScreenCaptureKitOwnershipConversion::capturing(const std::exception_ptr& thrown, Diagnostic::Stage stage,
                                                          const std::optional<std::string>& operation) {
    const auto error = platform::normalizeError(thrown);
    if (const auto* diagnostic = platform::errorAs<Diagnostic>(error))
        return *diagnostic;
    if (const auto* lease = platform::errorAs<LeaseError>(error)) return fromLeaseError(*lease, stage, operation);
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
