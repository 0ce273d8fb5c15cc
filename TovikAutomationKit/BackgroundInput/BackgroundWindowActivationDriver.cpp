#include "TovikAutomationKit/BackgroundInput/BackgroundWindowActivationDriver.hpp"

#include <limits>
#include <optional>
#include <string>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventSystem.hpp"
#include "Platform/Desktop/InputGate.hpp"
#include "TovikAutomationKit/BackgroundInput/BackgroundWindowChromeReader.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using Outcome = tovik::DesktopActionOutcome;

constexpr std::size_t kActivationRecordLength = 248;

Outcome::Delivery activationDelivery() {
    return Outcome::Delivery{Outcome::Delivery::Mechanism::nativeFramework,
                             Outcome::Delivery::Mode::background};
}

tovik::DesktopActionFailure activationRefusal(Outcome::RefusalReason reason, std::string message) {
    return tovik::DesktopActionFailure::preDispatchRefusal(Outcome::Route::local, reason, std::move(message),
                                                           std::nullopt, std::nullopt, std::nullopt);
}

tovik::DesktopActionFailure activationUnavailable() {
    return activationRefusal(Outcome::RefusalReason::operationUnsupported,
                             "Target-only background window activation is unavailable on this runtime.");
}

tovik::DesktopActionFailure activationTargetChanged() {
    return activationRefusal(Outcome::RefusalReason::targetUnavailable,
                             "The background window activation target changed before delivery.");
}

} // namespace

std::vector<std::uint8_t> BackgroundWindowActivationDriver::eventRecord(std::uint32_t windowID) {
    std::vector<std::uint8_t> record(kActivationRecordLength, 0);
    record[4] = 0xF8;
    record[8] = 0x0D;
    record[60] = static_cast<std::uint8_t>(windowID & 0xFFU);
    record[61] = static_cast<std::uint8_t>((windowID >> 8U) & 0xFFU);
    record[62] = static_cast<std::uint8_t>((windowID >> 16U) & 0xFFU);
    record[63] = static_cast<std::uint8_t>((windowID >> 24U) & 0xFFU);
    record[138] = 0x01;
    return record;
}

tovik::DesktopActionOutcome
BackgroundWindowActivationDriver::prepare(const UIAutomationTarget::ExactWindow& target) {
    const auto events = platform::cg::eventSystem();
    if (!events->preflightPostEventAccess())
        throw tovik::TovikError::permissionDeniedEventSynthesizing();
    const WindowMutationIdentity& identity = target.identity();
    if (identity.windowID < 0 || identity.windowID > std::numeric_limits<std::uint32_t>::max())
        throw activationUnavailable();
    const auto windowID = static_cast<std::uint32_t>(identity.windowID);

    // The process-manager lookups answer nothing on a runtime without them; that is the only way
    // the seam tells their absence.
    const auto process = events->getProcessForPID(identity.ownerProcessIdentifier);
    if (!process)
        throw activationUnavailable();
    const auto roundTrip = events->getProcessPID(process->psn);
    if (!roundTrip)
        throw activationUnavailable();

    const bool processHolds = process->status == platform::cg::EventSystem::kNoErr &&
                              roundTrip->status == platform::cg::EventSystem::kNoErr &&
                              roundTrip->pid == identity.ownerProcessIdentifier;
    if (!processHolds || windowID == 0)
        throw activationTargetChanged();
    platform::checkCancellation();

    const std::vector<std::uint8_t> record = eventRecord(windowID);
    // The record goes to the serial number's process: right before it, that is still the window's
    // owner and the window is still the one pinned.
    const auto posted =
        platform::cg::InputGate::postEventRecord(process->psn, record, [&]() -> std::optional<std::string> {
            const auto owner = events->getProcessPID(process->psn);
            if (!owner || owner->status != platform::cg::EventSystem::kNoErr ||
                owner->pid != identity.ownerProcessIdentifier)
                return "The serial number no longer stands for the window's process.";
            if (!BackgroundWindowChromeReader::nativeWindowIsCurrent(target))
                return "The window is no longer the one pinned.";
            return std::nullopt;
        });
    if (posted.refused)
        throw activationTargetChanged();
    const auto status = posted.status;
    // Absent: the post itself is missing, and nothing was posted.
    if (!status)
        throw activationUnavailable();
    if (*status != platform::cg::EventSystem::kNoErr)
        throw tovik::DesktopActionFailure::indeterminate(
            Outcome::Route::local, activationDelivery(), Outcome::IndeterminateEvidence::completionUnknown,
            Outcome::DispatchUnitCount::one(),
            "Background window activation returned an uncertain delivery result; observe before retrying.",
            std::nullopt, std::nullopt);
    return Outcome::dispatchedUnverified(Outcome::Route::local, activationDelivery(),
                                         Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                         Outcome::DispatchUnitCount::one());
}

} // namespace tovik::automation
