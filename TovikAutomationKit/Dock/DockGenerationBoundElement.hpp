#pragma once

#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopSelectedLeafEvidence.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {

// A Dock item element pinned to the Dock process generation it was read from, with the evidence
// of how it was chosen.
struct DockGenerationBoundElement {
    ApplicationProcessIdentity identity;
    ulmark::Element element;
    DesktopSelectedLeafEvidence evidence;
};

} // namespace tovik::automation
