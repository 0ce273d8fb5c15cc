/*
 * Turns the typed reason a target receipt was refused into the sentence reported for the stopped
 * action: two kinds get wording of their own, and the rest share a prefix followed by the receipt
 * error's own description.
 */
#include "TovikAutomationKit/AutomationVocabulary/SnapshotTargetReceiptPreDispatchError.hpp"

namespace tovik::automation {

std::optional<std::string> SnapshotTargetReceiptPreDispatchError::errorDescription() const {
    using Kind = DesktopTargetIdentityError::Kind;
    switch (receiptError_.kind()) {
    case Kind::missingProcessGeneration:
        return "Snapshot target receipt has no capture-time process-generation receipt.";
    case Kind::incompleteExactWindow:
        return "Snapshot target receipt is incomplete: exact-window identity and immutable captured bounds "
               "are "
               "required.";
    // Listed one by one with no default label, so a compiler that warns about unhandled
    // enumerators can point here when a kind is added.
    case Kind::invalidProcessIdentifier:
    case Kind::invalidWindowIdentifier:
    case Kind::contradictoryProcessIdentifier:
    case Kind::contradictoryProcessGeneration:
    case Kind::contradictoryWindowIdentifier:
    case Kind::contradictoryWindowIdentity:
    case Kind::contradictoryWindowBounds:
    case Kind::contradictoryFocusedElement:
    case Kind::invalidFocusedElement:
    case Kind::invalidatedSnapshotReceipt:
    case Kind::invalidSnapshotIdentifier:
    case Kind::snapshotSourceMismatch:
    case Kind::coordinateReferenceMismatch:
    case Kind::coordinateWindowMismatch:
    case Kind::coordinateBoundsMismatch:
        break;
    }
    // For example, coordinateWindowMismatch reads "Snapshot target receipt is invalid: Capture
    // coordinate metadata identifies a different exact window."
    return "Snapshot target receipt is invalid: " + receiptError_.localizedDescription();
}

} // namespace tovik::automation
