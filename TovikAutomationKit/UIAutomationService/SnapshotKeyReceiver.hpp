#pragma once

#include <optional>
#include <string>

#include "Platform/Desktop/AXElementRef.hpp"
#include "TovikAutomationKit/AccessibilityReading/SnapshotElementIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowKeyboardTarget.hpp"

namespace tovik::automation {

class SnapshotManagerProtocol;

// The element of a snapshot that keys are aimed at: the one the snapshot saw holding the focus,
// whose receipt the keys carry. The receipt (process, window, role, frame, identifier or title)
// is what anything drawn in the element's place may show too; the element holding the focus
// right before a key must also be who the snapshot recorded (`SnapshotElementIdentity`: its role
// and every word the snapshot holds), and the receipt's exact frame confirms it.
struct SnapshotKeyReceiver {
    std::string elementId;
    SnapshotElementIdentity identity;

    // The element of the newest snapshot in `snapshots` that recorded `target`'s receipt as the
    // focused element of `target`'s window, and holds one element of that receipt; nothing when
    // no snapshot did (keys aimed at whatever holds the focus keep the receipt alone).
    static std::optional<SnapshotKeyReceiver> recordedFor(SnapshotManagerProtocol& snapshots,
                                                          const ExactWindowKeyboardTarget& target);
    // The element of the snapshot `snapshotId`, which the input names: one read of that snapshot,
    // whatever else the store holds. Refused before anything is sent (stale snapshot) when the
    // store has no such snapshot or it did not record `target`'s receipt as the focused element
    // of `target`'s window; nothing when it holds no single element of that receipt.
    static std::optional<SnapshotKeyReceiver> named(SnapshotManagerProtocol& snapshots,
                                                    const std::string& snapshotId,
                                                    const ExactWindowKeyboardTarget& target);

    // Nothing when `live` is the snapshot's element; otherwise the stale-snapshot words of an
    // input refused because `live` holds the focus in the element's place, naming what it shows
    // now (its label too, where its first word is the snapshot's element's):
    // `element e3 (AXTextField "Name") is now AXTextField "Email"`. Reads the element where it is
    // called (its application answers).
    std::optional<std::string> replacedBy(const platform::ax::ElementRef& live) const;
};

} // namespace tovik::automation
