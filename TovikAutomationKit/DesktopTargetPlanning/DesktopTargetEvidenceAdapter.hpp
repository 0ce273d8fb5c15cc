#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogActionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowContext.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureMetadata.hpp"
#include "TovikAutomationKit/SnapshotStore/UIAutomationSnapshot.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowTarget.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionTargetReceipt.hpp"

namespace tovik::automation::DesktopTargetPlanning {

// One fixed rule per kind of record for what it may claim about a target. Pure functions.
namespace DesktopTargetEvidenceAdapter {

using Evidence = DesktopTargetIdentity::Evidence;

Evidence evidence(const ApplicationProcessIdentity& processIdentity,
                  const std::optional<WindowMutationIdentity>& windowIdentity,
                  const std::optional<platform::Rect>& windowBounds,
                  const std::optional<FocusedElementIdentity>& focusedElement);
Evidence evidence(std::optional<std::int32_t> processIdentifier, std::optional<std::uint64_t> processStartIdentity,
                  std::optional<std::int64_t> windowID, const std::optional<WindowMutationIdentity>& windowIdentity,
                  const std::optional<platform::Rect>& windowBounds,
                  const std::optional<FocusedElementIdentity>& focusedElement);
Evidence evidence(const ApplicationIdentity& application);
Evidence evidence(const ServiceApplicationInfo& application);
Evidence evidence(const DesktopActionTargetReceipt& receipt);
// The given bounds, else the identity's captured bounds.
Evidence evidence(const WindowMutationIdentity& windowIdentity, const std::optional<platform::Rect>& bounds,
                  const std::optional<FocusedElementIdentity>& focusedElement);
Evidence evidence(const ServiceWindowInfo& window);
Evidence evidence(const WindowIdentity& window);
// A window target with the identity its caller expects: the target names a window only by its
// id; everything else comes from the expected identity.
Evidence evidence(const WindowTarget& windowTarget, const std::optional<WindowMutationIdentity>& windowIdentity);
Evidence evidence(const UIAutomationSnapshot& snapshot);
// A context sent with a request: without a window mutation identity it claims no window.
Evidence evidence(const WindowContext& context);
// A window selector context: window fields pass through as they are, and the process
// generation comes only from the window mutation identity.
Evidence selectorContextEvidence(const WindowContext& selectorContext);

// The application's claim, then the window's, for those present.
std::vector<Evidence> fragments(const CaptureMetadata& captureMetadata);
// The resolved target's claim, then the pinned window's (its bounds as reported, never the
// captured ones; without a window only the bounds and focused element, when either is given),
// then the receipt's, for those present.
std::vector<Evidence> fragments(const DialogActionResult& dialogResult);

} // namespace DesktopTargetEvidenceAdapter

} // namespace tovik::automation::DesktopTargetPlanning
