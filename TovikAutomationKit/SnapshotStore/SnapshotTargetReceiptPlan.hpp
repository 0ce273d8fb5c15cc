#pragma once

#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SnapshotTargetReceipt.hpp"

namespace tovik::automation {

// A receipt with the evidence its target was resolved from, in resolution order.
struct SnapshotTargetReceiptPlan {
    SnapshotTargetReceipt receipt;
    std::vector<DesktopTargetIdentity::Evidence> sourceEvidence;

    bool hasProcessIdentifierEvidence() const;

    friend bool operator==(const SnapshotTargetReceiptPlan&, const SnapshotTargetReceiptPlan&) = default;
};

} // namespace tovik::automation
