#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogPreparedActionKind.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ResolvedDialogTargetEvidence.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementIdentity.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionTargetReceipt.hpp"
#include "TovikFoundation/SharedVocabulary/DialogActionType.hpp"

namespace tovik::automation {

// The result of every dialog action. No field is tied to another here; the producing operation
// sets `success` and `outcome`, and the two outcome operations below enforce their relation
// where a caller needs it.
struct DialogActionResult {
    bool success = false;
    DialogActionType action = DialogActionType::clickButton;
    // Flat facts of the operation; Booleans as "true"/"false", numbers in decimal.
    std::map<std::string, std::string> details;
    std::optional<DesktopActionOutcome> outcome;
    std::optional<DesktopActionTargetReceipt> targetReceipt;
    std::optional<WindowMutationIdentity> targetWindowIdentity;
    std::optional<platform::Rect> targetWindowBounds;
    std::optional<FocusedElementIdentity> focusedElement;
    std::optional<ResolvedDialogTargetEvidence> resolvedTarget;

    DialogActionResult(bool success_, DialogActionType action_, std::map<std::string, std::string> details_,
                       std::optional<DesktopActionOutcome> outcome_ = std::nullopt,
                       std::optional<DesktopActionTargetReceipt> targetReceipt_ = std::nullopt,
                       std::optional<WindowMutationIdentity> targetWindowIdentity_ = std::nullopt,
                       std::optional<platform::Rect> targetWindowBounds_ = std::nullopt,
                       std::optional<FocusedElementIdentity> focusedElement_ = std::nullopt,
                       std::optional<ResolvedDialogTargetEvidence> resolvedTarget_ = std::nullopt)
        : success(success_), action(action_), details(std::move(details_)), outcome(std::move(outcome_)),
          targetReceipt(targetReceipt_), targetWindowIdentity(std::move(targetWindowIdentity_)),
          targetWindowBounds(targetWindowBounds_), focusedElement(std::move(focusedElement_)),
          resolvedTarget(std::move(resolvedTarget_)) {}

    // The outcome of a foreground action on `route`: the stored one re-routed, or, without one,
    // dispatched-unverified by global events in the foreground, delivery accepted, no count.
    DesktopActionOutcome foregroundOutcomeOrUnverified(DesktopActionOutcome::Route route) const;

    // The outcome a prepared click or dismissal must carry: a confirmed change of the expected
    // action, delivered as one background accessibility action. Anything else throws a
    // `DesktopActionFailure`.
    DesktopActionOutcome requiredPreparedOutcome(DialogPreparedActionKind kind) const;

    friend bool operator==(const DialogActionResult&, const DialogActionResult&) = default;

    static constexpr std::string_view typeName = "DialogActionResult";
    void encode(platform::json::Encoder& encoder) const;
    static DialogActionResult decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
