#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SpaceWindowMutationDispatcher.hpp"

#include <algorithm>
#include <iterator>
#include <optional>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Error.hpp"

namespace tovik::automation {

namespace {

using Outcome = DesktopActionOutcome;
using Failure = DesktopActionFailure;

constexpr Outcome::Route spaceRoute = Outcome::Route::local;
constexpr Outcome::Delivery spaceMoveDelivery{Outcome::Delivery::Mechanism::nativeFramework,
                                              Outcome::Delivery::Mode::background};
constexpr Outcome::Delivery spaceSwitchDelivery{Outcome::Delivery::Mechanism::nativeFramework,
                                                Outcome::Delivery::Mode::foreground};
constexpr const char* spaceInventoryHint = "Refresh the Space inventory before retrying.";
constexpr const char* spaceWindowInventoryHint = "Refresh the window inventory before retrying.";

std::optional<Outcome::DispatchUnitCount> spaceUnits(std::int64_t count) {
    return Outcome::DispatchUnitCount::make(count);
}

Failure spaceRefusal(std::string message, std::string hint, std::optional<std::string> cause = std::nullopt) {
    return Failure::preDispatchRefusal(spaceRoute, Outcome::RefusalReason::targetUnavailable,
                                       std::move(message), std::move(hint), std::move(cause), std::nullopt);
}

Failure spaceMoveIndeterminate(std::int64_t units, std::string message, std::string hint,
                               std::optional<std::string> cause = std::nullopt) {
    return Failure::indeterminate(spaceRoute, spaceMoveDelivery,
                                  Outcome::IndeterminateEvidence::completionUnknown, spaceUnits(units),
                                  std::move(message), std::move(hint), std::move(cause));
}

bool spaceListHolds(const std::vector<std::uint64_t>& ids, std::uint64_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

} // namespace

std::vector<std::uint64_t>
SpaceWindowMutationDispatcher::uniqueSpaceIDs(const std::vector<std::uint64_t>& ids) {
    std::vector<std::uint64_t> unique;
    for (const std::uint64_t id : ids) {
        if (!spaceListHolds(unique, id))
            unique.push_back(id);
    }
    return unique;
}

SpaceWindowMutationDispatcher::ExactTarget
SpaceWindowMutationDispatcher::exactTarget(std::uint32_t windowID,
                                           const WindowMutationIdentity& expectedIdentity) {
    const DesktopActionTargetReceipt receipt{expectedIdentity.ownerProcessIdentifier,
                                             expectedIdentity.ownerProcessStartIdentity,
                                             expectedIdentity.windowID};
    if (expectedIdentity.windowID != static_cast<std::int64_t>(windowID) ||
        !expectedIdentity.capturedBounds) {
        throw spaceRefusal("Space operation requires one exact window identity with immutable bounds.",
                           spaceWindowInventoryHint)
            .attributed(receipt);
    }
    try {
        UIAutomationTarget::ExactWindow window(expectedIdentity, *expectedIdentity.capturedBounds,
                                               std::nullopt);
        return ExactTarget{DesktopTargetIdentity(std::move(window)), receipt};
    } catch (const platform::Error& error) {
        throw spaceRefusal("Space operation received an invalid exact-window receipt.",
                           spaceWindowInventoryHint, error.localizedDescription())
            .attributed(receipt);
    }
}

DesktopActionFailure SpaceWindowMutationDispatcher::postDispatchIdentityFailure(
    const std::string& operation, std::int64_t unitCount, const DesktopActionTargetReceipt& targetReceipt) {
    return spaceMoveIndeterminate(std::max<std::int64_t>(unitCount, 1),
                                  operation + " target changed after dispatch began.",
                                  "Observe the exact window and its Space memberships before retrying.")
        .attributed(targetReceipt);
}

DesktopActionFailure SpaceWindowMutationDispatcher::failureBeforeDestructiveRemoval(
    const std::string& message, std::int64_t dispatchedUnitCount,
    const DesktopActionTargetReceipt& targetReceipt) {
    if (dispatchedUnitCount == 0)
        return spaceRefusal(message, spaceInventoryHint).attributed(targetReceipt);
    return spaceMoveIndeterminate(dispatchedUnitCount, message,
                                  "Observe the exact window and its Space memberships before retrying.")
        .attributed(targetReceipt);
}

UIAutomationActionResult<>
SpaceWindowMutationDispatcher::moveWindow(std::uint32_t windowID,
                                          const WindowMutationIdentity& expectedIdentity,
                                          std::uint64_t targetSpaceID, const Backend& backend) {
    const ExactTarget target = exactTarget(windowID, expectedIdentity);
    const DesktopActionTargetReceipt& receipt = target.receipt;
    const auto memberships = [&] { return uniqueSpaceIDs(backend.currentSpaceIDs()); };
    const auto refuse = [&](const char* message, const char* hint) {
        return spaceRefusal(message, hint).attributed(receipt);
    };
    std::int64_t dispatched = 0;
    const auto checkCancellation = [&] {
        if (!platform::isCancelled())
            return;
        if (dispatched == 0)
            platform::checkCancellation();
        throw spaceMoveIndeterminate(1, "Space move was cancelled after dispatch began.",
                                     "Observe the exact window and Space state before retrying.",
                                     "Task cancelled")
            .attributed(receipt);
    };

    if (!backend.spaceExists(targetSpaceID))
        throw refuse("Space move destination no longer exists.", spaceInventoryHint);
    const std::vector<std::uint64_t> initial = memberships();
    if (!backend.validateIdentity(expectedIdentity))
        throw refuse("Space move target changed before dispatch.", spaceWindowInventoryHint);
    if (!spaceListHolds(initial, targetSpaceID)) {
        platform::checkCancellation();
        backend.addToSpace(targetSpaceID);
        if (!backend.validateIdentity(expectedIdentity))
            throw postDispatchIdentityFailure("Space move", 1, receipt);
        dispatched = 1;
        if (!spaceListHolds(memberships(), targetSpaceID)) {
            throw Failure::suspectedNoop(spaceRoute, spaceMoveDelivery, spaceUnits(1),
                                         "Space move destination could not be established.",
                                         "Refresh the Space inventory and exact window before retrying.",
                                         std::nullopt)
                .attributed(receipt);
        }
    }
    if (!backend.spaceExists(targetSpaceID))
        throw failureBeforeDestructiveRemoval("Space move destination disappeared after it was established.",
                                              dispatched, receipt);
    if (!backend.validateIdentity(expectedIdentity)) {
        if (dispatched == 0)
            throw refuse("Space move target changed before dispatch.", spaceWindowInventoryHint);
        throw postDispatchIdentityFailure("Space move", 1, receipt);
    }
    checkCancellation();
    const std::vector<std::uint64_t> beforeRemoval = memberships();
    if (!backend.spaceExists(targetSpaceID) || !spaceListHolds(beforeRemoval, targetSpaceID)) {
        throw failureBeforeDestructiveRemoval(
            "Space move destination disappeared immediately before prior memberships were removed.",
            dispatched, receipt);
    }
    std::vector<std::uint64_t> prior;
    std::copy_if(beforeRemoval.begin(), beforeRemoval.end(), std::back_inserter(prior),
                 [&](std::uint64_t id) { return id != targetSpaceID; });
    if (!prior.empty()) {
        checkCancellation();
        backend.removeFromSpaces(prior);
        ++dispatched;
    }
    if (!backend.validateIdentity(expectedIdentity)) {
        if (dispatched == 0)
            throw refuse("Space move target changed before completion was verified.",
                         spaceWindowInventoryHint);
        throw postDispatchIdentityFailure("Space move", dispatched, receipt);
    }
    const std::vector<std::uint64_t> settled = memberships();
    if (settled == std::vector<std::uint64_t>{targetSpaceID}) {
        if (dispatched == 0)
            return UIAutomationActionResult<>({}, Outcome::confirmedNoChange(spaceRoute), target.identity);
        return UIAutomationActionResult<>(
            {}, Outcome::confirmedChange(spaceRoute, spaceMoveDelivery, spaceUnits(dispatched)),
            target.identity);
    }
    if (dispatched == 0)
        throw refuse("Space membership changed before the exact move could be verified.", spaceInventoryHint);
    if (spaceListHolds(settled, targetSpaceID)) {
        throw Failure::partial(spaceRoute, spaceMoveDelivery, spaceUnits(dispatched),
                               "The destination Space was established, but prior memberships remain.",
                               "Observe the exact window's Space memberships before retrying cleanup.",
                               std::nullopt)
            .attributed(receipt);
    }
    throw spaceMoveIndeterminate(dispatched, "Space move completion could not be verified.",
                                 "Observe the exact window's Space memberships before retrying.")
        .attributed(receipt);
}

UIAutomationActionResult<> SpaceWindowMutationDispatcher::switchToWindowSpace(
    std::uint32_t windowID, const WindowMutationIdentity& expectedIdentity, const SwitchBackend& backend) {
    const ExactTarget target = exactTarget(windowID, expectedIdentity);
    const DesktopActionTargetReceipt& receipt = target.receipt;
    const auto memberships = [&] { return uniqueSpaceIDs(backend.currentSpaceIDs()); };
    const auto refuse = [&](const char* message, const char* hint) {
        return spaceRefusal(message, hint).attributed(receipt);
    };

    const std::vector<std::uint64_t> initial = memberships();
    if (initial.empty())
        throw refuse("Exact window is not attached to any Space.",
                     "Refresh the window and Space inventory before retrying.");
    const std::uint64_t active = backend.activeSpaceID();
    const std::uint64_t destination = spaceListHolds(initial, active) ? active : initial.front();
    if (!backend.spaceExists(destination))
        throw refuse("Exact window's destination Space no longer exists.", spaceInventoryHint);
    if (!backend.validateIdentity(expectedIdentity) || !spaceListHolds(memberships(), destination) ||
        !backend.validateIdentity(expectedIdentity)) {
        throw refuse("Exact window or its Space membership changed before switching.",
                     "Refresh the window and Space inventory before retrying.");
    }
    if (backend.activeSpaceID() == destination)
        return UIAutomationActionResult<>({}, Outcome::confirmedNoChange(spaceRoute), target.identity);
    if (!backend.spaceExists(destination) || !spaceListHolds(memberships(), destination)) {
        throw refuse("Exact window's destination Space or membership changed at the switch boundary.",
                     "Refresh the window and Space inventories before retrying.");
    }
    if (!backend.validateIdentity(expectedIdentity))
        throw refuse("Exact window changed at the Space-switch boundary.", spaceWindowInventoryHint);
    platform::checkCancellation();
    backend.setCurrentSpace(destination);
    try {
        backend.settle();
    } catch (...) {
        throw Failure::indeterminate(spaceRoute, spaceSwitchDelivery,
                                     Outcome::IndeterminateEvidence::completionUnknown, spaceUnits(1),
                                     "Space switch was dispatched, but post-dispatch settling failed.",
                                     "Observe the active Space before retrying.",
                                     platform::localizedDescriptionOf(std::current_exception()))
            .attributed(receipt);
    }
    return UIAutomationActionResult<>(
        {},
        Outcome::dispatchedUnverified(spaceRoute, spaceSwitchDelivery,
                                      Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, spaceUnits(1)),
        target.identity);
}

} // namespace tovik::automation
