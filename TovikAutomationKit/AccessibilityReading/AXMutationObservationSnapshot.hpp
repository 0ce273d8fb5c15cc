#pragma once

#include <optional>
#include <string>

#include "TovikAutomationKit/AutomationVocabulary/ElementValueReadback.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TextSelectionRange.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementIdentity.hpp"

namespace tovik::automation {

// What a read-back saw; the fields the requested attribute does not fill stay empty.
struct AXMutationObservationSnapshot {
    FocusedElementIdentity identity;
    std::optional<bool> focused;
    std::optional<ElementValueReadback> value;
    std::optional<std::string> legacyPresentation;
    std::optional<bool> selected;
    std::optional<TextSelectionRange> selectedTextRange;
    friend bool operator==(const AXMutationObservationSnapshot&, const AXMutationObservationSnapshot&) = default;
};

} // namespace tovik::automation
