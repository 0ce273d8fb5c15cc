#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"

#include <limits>

#include "Platform/Core/Text/Describe.hpp"

namespace tovik::automation {

std::optional<std::string> DesktopTargetIdentityError::errorDescription() const {
    switch (kind_) {
    case Kind::invalidProcessIdentifier:
        return "Target PID must be positive.";
    case Kind::invalidWindowIdentifier:
        return "Target window ID must be between 1 and " +
               platform::text::describe(std::numeric_limits<std::uint32_t>::max()) + ".";
    case Kind::contradictoryProcessIdentifier:
        return "Target receipt sources identify different processes.";
    case Kind::contradictoryProcessGeneration:
        return "Target receipt sources identify different process generations.";
    case Kind::contradictoryWindowIdentifier:
        return "Target receipt sources identify different windows.";
    case Kind::contradictoryWindowIdentity:
        return "Target receipt sources contain contradictory exact-window identities.";
    case Kind::contradictoryWindowBounds:
        return "Target receipt sources contain contradictory exact-window bounds.";
    case Kind::contradictoryFocusedElement:
        return "Target receipt sources contain contradictory focused-element identities.";
    case Kind::invalidFocusedElement:
        return "Target receipt contains an invalid focused-element identity.";
    case Kind::missingProcessGeneration:
        return "Target receipt has no process-generation identity.";
    case Kind::incompleteExactWindow:
        return "Target receipt has incomplete exact-window identity or bounds evidence.";
    case Kind::invalidatedSnapshotReceipt:
        return "Snapshot target receipt was invalidated by contradictory or removed metadata.";
    case Kind::invalidSnapshotIdentifier:
        return "Snapshot identifier must not be empty.";
    case Kind::snapshotSourceMismatch:
        return "Snapshot receipt sources refer to a different snapshot identifier.";
    case Kind::coordinateReferenceMismatch:
        return "Capture coordinate reference does not identify the selected snapshot.";
    case Kind::coordinateWindowMismatch:
        return "Capture coordinate metadata identifies a different exact window.";
    case Kind::coordinateBoundsMismatch:
        return "Capture coordinate source bounds do not match the exact-window receipt.";
    }
    return std::nullopt;
}

} // namespace tovik::automation
