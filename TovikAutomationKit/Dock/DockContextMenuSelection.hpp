#pragma once

#include "TovikFoundation/SharedVocabulary/DesktopSelectedLeafEvidence.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {

// The entry chosen in an open Dock context menu.
struct DockContextMenuSelection {
    ulmark::Element element;
    DesktopSelectedLeafEvidence evidence;
};

} // namespace tovik::automation
