#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AccessibilityReading/SnapshotElementIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/AutomationElementRepresenting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClickTarget.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectedElement.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopOperationPlan.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

// What the aspects of the click service share and nobody else needs.
namespace tovik::automation::click_service_detail {

inline constexpr const char* kClickGenerationChanged =
    "Background click target process exited or changed process generation before final dispatch";
inline constexpr const char* kClickExactWindowChanged =
    "Exact-window click identity changed before final dispatch";
inline constexpr const char* kClickObserveHint = "Observe the target before retrying this click.";
inline constexpr const char* kClickOCRRefusal =
    "OCR text is semantic evidence, not an actionable element. Use explicit coordinates with the exact "
    "snapshot/reference receipt when a pixel action is intentional.";
inline constexpr const char* kClickMenuPinnedToWindow =
    "Application menu actions cannot be pinned to a document window";
inline constexpr const char* kClickWindowOutOfRange =
    "Target window identifier is outside the valid UInt32 range";
inline constexpr const char* kClickElementGone = "target element is no longer available";
// The hint of a click whose application quit since its inspection.
inline std::string clickApplicationGoneHint() {
    return FreshObservationHint::applicationsChangedForInput("click", "click on");
}

// What a click finds before anything of it is sent refuses it, nothing sent. A request that
// contradicts itself or its snapshot is refused as the request's own mistake.
inline DesktopActionFailure clickRequestRefusal(std::string message) {
    return DesktopActionFailure::preDispatchRefusal(DesktopActionOutcome::Route::local,
                                                    DesktopActionOutcome::RefusalReason::invalidRequest,
                                                    std::move(message), std::nullopt, std::nullopt, std::nullopt);
}

// A target that no longer is what the snapshot saw: the same click may be asked on a new one.
inline DesktopActionFailure clickTargetRefusal(std::string message, std::optional<StandardErrorCode> code,
                                               std::string hint = std::string(FreshObservationHint::retry)) {
    return DesktopActionFailure::preDispatchRefusal(DesktopActionOutcome::Route::local,
                                                    DesktopActionOutcome::RefusalReason::targetUnavailable,
                                                    std::move(message), std::move(hint), std::nullopt, code);
}

// A snapshot that no longer holds, told as every such snapshot is told.
inline DesktopActionFailure clickStaleSnapshotRefusal(const std::string& text) {
    return clickTargetRefusal(TovikError::snapshotStale(text).localizedDescription(),
                              StandardErrorCode::snapshotStale);
}

// A snapshot's element that no live element is any more (the application drew another control in
// its place, or removed it): nothing was sent, and the window may be inspected again.
// `occupant` is what lies in its place now, in words.
inline DesktopActionFailure clickElementReplacedRefusal(const DetectedElement& element,
                                                        const std::optional<std::string>& occupant) {
    return clickStaleSnapshotRefusal(
        "element " + element.id + " (" + SnapshotElementIdentity(element).description() +
        ") is no longer there; " +
        (occupant ? *occupant + " lies in its place" : "nothing lies in its place"));
}

// Neither the snapshot nor, for a query, the live window holds an element named by `text`.
inline DesktopActionFailure clickElementNotFoundRefusal(const std::string& text) {
    return clickTargetRefusal(TovikError::elementNotFound(text).localizedDescription(),
                              StandardErrorCode::elementNotFound);
}

// The application the click was pinned to ended, or another took its process id.
inline DesktopActionFailure clickGenerationChangedRefusal() {
    return clickTargetRefusal(std::string(kClickGenerationChanged) + "; nothing was sent.", std::nullopt);
}

// "AXValue" read as an integer; nothing when it cannot be read as one.
inline std::optional<std::int64_t> clickIntegerValue(const AutomationElementRepresenting& element) {
    const auto value = element.value();
    return value ? value->int64Value() : std::nullopt;
}

// Trimmed of white space and line breaks; blank counts as none.
inline std::optional<std::string> clickTrimmedSnapshotId(const std::optional<std::string>& snapshotId) {
    if (!snapshotId)
        return std::nullopt;
    auto trimmed = platform::text::trimmingWhitespacesAndNewlines(*snapshotId);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

// The plan's selector for a click target (normalised by the plan).
inline DesktopOperationPlan::Selector clickPlanSelector(const ClickTarget& target) {
    return target.visit(platform::Overloaded{
        [](const ClickTarget::ElementId& id) { return DesktopOperationPlan::Selector::elementID(id.value); },
        [](const ClickTarget::Coordinates& point) {
            return DesktopOperationPlan::Selector::coordinates(point.point);
        },
        [](const ClickTarget::Query& query) { return DesktopOperationPlan::Selector::query(query.value); },
    });
}

} // namespace tovik::automation::click_service_detail
