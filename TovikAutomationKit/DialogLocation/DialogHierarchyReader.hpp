#pragma once

#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/DialogLocation/DialogHierarchyNode.hpp"
#include "TovikAutomationKit/DialogLocation/DialogOperationDeadline.hpp"

namespace tovik::automation {

// Reads one node strictly, as one job on the owner's worker lane: anything it cannot read
// completely fails the whole read with `TovikError::accessibilityIncomplete`; a spent budget
// stops it within one platform call.
class DialogHierarchyReader {
public:
    DialogHierarchyReader() = delete;

    static DialogHierarchyNode read(const ulmark::Element& element, const ApplicationProcessIdentity& owner,
                                    const DialogOperationDeadline& budget);
};

} // namespace tovik::automation
