#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Desktop/AXBackend.hpp"
#include "TovikAutomationKit/AccessibilityReading/DialogElementEvidence.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/DialogLocation/DialogElements.hpp"
#include "TovikAutomationKit/DialogLocation/DialogOperationDeadline.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {

// Reads a whole dialog leniently, as one job on the owner's worker lane: an attribute it cannot
// read counts as absent, and only the budget or cancellation stops it (within one platform
// call). No child list contributes more than 50,000 elements.
class DialogMetadataReader {
public:
    DialogMetadataReader() = delete;

    // Callable from any thread.
    using CopyAttribute =
        std::function<platform::ax::AttributeRead(const platform::ax::ElementRef&, const std::string&)>;

    static DialogElements read(const ulmark::Element& element, const ApplicationProcessIdentity& owner,
                               const DialogOperationDeadline& budget,
                               CopyAttribute copyAttribute = platformCopy());

    static CopyAttribute platformCopy();

    // What a dialog's buttons are called: titles lower-cased, identifiers as they are.
    struct ButtonNames {
        std::set<std::string> lowercasedTitles;
        std::set<std::string> identifiers;
    };

    // The open and save panel decision both the lane and the main domain make: the classifier's
    // panel test, else a cancel button beside an action button, titles compared whole. The
    // buttons are read only when the classifier does not decide.
    static bool isFileDialog(const DialogElementEvidence& evidence,
                             const std::vector<std::string>& titleHints,
                             const std::function<ButtonNames()>& buttonNames);
};

} // namespace tovik::automation
